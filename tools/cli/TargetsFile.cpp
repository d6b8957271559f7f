#include "cli/TargetsFile.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "cli/CTarget.h"
#include "cli/VirtualProfile.h"
#include "port/CSerialPort.h"
#include "port/CTcpPort.h"

namespace morvane::cli {
namespace {

// Longer lines are not targets; the bound keeps a file without line ends
// from filling memory.
constexpr size_t kLongestLine = 4096;

struct KindRow {
    std::string_view prefix;
    bool (*parse)(std::string_view rest, TargetRequest* out, std::string* error);
};

bool ParseTcp(std::string_view rest, TargetRequest* out, std::string* error) {
    tool::HostPort address;
    if (!tool::ParseHostPort(std::string(rest), kRawPrintPort, &address)) {
        *error = "bad tcp target tcp:" + std::string(rest) + ": give tcp:HOST or tcp:HOST:PORT";
        return false;
    }
    *out = {TargetKind::kTcp, std::string(rest)};
    return true;
}

bool ParseSerial(std::string_view rest, TargetRequest* out, std::string* error) {
    std::string_view path = rest;
    uint32_t baud = 0;
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view rate = rest.substr(at + 1);
        const auto [end, status] = std::from_chars(rate.data(), rate.data() + rate.size(), baud);
        if (rate.empty() || status != std::errc() || end != rate.data() + rate.size() || !tool::IsSupportedBaud(baud)) {
            *error = "bad serial rate @" + std::string(rate) + ": give a rate this system can set, such as 9600 or 115200";
            return false;
        }
        path = rest.substr(0, at);
    }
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
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

// A fleet file names each USB printer in full: four hex digits an ID.
bool ParseUsb(std::string_view rest, TargetRequest* out, std::string* error) {
    const size_t first = rest.find(':');
    const size_t second = first == std::string_view::npos ? first : rest.find(':', first + 1);
    const std::string_view vendor = rest.substr(0, first);
    const std::string_view product =
        first == std::string_view::npos ? std::string_view() : rest.substr(first + 1, second - first - 1);
    if (!IsHexId(vendor) || !IsHexId(product) || (second != std::string_view::npos && second + 1 == rest.size())) {
        *error = "bad usb target usb:" + std::string(rest) + ": give usb:VID:PID or usb:VID:PID:SERIAL, ids as 4 hex digits";
        return false;
    }
    *out = {TargetKind::kUsb, std::string(rest)};
    return true;
}

bool ParseVirtual(std::string_view rest, TargetRequest* out, std::string* error) {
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

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The line without its comment and the blanks around it.
std::string_view Content(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i) {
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
    for (const KindRow& row : kKinds) {
        if (row.prefix != kind) continue;
        if (colon == std::string_view::npos && row.prefix != "virtual") break;
        TargetRequest request{};
        if (!row.parse(rest, &request, error)) return false;
        *out = std::move(request);
        return true;
    }
    *error = "unknown target " + std::string(content.substr(0, 64)) +
             ": give tcp:HOST[:PORT], serial:PATH[@BAUD], device:PATH, usb:VID:PID[:SERIAL] or virtual[:PROFILE]";
    return false;
}

bool ReadTargets(std::FILE* stream, const std::string& name, std::vector<TargetRequest>* out, std::string* error) {
    std::string line;
    size_t number = 1;
    bool tooLong = false;
    for (int c = std::fgetc(stream);; c = std::fgetc(stream)) {
        if (c != '\n' && c != EOF) {
            if (line.size() < kLongestLine) {
                line.push_back(static_cast<char>(c));
            } else {
                tooLong = true;
            }
            continue;
        }
        if (c == EOF && line.empty() && !tooLong) break;
        std::optional<TargetRequest> request;
        std::string why;
        if (tooLong) why = "the line is longer than " + std::to_string(kLongestLine) + " characters";
        if (tooLong || !ParseTargetLine(line, &request, &why)) {
            *error = name + " line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (request) {
            request->index = number;
            out->push_back(std::move(*request));
        }
        if (c == EOF) break;
        line.clear();
        tooLong = false;
        ++number;
    }
    if (std::ferror(stream) != 0) {
        *error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ReadTargetsFile(const std::string& path, std::vector<TargetRequest>* out, std::string* error) {
    if (path == "-") return ReadTargets(stdin, "standard input", out, error);
    std::FILE* stream = std::fopen(path.c_str(), "r");
    if (stream == nullptr) {
        *error = "cannot open the targets file " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool read = ReadTargets(stream, path, out, error);
    std::fclose(stream);
    return read;
}

}  // namespace morvane::cli
