#include "virtualprinter/render/Barcodes.h"

#include <zint.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "virtualprinter/interpreter/BarcodeSystems.h"
#include "virtualprinter/interpreter/Format.h"
#include "virtualprinter/render/Code128.h"
#include "virtualprinter/render/Code39.h"

namespace morvane::vp {
namespace {

// MaxiCode has a fixed size of about an inch; libzint draws it at about 300
// pixels for a scale of 1.
constexpr float kMaxiCodeScale = 0.7f;

int UpcCheckDigit(std::string_view digits) {
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 3 : 1);
    return (10 - sum % 10) % 10;
}

// UPC-E sent in its UPC-A form (11 digits, or 12 with the check digit): the
// number system and the six digits that remain once the zeros UPC-E leaves
// out are dropped; false when the number has no UPC-E form.
bool UpcEFromUpcA(std::string_view data, std::string* upcE, std::string* error) {
    const std::string_view number = data.substr(0, 11);
    if (data.size() == 12 && data[11] - '0' != UpcCheckDigit(number)) {
        *error = "UPC-A check digit wrong";
        return false;
    }
    const char system = number[0];
    const std::string_view maker = number.substr(1, 5);
    const std::string_view product = number.substr(6, 5);
    std::string six;
    if (system != '0' && system != '1') {
        six.clear();
    } else if (maker.substr(2) == "000" || maker.substr(2) == "100" || maker.substr(2) == "200") {
        if (product.substr(0, 2) == "00")
            six = std::string(maker.substr(0, 2)) + std::string(product.substr(2)) + maker[2];
    } else if (maker.substr(3) == "00") {
        if (product.substr(0, 3) == "000") six = std::string(maker.substr(0, 3)) + std::string(product.substr(3)) + "3";
    } else if (maker[4] == '0') {
        if (product.substr(0, 4) == "0000") six = std::string(maker.substr(0, 4)) + product[4] + "4";
    } else if (product.substr(0, 4) == "0000" && product[4] >= '5') {
        six = std::string(maker) + product[4];
    }
    if (six.empty()) {
        *error = "UPC-A number without a UPC-E form";
        return false;
    }
    *upcE = system + six;
    return true;
}

// GS1 data takes its application identifiers in parentheses, as the
// human-readable line shows them, or in libzint's square brackets.
int Gs1InputMode(std::string_view data) {
    if (!data.empty() && data[0] == '(') return GS1_MODE | GS1PARENS_MODE;
    if (!data.empty() && data[0] == '[') return GS1_MODE;
    return -1;
}

// MaxiCode modes 2 and 3 begin with the postal code, the country and the
// class of service, each ended by GS, after the optional structured carrier
// header "[)>" RS "01" GS and two year digits. libzint takes the three as its
// primary message and the rest, the header kept, as the data.
bool MaxiCodePrimary(std::string_view data, int mode, std::string* primary, std::string* rest, std::string* error) {
    constexpr std::string_view kHeader =
        "[)>\x1E"
        "01\x1D";
    size_t at = 0;
    if (data.substr(0, kHeader.size()) == kHeader && data.size() >= kHeader.size() + 2) at = kHeader.size() + 2;
    std::string_view fields[3];
    size_t next = at;
    for (int i = 0; i < 3; ++i) {
        const size_t end = data.find('\x1D', next);
        fields[i] = data.substr(next, end == std::string_view::npos ? std::string_view::npos : end - next);
        next = end == std::string_view::npos ? data.size() : end + 1;
    }
    const bool postcodeFits =
        mode == 2 ? AllDigits(fields[0]) && LengthIn(fields[0], 1, 9)
                  : LengthIn(fields[0], 1, 6) && std::all_of(fields[0].begin(), fields[0].end(), [](char c) {
                        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ';
                    });
    if (!postcodeFits || !AllDigits(fields[1]) || fields[1].size() != 3 || !AllDigits(fields[2]) ||
        fields[2].size() != 3) {
        *error = Format("mode %d data without a postal code, country and service ended by GS", mode);
        return false;
    }
    *primary = std::string(fields[0]) + std::string(fields[1]) + std::string(fields[2]);
    *rest = std::string(data.substr(0, at)) + std::string(data.substr(next));
    return true;
}

struct ZintDeleter {
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using ZintSymbol = std::unique_ptr<zint_symbol, ZintDeleter>;

ZintSymbol NewSymbol(int symbology) {
    ZintSymbol symbol(ZBarcode_Create());
    if (symbol != nullptr) {
        symbol->symbology = symbology;
        symbol->input_mode = DATA_MODE;
    }
    return symbol;
}

bool Encode(zint_symbol* symbol, std::string_view data, std::string* error) {
    if (symbol == nullptr) {
        *error = "no memory for the symbol";
        return false;
    }
    const int result = ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    if (result >= ZINT_ERROR) {
        *error = symbol->errtxt;
        return false;
    }
    return true;
}

// The modules libzint encoded, one row per row of the symbol.
void TakeModules(const zint_symbol& symbol, ModuleGrid* grid) {
    grid->width = symbol.width;
    grid->rows.assign(size_t(symbol.rows), std::vector<uint8_t>(size_t(symbol.width), 0));
    grid->rowHeights.assign(size_t(symbol.rows), 1);
    for (int row = 0; row < symbol.rows; ++row) {
        for (int column = 0; column < symbol.width; ++column) {
            grid->rows[size_t(row)][size_t(column)] = (symbol.encoded_data[row][column >> 3] >> (column & 7)) & 1;
        }
    }
    grid->text = reinterpret_cast<const char*>(symbol.text);
}

// A symbol of round modules as libzint draws it, one pixel a dot.
bool TakeDrawing(zint_symbol* symbol, ModuleGrid* grid, std::string* error) {
    symbol->show_hrt = 0;
    symbol->scale = kMaxiCodeScale;
    if (ZBarcode_Buffer(symbol, 0) >= ZINT_ERROR || symbol->bitmap == nullptr) {
        *error = symbol->errtxt;
        return false;
    }
    grid->drawn = true;
    grid->width = symbol->bitmap_width;
    grid->rows.assign(size_t(symbol->bitmap_height), std::vector<uint8_t>(size_t(symbol->bitmap_width), 0));
    grid->rowHeights.assign(size_t(symbol->bitmap_height), 1);
    const unsigned char* pixel = symbol->bitmap;
    for (auto& row : grid->rows) {
        for (uint8_t& dot : row) {
            dot = pixel[0] < 128 ? 1 : 0;  // red, green and blue alike
            pixel += 3;
        }
    }
    return true;
}

}  // namespace

bool EncodeBarcode(int m, std::string_view data, int moduleDots, ModuleGrid* grid, std::string* error) {
    *grid = ModuleGrid{};
    if (!BarcodeDataFits(m, data)) {
        *error = "data outside the system's set";
        return false;
    }
    const int system = m >= 65 ? m - 65 : m;
    std::vector<uint8_t> bars;
    const auto takeElements = [&bars](const std::vector<int>& elements) {
        for (size_t i = 0; i < elements.size(); ++i) bars.insert(bars.end(), size_t(elements[i]), i % 2 == 0 ? 1 : 0);
    };
    if (system == 4) {
        // The printer's wide bar is 2.5 narrow ones, which libzint does not
        // draw: CODE39 keeps its own table.
        takeElements(Code39Elements(data, moduleDots));
        grid->text = std::string(data);
    } else if (system == 8 || system == 9) {
        // CODE128 keeps the code sets, shifts and function characters the
        // data names, and GS1-128 its FNC1 and check digits, which libzint
        // would choose or refuse itself.
        std::vector<Code128Part> parts;
        std::vector<int> values;
        if (system == 8) {
            Code128Parts(data, &parts);
            values = Code128Values(parts);
            grid->text = Code128Text(parts);
        } else {
            if (!Gs1Parts(data, &parts, &grid->text, error)) return false;
            values = Code128AutoValues(parts);
        }
        takeElements(Code128Elements(values, moduleDots));
        if (bars.empty()) {
            *error = "data outside the system's set";
            return false;
        }
    } else {
        static constexpr int kSymbologies[] = {BARCODE_UPCA,     BARCODE_UPCE,     BARCODE_EANX,     BARCODE_EANX,
                                               BARCODE_CODE39,   BARCODE_C25INTER, BARCODE_CODABAR,  BARCODE_CODE93,
                                               BARCODE_CODE128,  BARCODE_GS1_128,  BARCODE_DBAR_OMN, BARCODE_DBAR_OMN,
                                               BARCODE_DBAR_LTD, BARCODE_DBAR_EXP, BARCODE_CODE128};
        std::string characters(data);
        int inputMode = DATA_MODE;
        if (system == 1 && data.size() >= 11 && !UpcEFromUpcA(data, &characters, error)) return false;
        if (system == 13) {
            inputMode = Gs1InputMode(data);
            if (inputMode < 0) {
                *error = "GS1 data without its application identifiers in parentheses";
                return false;
            }
        }
        // EAN-8 with its check digit needs libzint's checking form.
        ZintSymbol symbol = NewSymbol(system == 3 && data.size() == 8 ? BARCODE_EANX_CHK : kSymbologies[system]);
        if (symbol != nullptr) symbol->input_mode = inputMode;
        if (!Encode(symbol.get(), characters, error)) return false;
        // The bars of the first row; libzint's guard bar rows are not the printer's.
        for (int column = 0; column < symbol->width; ++column) {
            bars.insert(bars.end(), size_t(moduleDots), (symbol->encoded_data[0][column >> 3] >> (column & 7)) & 1);
        }
        grid->text = reinterpret_cast<const char*>(symbol->text);
    }
    grid->width = int(bars.size());
    grid->rows.push_back(std::move(bars));
    grid->rowHeights.push_back(1);
    return grid->width > 0;
}

bool EncodeSymbol(SymbolKind kind, const SymbolSetup& setup, ModuleGrid* grid, std::string* error) {
    *grid = ModuleGrid{};
    if (!setup.stored || setup.data.empty()) {
        *error = "no data stored";
        return false;
    }
    ZintSymbol symbol;
    std::string payload = setup.data;
    switch (kind) {
    case SymbolKind::QrCode:
        symbol = NewSymbol(setup.model == 3 ? BARCODE_MICROQR : BARCODE_QRCODE);
        if (symbol != nullptr) symbol->option_1 = std::max(setup.errorLevel, 0) + 1;
        break;
    case SymbolKind::Pdf417:
        symbol = NewSymbol(setup.truncated ? BARCODE_PDF417COMP : BARCODE_PDF417);
        if (symbol != nullptr) {
            symbol->option_1 = setup.errorLevel;
            symbol->option_2 = setup.columns;
            symbol->option_3 = setup.rows;
        }
        break;
    case SymbolKind::MaxiCode: {
        symbol = NewSymbol(BARCODE_MAXICODE);
        const int mode = setup.model >= 2 ? setup.model : 4;
        if (symbol != nullptr) symbol->option_1 = mode;
        if (symbol != nullptr && mode <= 3) {
            std::string primary;
            if (!MaxiCodePrimary(setup.data, mode, &primary, &payload, error)) return false;
            std::snprintf(symbol->primary, sizeof symbol->primary, "%s", primary.c_str());
        }
        break;
    }
    case SymbolKind::Aztec:
        symbol = NewSymbol(BARCODE_AZTEC);
        if (symbol != nullptr && setup.errorLevel > 0) {
            symbol->option_1 = setup.errorLevel < 23 ? 1 : setup.errorLevel < 36 ? 2 : setup.errorLevel < 50 ? 3 : 4;
        }
        break;
    case SymbolKind::DataBar: {
        // 48 omnidirectional, 49 truncated (the same bars, shorter), 4A
        // stacked, 4B stacked omnidirectional, 4C limited, 4D expanded stacked.
        static constexpr int kTypes[] = {BARCODE_DBAR_OMN,    BARCODE_DBAR_OMN, BARCODE_DBAR_STK,
                                         BARCODE_DBAR_OMNSTK, BARCODE_DBAR_LTD, BARCODE_DBAR_EXPSTK};
        if (setup.model < 0x48 || setup.model > 0x4D) {
            *error = "no GS1 DataBar type";
            return false;
        }
        symbol = NewSymbol(kTypes[setup.model - 0x48]);
        if (symbol != nullptr && setup.model == 0x4D) {
            symbol->input_mode = Gs1InputMode(setup.data);
            if (symbol->input_mode < 0) {
                *error = "GS1 data without its application identifiers in parentheses";
                return false;
            }
        }
        if (setup.model != 0x4D && !(AllDigits(setup.data) && LengthIn(setup.data, 1, 13))) {
            *error = "GS1 DataBar data must be up to 13 digits";
            return false;
        }
        break;
    }
    case SymbolKind::DataMatrix:
        symbol = NewSymbol(BARCODE_DATAMATRIX);
        if (symbol != nullptr && setup.model == 0) symbol->option_3 = DM_SQUARE;
        break;
    default: *error = "not drawn"; return false;
    }
    if (!Encode(symbol.get(), payload, error)) return false;
    if (kind == SymbolKind::MaxiCode) return TakeDrawing(symbol.get(), grid, error);
    TakeModules(*symbol, grid);
    grid->text.clear();
    // GS1 DataBar rows are bars many modules high, and its separators one.
    if (kind == SymbolKind::DataBar) {
        // A row of height 0 shares what the symbol's height leaves.
        const int rows = std::min<int>(symbol->rows, int(sizeof symbol->row_height / sizeof symbol->row_height[0]));
        float fixed = 0;
        int shared = 0;
        for (int row = 0; row < rows; ++row) {
            fixed += symbol->row_height[row];
            shared += symbol->row_height[row] <= 0 ? 1 : 0;
        }
        const float share = shared > 0 ? std::max(1.0f, (symbol->height - fixed) / float(shared)) : 1.0f;
        for (int row = 0; row < rows; ++row) {
            const float height = symbol->row_height[row] > 0 ? symbol->row_height[row] : share;
            grid->rowHeights[size_t(row)] = std::clamp(int(height + 0.5f), 1, 100);
        }
    }
    return true;
}

}  // namespace morvane::vp
