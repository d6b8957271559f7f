/*
 * Checks the headers and secrets of a request against one server's port, names, token and CSRF
 * value. The Host check is the base: the Origin check first requires it, then compares the origin
 * with that same host. The token travels out in a cookie and is found again by the cookie's name,
 * which carries the port. The object is not changed after construction, and names are kept in
 * lower case so that lookups ignore case.
 */
#include "ui/CAccessGuard.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace morvane::ui {
namespace {

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Differences are gathered over the whole length instead of stopping at the first, so the time
    // taken does not tell how much of a guess was right.
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    // Two empty texts do not match: a request without a cookie yields an empty token, which must
    // not pass even if the expected one is empty.
    return difference == 0 && !a.empty();
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

bool IsIpLiteral(const std::string& name) {
    unsigned char address[16];
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        // An IPv6 address counts only in brackets, as in a Host header; inet_pton wants it without
        // them.
        return inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), address) == 1;
    }
    return inet_pton(AF_INET, name.c_str(), address) == 1;
}

bool IsLoopback(const std::string& name) {
    if (name == "localhost" || name == "[::1]") return true;
    in_addr address{};
    return inet_pton(AF_INET, name.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

bool RandomHex(size_t bytes, std::string* hex, std::string* error) {
    std::vector<unsigned char> random(bytes);
    size_t filled = 0;
    while (filled < bytes) {
        const ssize_t n = getrandom(random.data() + filled, bytes - filled, 0);
        // getrandom may be interrupted by a signal or give fewer bytes than asked, so the loop
        // goes on from `filled`. `hex` is left untouched on failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("the system's random source failed: ") + std::strerror(errno);
            return false;
        }
        filled += size_t(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    hex->clear();
    for (const unsigned char byte : random) {
        hex->push_back(kDigits[byte >> 4]);
        hex->push_back(kDigits[byte & 15]);
    }
    return true;
}

CAccessGuard::CAccessGuard(std::string token, std::string csrf, uint16_t port, std::vector<std::string> names,
                           bool anyAddress)
    : token(std::move(token)), csrf(std::move(csrf)), port(port), anyAddress(anyAddress) {
    for (const std::string& name : names) this->names.push_back(Lower(name));
}

bool CAccessGuard::HostAllowed(std::string_view host) const {
    // NAME:PORT, the port always given: browsers send it for any port but 80.
    const size_t colon = host.rfind(':');
    if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port)) return false;
    const std::string name = Lower(host.substr(0, colon));
    if (name.empty()) return false;
    if (IsLoopback(name)) return true;
    if (anyAddress && IsIpLiteral(name)) return true;
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool CAccessGuard::OriginAllowed(std::string_view origin, std::string_view host) const {
    return HostAllowed(host) && Lower(origin) == "http://" + Lower(host);
}

bool CAccessGuard::TokenMatches(std::string_view candidate) const { return SameText(candidate, token); }

bool CAccessGuard::CsrfMatches(std::string_view candidate) const { return SameText(candidate, csrf); }

std::string CAccessGuard::CookieName() const { return "morvane_ui_" + std::to_string(port); }

std::string CAccessGuard::SetCookieHeader() const {
    return CookieName() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string CAccessGuard::TokenFromCookies(std::string_view cookieHeader) const {
    const std::string name = CookieName() + "=";
    size_t at = 0;
    while (at < cookieHeader.size()) {
        while (at < cookieHeader.size() && (cookieHeader[at] == ' ' || cookieHeader[at] == ';')) ++at;
        // The last pair has no semicolon after it, so find gives npos and the end of the header is
        // used.
        const size_t end = std::min(cookieHeader.find(';', at), cookieHeader.size());
        const std::string_view pair = cookieHeader.substr(at, end - at);
        // `name` ends in "=", so the cookie for port 80 is not mistaken for the one for port 8080.
        if (pair.substr(0, name.size()) == name) return std::string(pair.substr(name.size()));
        at = end;
    }
    return {};
}

}  // namespace morvane::ui
