#include <png.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "virtualprinter/render/Bitmap.h"

namespace morvane::vp {
namespace {

void WriteToFile(png_structp png, png_bytep bytes, png_size_t count) {
    auto* file = static_cast<tool::CSafeFile*>(png_get_io_ptr(png));
    if (!file->Write(bytes, count)) png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

// A row of dots as bits, the leftmost in bit 80; a set bit is white, and so
// are the bits past the last dot.
// Eight dots of 0 or 1 read as one little-endian word: the multiplication
// gathers the first dot into bit 7 of the top byte, the eighth into bit 0.
unsigned PackEight(const uint8_t* eight) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t word = 0;
        std::memcpy(&word, eight, sizeof word);
        return unsigned((word * 0x8040201008040201ull) >> 56);
    } else {
        unsigned black = 0;
        for (int bit = 0; bit < 8; ++bit) black = black << 1 | (eight[bit] != 0 ? 1u : 0u);
        return black;
    }
}

void PackRow(const uint8_t* dots, int width, png_byte* row) {
    const int whole = width / 8;
    for (int group = 0; group < whole; ++group) row[group] = png_byte(~PackEight(dots + size_t(group) * 8));
    if (whole * 8 < width) {
        unsigned black = 0;
        for (int x = whole * 8; x < whole * 8 + 8; ++x) black = black << 1 | (x < width && dots[x] != 0 ? 1u : 0u);
        row[whole] = png_byte(~black);
    }
}

}  // namespace

bool WritePngFile(const CBitmap& bitmap, const std::string& path, std::string* error, tool::CSafeFile::Mode mode) {
    auto fail = [&](std::string message) {
        if (error != nullptr) *error = std::move(message);
        return false;
    };
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return fail("the page is empty");
    // Written under a temporary name and put in place whole, so a full disk
    // or a signal never leaves a cut picture under the name.
    tool::CSafeFile file;
    if (!file.Open(path, mode)) return fail(file.Error());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return fail("cannot start the PNG writer");
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return fail("cannot start the PNG writer");
    }
    // One bit a dot: the page holds only black and white.
    std::vector<png_byte> row((size_t(bitmap.Width()) + 7) / 8);
    // libpng reports errors by longjmp; nothing with a destructor is made below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail(file.Ok() ? "writing " + path + " failed" : file.Error());
    }
    png_set_write_fn(png, &file, WriteToFile, FlushNothing);
    png_set_IHDR(png, info, png_uint_32(bitmap.Width()), png_uint_32(bitmap.Height()), 1, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A page is mostly white rows: unfiltered rows compress about as well as
    // the adaptive filter's choice, at a fraction of the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    // A page is runs of black and white: the fastest level finds them, in
    // half the time of the default one for a file some 15 % larger.
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    const uint8_t* dots = bitmap.Dots().data();
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* source = dots + size_t(y) * size_t(bitmap.Width());
        PackRow(source, bitmap.Width(), row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (!file.Commit()) return fail(file.Error());
    return true;
}

}  // namespace morvane::vp
