/*
 * Appends text and numbers to a fixed area, keeping it terminated after each step and dropping
 * what does not fit.
 */
#include "devicetest/FormatArea.h"

#include <cstring>

namespace morvane {

void CFormatArea::Put(char character) {
    // At length 255 the last byte holds the terminator, so the character is dropped.
    if (length + 1 >= kCapacity) return;
    text[length++] = character;
    text[length] = '\0';
}

CFormatArea& CFormatArea::Append(const char* value) {
    const std::size_t n = strnlen(value, kCapacity - 1 - length);
    std::memcpy(text + length, value, n);
    length += static_cast<uint32_t>(n);
    text[length] = '\0';
    return *this;
}

CFormatArea& CFormatArea::AppendNumber(int32_t value, uint32_t width) {
    char digits[12];
    uint32_t count = 0;
    const bool negative = value < 0;
    // Work in the unsigned domain so the most negative value does not overflow.
    uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Digits come out lowest first and are put back in reverse; the do loop gives 0 its one digit.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // For -5 with width 4, total starts at 2 and two zeros follow the sign: -005.
    uint32_t total = count + (negative ? 1 : 0);
    if (negative) Put('-');
    for (; total < width; ++total) Put('0');
    while (count > 0) Put(digits[--count]);
    return *this;
}

}  // namespace morvane
