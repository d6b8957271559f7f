// A black-and-white picture, one byte per dot (1 black, 0 white).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/SafeFile.h"

namespace morvane::vp {

class CBitmap {
public:
    CBitmap() = default;
    CBitmap(int width, int height) { Resize(width, height); }

    int Width() const { return width; }
    int Height() const { return height; }
    void Resize(int newWidth, int newHeight) {
        width = newWidth < 0 ? 0 : newWidth;
        height = newHeight < 0 ? 0 : newHeight;
        dots.resize(size_t(width) * size_t(height), 0);
    }
    // Adds white rows at the bottom.
    void GrowTo(int newHeight) {
        if (newHeight > height) Resize(width, newHeight);
    }
    bool Get(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && dots[size_t(y) * size_t(width) + size_t(x)] != 0;
    }
    void Set(int x, int y, bool black = true) {
        if (x >= 0 && y >= 0 && x < width && y < height) dots[size_t(y) * size_t(width) + size_t(x)] = black ? 1 : 0;
    }
    // Clipped once to the picture, then row by row.
    void FillRect(int x, int y, int w, int h) {
        const long long left = std::max<long long>(x, 0);
        const long long right = std::min<long long>(static_cast<long long>(x) + w, width);
        const long long top = std::max<long long>(y, 0);
        const long long bottom = std::min<long long>(static_cast<long long>(y) + h, height);
        if (left >= right) return;
        for (long long row = top; row < bottom; ++row) {
            const auto start = dots.begin() + static_cast<std::ptrdiff_t>(row * width + left);
            std::fill(start, start + static_cast<std::ptrdiff_t>(right - left), uint8_t{1});
        }
    }
    // Copies the black dots of `source` with its top left corner at (x, y).
    void Draw(const CBitmap& source, int x, int y) {
        const long long firstColumn = std::max<long long>(0, -static_cast<long long>(x));
        const long long endColumn = std::min<long long>(source.width, static_cast<long long>(width) - x);
        const long long firstRow = std::max<long long>(0, -static_cast<long long>(y));
        const long long endRow = std::min<long long>(source.height, static_cast<long long>(height) - y);
        for (long long row = firstRow; row < endRow; ++row) {
            const uint8_t* from = source.dots.data() + row * source.width;
            // x may be negative: index from the row's start, never form a
            // pointer before it.
            const long long base = (row + y) * width + x;
            for (long long column = firstColumn; column < endColumn; ++column) {
                if (from[column] != 0) dots[static_cast<size_t>(base + column)] = 1;
            }
        }
    }
    const std::vector<uint8_t>& Dots() const { return dots; }

private:
    int width = 0;
    int height = 0;
    std::vector<uint8_t> dots;
};

// Writes the picture as a 1-bit grey PNG, put in place only once whole
// (kReplace or kPublishNew); false with a message on failure.
bool WritePngFile(const CBitmap& bitmap, const std::string& path, std::string* error,
                  tool::CSafeFile::Mode mode = tool::CSafeFile::Mode::kReplace);

}  // namespace morvane::vp
