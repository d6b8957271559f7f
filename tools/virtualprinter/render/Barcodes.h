// Barcodes and 2D symbols as modules, encoded by libzint: what GS k and
// GS ( k print, before the renderer scales them to dots.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "virtualprinter/interpreter/PrintState.h"

namespace morvane::vp {

// A symbol as rows of modules, each row `rowHeights[row]` units high (1 for
// a matrix symbol). A linear barcode is one row of dots.
struct ModuleGrid {
    int width = 0;
    std::vector<std::vector<uint8_t>> rows;  // 1 dark, 0 light
    std::vector<int> rowHeights;
    std::string text;  // the human-readable line of a linear barcode
    // A symbol of round modules (MaxiCode) comes drawn at one dot a pixel.
    bool drawn = false;
};

// False, with the reason, for data the system or libzint does not take.
bool EncodeBarcode(int m, std::string_view data, int moduleDots, ModuleGrid* grid, std::string* error);
bool EncodeSymbol(SymbolKind kind, const SymbolSetup& setup, ModuleGrid* grid, std::string* error);

}  // namespace morvane::vp
