/*
 * Gathers characters until a newline and passes the line through tool::Printable in one piece, so
 * a sequence split over several writes is still seen whole. A flush sends an unfinished line
 * early, which the destructor uses for the last one.
 */
#include "cli/CPrintableLines.h"

#include "common/Printable.h"

namespace morvane::cli {

CPrintableLines::~CPrintableLines() { sync(); }

CPrintableLines::int_type CPrintableLines::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize CPrintableLines::xsputn(const char* bytes, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) {
        if (bytes[i] != '\n') {
            line.push_back(bytes[i]);
            continue;
        }
        out << tool::Printable(line) << '\n';
        line.clear();
    }
    return out ? count : 0;
}

int CPrintableLines::sync() {
    // No newline is added, so later text continues the same output line.
    if (!line.empty()) out << tool::Printable(line);
    line.clear();
    out.flush();
    return out ? 0 : -1;
}

}  // namespace morvane::cli
