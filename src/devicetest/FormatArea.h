// The 256-byte area a line is formatted in. A text that would not fit is cut
// at 255 characters, so a long value never fails its line.
#pragma once

#include <cstdint>

namespace morvane {

class CFormatArea {
public:
    static constexpr uint32_t kCapacity = 256;

    CFormatArea() { text[0] = '\0'; }

    CFormatArea& Append(const char* value);
    // Decimal, zero-filled to `width` digits (a minus sign counts, as in printf).
    CFormatArea& AppendNumber(int32_t value, uint32_t width);

    const char* Text() const { return text; }
    uint32_t Length() const { return length; }

private:
    void Put(char character);

    char text[kCapacity];
    uint32_t length = 0;
};

}  // namespace morvane
