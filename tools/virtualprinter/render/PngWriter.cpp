#include <png.h>

#include <vector>

#include "virtualprinter/render/Bitmap.h"

namespace morvane::vp {
namespace {

void WriteToFile(png_structp png, png_bytep bytes, png_size_t count) {
    auto* file = static_cast<tool::CSafeFile*>(png_get_io_ptr(png));
    if (!file->Write(bytes, count)) png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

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
    std::vector<png_byte> row(size_t(bitmap.Width()));
    // libpng reports errors by longjmp; nothing with a destructor is made below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail(file.Ok() ? "writing " + path + " failed" : file.Error());
    }
    png_set_write_fn(png, &file, WriteToFile, FlushNothing);
    png_set_IHDR(png, info, png_uint_32(bitmap.Width()), png_uint_32(bitmap.Height()), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A page is mostly white rows: unfiltered rows compress about as well as
    // the adaptive filter's choice, at a fraction of the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    const uint8_t* dots = bitmap.Dots().data();
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* source = dots + size_t(y) * size_t(bitmap.Width());
        for (int x = 0; x < bitmap.Width(); ++x) row[size_t(x)] = source[x] != 0 ? 0 : 255;
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (!file.Commit()) return fail(file.Error());
    return true;
}

}  // namespace morvane::vp
