// A stream whose lines reach another stream through tool::Printable: for a
// listing whose words quote what a capture holds (a barcode's data), so
// that no escape sequence in a capture reaches the terminal.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace morvane::cli {

class CPrintableLines : public std::streambuf {
public:
    explicit CPrintableLines(std::ostream& out) : out(out) {}
    // Writes out the line begun and not ended.
    ~CPrintableLines() override;
    CPrintableLines(const CPrintableLines&) = delete;
    CPrintableLines& operator=(const CPrintableLines&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

private:
    std::ostream& out;
    std::string line;
};

}  // namespace morvane::cli
