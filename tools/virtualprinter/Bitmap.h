// A black-and-white picture, one byte per dot (1 black, 0 white).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    void FillRect(int x, int y, int w, int h) {
        for (int row = y; row < y + h; ++row)
            for (int column = x; column < x + w; ++column) Set(column, row);
    }
    // Copies the black dots of `source` with its top left corner at (x, y).
    void Draw(const CBitmap& source, int x, int y) {
        for (int row = 0; row < source.height; ++row)
            for (int column = 0; column < source.width; ++column)
                if (source.Get(column, row)) Set(x + column, y + row);
    }
    const std::vector<uint8_t>& Dots() const { return dots; }

private:
    int width = 0;
    int height = 0;
    std::vector<uint8_t> dots;
};

// Writes the picture as an 8-bit grey PNG; false with a message on failure.
bool WritePngFile(const CBitmap& bitmap, const std::string& path, std::string* error);

}  // namespace morvane::vp
