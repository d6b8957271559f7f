// What a virtual printer reports about itself and how it lays out a page.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::vp {

// The two-byte characters of FS & on this model: Japanese takes the code
// system FS C selects (JIS or Shift JIS), the others have one each (GB18030,
// Big5, KS X 1001).
enum class KanjiSystem : uint8_t { Japanese, SimplifiedChinese, TraditionalChinese, Korean };

struct PrinterProfile {
    std::string profileName;
    // Customized settings by number: 3 paper width code, 11 width mode,
    // 111 and 112 the font types of fonts A and B. A setting not listed
    // reads as 0.
    std::map<uint8_t, uint16_t> settings;
    std::string makerName = "MORVANE VIRTUAL";
    std::string serial = "VP20240001";
    std::string printerName = "Virtual Receipt Printer";
    std::string model = "VP-80";
    std::string firmware = "1.00";
    // GS I texts for the ids other than A (firmware), B (maker), C (model)
    // and D (serial); an id without a text answers an empty one.
    std::map<uint8_t, std::string> infoTexts;
    std::string markedText = "VIRTUAL";
    // The cash drawer: whether its sensor reports a level at all, and how
    // long after a kick it is pushed shut again (null: it stays open).
    bool drawerSensor = true;
    std::optional<uint32_t> drawerCloseMillis = 2000;
    KanjiSystem kanji = KanjiSystem::Japanese;
};

// A font cell in dots.
struct FontCell {
    int width;
    int height;
};

// How a profile's settings shape the page.
struct PageLayout {
    int printableDots;
    FontCell fontA;
    FontCell fontB;
};

// Names of the built-in profiles: "58mm", "58mm-reduced", "80mm" (the
// default), "80mm-reduced", "80mm-wide".
std::vector<std::string> BuiltinProfileNames();
std::shared_ptr<PrinterProfile> MakeProfile(std::string_view name, std::string* error);

uint16_t SettingValue(const PrinterProfile& profile, uint8_t number);
// The printer's layout from settings 3, 11, 111 and 112. A paper width code
// other than 2, 6 or 7 lays out as 80 mm paper; a font type other than 0 or
// 1 (digits included) gives the 12 x 24 cell.
PageLayout LayoutOf(const PrinterProfile& profile);
// The text GS I n answers, or nullptr when the id has no reply.
const std::string* InfoText(const PrinterProfile& profile, uint8_t id);

}  // namespace morvane::vp
