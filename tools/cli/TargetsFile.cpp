/*
 * Reads a list of printers, one to a line, into TargetRequest entries. ReadTargetsFile opens the
 * file or takes standard input, ReadTargets gathers bytes into lines, and ParseTargetLine strips
 * the comment and hands what follows the first colon to the parser that kKinds names for the kind,
 * or takes the line as a bare host. The first bad line ends the reading with a message that gives
 * its number; requests from earlier lines are by then in the caller's vector, so it is a complete
 * list only when the result is true.
 */
#include "cli/TargetsFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "cli/CTarget.h"
#include "cli/VirtualProfile.h"
#include "common/ChoiceList.h"
#include "port/CSerialPort.h"
#include "port/CTcpPort.h"

namespace morvane::cli {
namespace {

// Longer lines are not targets; the bound keeps a file without line ends
// from filling memory.
constexpr size_t kLongestLine = 4096;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16Little = "\xFF\xFE";
constexpr std::string_view kUtf16Big = "\xFE\xFF";

// A parser gets the text after the kind's colon and assigns out only when it returns true.
struct KindRow {
    std::string_view prefix;
    bool (*parse)(std::string_view rest, TargetRequest* out, std::string* error);
};

bool ParseTcp(std::string_view rest, TargetRequest* out, std::string* error) {
    // Parsed only as a check: the request keeps the text as it was written, with or without a
    // port.
    tool::HostPort address;
    if (!tool::ParseHostPort(std::string(rest), kRawPrintPort, &address)) {
        *error = "bad tcp target tcp:" + tool::Excerpt(rest) + ": give tcp:HOST or tcp:HOST:PORT";
        return false;
    }
    *out = {TargetKind::kTcp, std::string(rest)};
    return true;
}

bool ParseSerial(std::string_view rest, TargetRequest* out, std::string* error) {
    std::string_view path = rest;
    // Stays 0 when the line gives no rate.
    uint32_t baud = 0;
    // The last @ splits, so a path may hold one itself if a rate follows: /dev/a@b@9600 is the
    // path /dev/a@b at 9600.
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view rate = rest.substr(at + 1);
        const auto [end, status] = std::from_chars(rate.data(), rate.data() + rate.size(), baud);
        // from_chars stops at the first character that is no digit, so the end is compared too:
        // 9600x would otherwise pass as 9600.
        if (rate.empty() || status != std::errc() || end != rate.data() + rate.size() || !tool::IsSupportedBaud(baud)) {
            *error =
                "bad serial rate @" + tool::Excerpt(rate) + ": give a rate this system can set, such as 9600 or 115200";
            return false;
        }
        path = rest.substr(0, at);
    }
    // Also catches @9600, where a rate follows no path.
    if (path.empty()) {
        *error = "a serial target needs a path: serial:PATH[@BAUD]";
        return false;
    }
    *out = {TargetKind::kSerial, std::string(path), baud};
    return true;
}

bool ParseDevice(std::string_view rest, TargetRequest* out, std::string* error) {
    if (rest.empty()) {
        *error = "a device target needs a path: device:PATH";
        return false;
    }
    *out = {TargetKind::kDevice, std::string(rest)};
    return true;
}

bool IsHexId(std::string_view text) {
    if (text.size() != 4) return false;
    for (const char c : text) {
        // The cast is needed because isxdigit is undefined for a negative char, which a byte above
        // 7F can be.
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

// A fleet file names each USB printer in full: four hex digits an ID.
bool ParseUsb(std::string_view rest, TargetRequest* out, std::string* error) {
    const size_t first = rest.find(':');
    // Without a first colon npos is carried on, and the vendor below becomes the whole text.
    const size_t second = first == std::string_view::npos ? first : rest.find(':', first + 1);
    const std::string_view vendor = rest.substr(0, first);
    // Without a second colon the length wraps to a huge number, which substr limits to what is
    // left: 1234:5678 still gives 5678.
    const std::string_view product =
        first == std::string_view::npos ? std::string_view() : rest.substr(first + 1, second - first - 1);
    // A second colon promises a serial number, so 1234:5678: is refused. Further colons belong to
    // the serial, as only the first two split.
    if (!IsHexId(vendor) || !IsHexId(product) || (second != std::string_view::npos && second + 1 == rest.size())) {
        *error = "bad usb target usb:" + tool::Excerpt(rest) +
                 ": give usb:VID:PID or usb:VID:PID:SERIAL, ids as 4 hex digits";
        return false;
    }
    *out = {TargetKind::kUsb, std::string(rest)};
    return true;
}

bool ParseVirtual(std::string_view rest, TargetRequest* out, std::string* error) {
    // The profile is made only to find out whether it can be, and is then dropped; plain virtual
    // skips the check.
    if (!rest.empty() && !MakeConfiguredProfile(std::string(rest), {}, error)) return false;
    *out = {TargetKind::kVirtual, std::string(rest)};
    return true;
}

constexpr std::array<KindRow, 5> kKinds{{
    {"tcp", &ParseTcp},
    {"serial", &ParseSerial},
    {"device", &ParseDevice},
    {"usb", &ParseUsb},
    {"virtual", &ParseVirtual},
}};

bool IsHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
}

// An IPv6 address, with a zone after '%' when it has one.
bool IsIpv6Text(std::string_view host) {
    const size_t zone = host.find('%');
    const std::string_view address = host.substr(0, zone);
    // Checks the characters, not the grammar: at least one colon, and otherwise hex digits and
    // dots, the dots for forms such as ::ffff:10.0.0.5.
    const bool addressShape =
        address.find(':') != std::string_view::npos && std::all_of(address.begin(), address.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
        });
    // Without a zone the x stands in so that the checks on the name pass. In fe80::1%eth0 the name
    // is eth0; a % with nothing after it leaves it empty and is refused.
    const std::string_view name = zone == std::string_view::npos ? std::string_view("x") : host.substr(zone + 1);
    return addressShape && !name.empty() && std::all_of(name.begin(), name.end(), IsHostCharacter);
}

// A line of its own address, HOST[:PORT] as --tcp takes it, is a network
// printer; anything else that names no kind (a path, a misspelt kind with
// its colon) is refused rather than looked up as a host name.
bool IsBareHost(std::string_view content) {
    tool::HostPort address;
    if (!tool::ParseHostPort(std::string(content), kRawPrintPort, &address)) return false;
    const std::string& host = address.host;
    return IsIpv6Text(host) || std::all_of(host.begin(), host.end(), IsHostCharacter);
}

// The carriage return counts as a blank, so lines that end in CR LF lose it with the trailing
// blanks.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The line without its comment and the blanks around it.
std::string_view Content(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i) {
        // A # inside a word is part of the target: device:/dev/a#1 stays whole, while
        // device:/dev/a #1 becomes device:/dev/a.
        if (line[i] == '#' && (i == 0 || IsBlank(line[i - 1]))) {
            line = line.substr(0, i);
            break;
        }
    }
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    return line;
}

}  // namespace

// Returns true with out empty for a blank line or a comment, so a caller must look at out as well
// as the result.
bool ParseTargetLine(std::string_view line, std::optional<TargetRequest>* out, std::string* error) {
    out->reset();
    const std::string_view content = Content(line);
    if (content.empty()) return true;
    if (content.find('\0') != std::string_view::npos) {
        *error = "the line holds a NUL byte; a targets file is text";
        return false;
    }
    const size_t colon = content.find(':');
    const std::string_view kind = content.substr(0, colon);
    const std::string_view rest = colon == std::string_view::npos ? std::string_view() : content.substr(colon + 1);
    bool kindNamed = false;
    for (const KindRow& row : kKinds) {
        if (row.prefix != kind) continue;
        kindNamed = true;
        // A kind without its colon leaves the loop with kindNamed set, so a line that says just
        // usb gets the error below and is not taken for a host called usb.
        if (colon == std::string_view::npos && row.prefix != "virtual") break;
        TargetRequest request{};
        if (!row.parse(rest, &request, error)) return false;
        *out = std::move(request);
        return true;
    }
    // A host with a port comes here too: printer1:9100 gives the kind printer1, which no row has.
    if (!kindNamed && IsBareHost(content)) {
        *out = TargetRequest{TargetKind::kTcp, std::string(content)};
        return true;
    }
    *error = "unknown target " + tool::Excerpt(content) +
             ": give HOST[:PORT], tcp:HOST[:PORT], serial:PATH[@BAUD], device:PATH, usb:VID:PID[:SERIAL] or "
             "virtual[:PROFILE]";
    return false;
}

bool ReadTargets(std::FILE* stream, const std::string& name, std::vector<TargetRequest>* out, std::string* error) {
    std::string line;
    size_t number = 1;
    // Takes number by reference, so the message names the line being read at the time of the call.
    const auto refuse = [&](const std::string& why) {
        *error = name + " line " + std::to_string(number) + ": " + why;
        return false;
    };
    // Nothing past the first byte that no targets file holds is read: a
    // device that never ends or a huge file without line ends is refused as
    // soon as it shows it is no list of targets.
    for (int c = std::getc(stream);; c = std::getc(stream)) {
        if (c != '\n' && c != EOF) {
            if (c == '\0') {
                // ASCII text in UTF-16 has a NUL beside each letter, so FF FE 61 00 stops at its
                // fourth byte with the mark already in line.
                const bool utf16 = number == 1 && (line.rfind(kUtf16Little, 0) == 0 || line.rfind(kUtf16Big, 0) == 0);
                return refuse(utf16 ? "the file is UTF-16 text; save it as UTF-8 or plain text"
                                    : "the line holds a NUL byte; a targets file is text");
            }
            // Tested before the byte is added: a line of 4096 bytes passes and the next byte is
            // refused. Comments and blanks count towards the length.
            if (line.size() == kLongestLine) {
                return refuse("the line is longer than " + std::to_string(kLongestLine) + " characters");
            }
            line.push_back(static_cast<char>(c));
            continue;
        }
        // After a final line feed nothing is left to parse. A last line without one goes on below
        // and is parsed like the others.
        if (c == EOF && line.empty()) break;
        // Editors on some systems begin a UTF-8 file with the byte-order mark.
        if (number == 1 && line.rfind(kByteOrderMark, 0) == 0) line.erase(0, kByteOrderMark.size());
        std::optional<TargetRequest> request;
        std::string why;
        if (!ParseTargetLine(line, &request, &why)) return refuse(why);
        if (request) {
            // Blank and comment lines are counted as well, so the index is the line number an
            // editor shows.
            request->index = number;
            out->push_back(std::move(*request));
        }
        if (c == EOF) break;
        line.clear();
        ++number;
    }
    // getc returns EOF for a failed read as well as for the end, and only ferror tells them apart.
    if (std::ferror(stream) != 0) {
        *error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ReadTargetsFile(const std::string& path, std::vector<TargetRequest>* out, std::string* error) {
    // Standard input is not opened here, so it is not closed either.
    if (path == "-") return ReadTargets(stdin, "standard input", out, error);
    std::FILE* stream = std::fopen(path.c_str(), "r");
    if (stream == nullptr) {
        *error = "cannot open the targets file " + path + ": " + std::strerror(errno);
        return false;
    }
    // A read error's message is complete when this returns, so fclose may change errno.
    const bool read = ReadTargets(stream, path, out, error);
    std::fclose(stream);
    return read;
}

}  // namespace morvane::cli
