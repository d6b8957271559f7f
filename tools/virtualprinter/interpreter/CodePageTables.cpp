#include "virtualprinter/interpreter/CodePageTables.h"

namespace morvane::vp {
namespace {

// A byte the page leaves without a character.
constexpr char32_t kNone = 0xFFFD;

// Page 1, Katakana: one byte a character, the half-width katakana of JIS X
// 0201 at A1-DF and the printer's line and block graphics around them.
// clang-format off
constexpr CodePageTable kKatakana = {
    U'▁', U'▂', U'▃', U'▄', U'▅', U'▆', U'▇', U'█', U'▏', U'▎', U'▍', U'▌', U'▋', U'▊', U'▉', U'┼',  // 80
    U'┴', U'┬', U'┤', U'├', U'▔', U'─', U'│', U'▕', U'┌', U'┐', U'└', U'┘', U'╭', U'╮', U'╰', U'╯',  // 90
    U' ', U'｡', U'｢', U'｣', U'､', U'･', U'ｦ', U'ｧ', U'ｨ', U'ｩ', U'ｪ', U'ｫ', U'ｬ', U'ｭ', U'ｮ', U'ｯ',  // A0
    U'ｰ', U'ｱ', U'ｲ', U'ｳ', U'ｴ', U'ｵ', U'ｶ', U'ｷ', U'ｸ', U'ｹ', U'ｺ', U'ｻ', U'ｼ', U'ｽ', U'ｾ', U'ｿ',  // B0
    U'ﾀ', U'ﾁ', U'ﾂ', U'ﾃ', U'ﾄ', U'ﾅ', U'ﾆ', U'ﾇ', U'ﾈ', U'ﾉ', U'ﾊ', U'ﾋ', U'ﾌ', U'ﾍ', U'ﾎ', U'ﾏ',  // C0
    U'ﾐ', U'ﾑ', U'ﾒ', U'ﾓ', U'ﾔ', U'ﾕ', U'ﾖ', U'ﾗ', U'ﾘ', U'ﾙ', U'ﾚ', U'ﾛ', U'ﾜ', U'ﾝ', U'ﾞ', U'ﾟ',  // D0
    U'═', U'╞', U'╪', U'╡', U'◢', U'◣', U'◥', U'◤', U'♠', U'♥', U'♦', U'♣', U'●', U'○', U'╱', U'╲',  // E0
    U'╳', U'円', U'年', U'月', U'日', U'時', U'分', U'秒', U'〒', U'市', U'区', U'町', U'村', U'人', U'▓', U' ',  // F0
};
// clang-format on

// Page 12, PC853: Latin 3 (Turkish, Maltese, Esperanto) in the DOS layout.
// clang-format off
constexpr CodePageTable kPc853 = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'ĉ', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Ĉ',  // 80
    U'É', U'ċ', U'Ċ', U'ô', U'ö', U'ò', U'û', U'ù', U'İ', U'Ö', U'Ü', U'ĝ', U'£', U'Ĝ', U'×', U'ĵ',  // 90
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'Ğ', U'ğ', U'Ĥ', U'ĥ', kNone, U'½', U'Ĵ', U'ş', U'«', U'»',  // A0
    U'░', U'▒', U'▓', U'│', U'┤', U'Á', U'Â', U'À', U'Ş', U'╣', U'║', U'╗', U'╝', U'Ż', U'ż', U'┐',  // B0
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'Ŝ', U'ŝ', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'¤',  // C0
    kNone, kNone, U'Ê', U'Ë', U'È', U'ı', U'Í', U'Î', U'Ï', U'┘', U'┌', U'█', U'▄', kNone, U'Ì', U'▀',  // D0
    U'Ó', U'ß', U'Ô', U'Ò', U'Ġ', U'ġ', U'µ', U'Ħ', U'ħ', U'Ú', U'Û', U'Ù', U'Ŭ', U'ŭ', kNone, U'´',  // E0
    U'\u00AD', kNone, U'ℓ', U'ŉ', U'˘', U'§', U'÷', U'¸', U'°', U'¨', U'˙', kNone, U'³', U'²', U'■', U'\u00A0',  // F0
};
// clang-format on

// Page 32, PC720: Arabic in the DOS layout, the box graphics of PC437.
// clang-format off
constexpr CodePageTable kPc720 = {
    kNone, kNone, U'é', U'â', kNone, U'à', kNone, U'ç', U'ê', U'ë', U'è', U'ï', U'î', kNone, kNone, kNone,  // 80
    kNone, U'\u0651', U'\u0652', U'ô', U'¤', U'ـ', U'û', U'ù', U'ء', U'آ', U'أ', U'ؤ', U'£', U'إ', U'ئ', U'ا',  // 90
    U'ب', U'ة', U'ت', U'ث', U'ج', U'ح', U'خ', U'د', U'ذ', U'ر', U'ز', U'س', U'ش', U'ص', U'«', U'»',  // A0
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',  // B0
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',  // C0
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',  // D0
    U'ض', U'ط', U'ظ', U'ع', U'غ', U'ف', U'µ', U'ق', U'ك', U'ل', U'م', U'ن', U'ه', U'و', U'ى', U'ي',  // E0
    U'≡', U'\u064B', U'\u064C', U'\u064D', U'\u064E', U'\u064F', U'\u0650', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',  // F0
};
// clang-format on

// Page 42, PC1118: Lithuanian on PC437, its letters in the gaps of the box
// graphics.
// clang-format off
constexpr CodePageTable kPc1118 = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',  // 80
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',  // 90
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',  // A0
    U'░', U'▒', U'▓', U'│', U'┤', U'Ą', U'Č', U'Ę', U'Ė', U'╣', U'║', U'╗', U'╝', U'Į', U'Š', U'┐',  // B0
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'Ų', U'Ū', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'Ž',  // C0
    U'ą', U'č', U'ę', U'ė', U'į', U'š', U'ų', U'ū', U'ž', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',  // D0
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',  // E0
    U'≡', U'±', U'≥', U'≤', U'„', U'“', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',  // F0
};
// clang-format on

// Page 43, PC1119: Lithuanian on the Cyrillic of PC866, in the same gaps.
// clang-format off
constexpr CodePageTable kPc1119 = {
    U'А', U'Б', U'В', U'Г', U'Д', U'Е', U'Ж', U'З', U'И', U'Й', U'К', U'Л', U'М', U'Н', U'О', U'П',  // 80
    U'Р', U'С', U'Т', U'У', U'Ф', U'Х', U'Ц', U'Ч', U'Ш', U'Щ', U'Ъ', U'Ы', U'Ь', U'Э', U'Ю', U'Я',  // 90
    U'а', U'б', U'в', U'г', U'д', U'е', U'ж', U'з', U'и', U'й', U'к', U'л', U'м', U'н', U'о', U'п',  // A0
    U'░', U'▒', U'▓', U'│', U'┤', U'Ą', U'Č', U'Ę', U'Ė', U'╣', U'║', U'╗', U'╝', U'Į', U'Š', U'┐',  // B0
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'Ų', U'Ū', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'Ž',  // C0
    U'ą', U'č', U'ę', U'ė', U'į', U'š', U'ų', U'ū', U'ž', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',  // D0
    U'р', U'с', U'т', U'у', U'ф', U'х', U'ц', U'ч', U'ш', U'щ', U'ъ', U'ы', U'ь', U'э', U'ю', U'я',  // E0
    U'Ё', U'ё', U'≥', U'≤', U'„', U'“', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',  // F0
};
// clang-format on

// An initialiser one short leaves a 0 at the end: every byte has an entry.
constexpr bool Whole(const CodePageTable& table) {
    for (char32_t character : table) {
        if (character == 0) return false;
    }
    return true;
}
static_assert(Whole(kKatakana) && Whole(kPc853) && Whole(kPc720) && Whole(kPc1118) && Whole(kPc1119),
              "a code page table has a character for each of its 128 bytes");

struct WholePage {
    int page;
    const CodePageTable* table;
};
constexpr WholePage kWholePages[] = {
    {1, &kKatakana}, {12, &kPc853}, {32, &kPc720}, {42, &kPc1118}, {43, &kPc1119},
};

// Single bytes where iconv's table is not the printer's.
struct PageByte {
    int page;
    uint8_t byte;
    char32_t character;
};
constexpr PageByte kPageBytes[] = {
    {11, 0xB7, U'Μ'},  // PC851: iconv has mu and nu the wrong way round
    {11, 0xB8, U'Ν'},
    {13, 0xD5, U'€'},  // PC857: the euro sign
};

}  // namespace

const CodePageTable* PrinterCodePage(int page) {
    for (const WholePage& entry : kWholePages) {
        if (entry.page == page) return entry.table;
    }
    return nullptr;
}

char32_t PrinterCodePageByte(int page, uint8_t byte) {
    for (const PageByte& entry : kPageBytes) {
        if (entry.page == page && entry.byte == byte) return entry.character;
    }
    return 0;
}

}  // namespace morvane::vp
