// Who may use the window: the holder of the token the command printed, from
// a page of this server's own origin. The token comes with the first
// request and is then kept in an HttpOnly, SameSite=Strict cookie; the Host
// header must name this server, so a web page whose name was rebound to a
// loopback address is refused; an action must come from this origin with the
// CSRF token the page was served with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::ui {

// Random bytes from the system's source, as hex; false with the cause.
bool RandomHex(size_t bytes, std::string* hex, std::string* error);

class CAccessGuard {
public:
    // `names` are the host names the server answers to besides loopback
    // addresses and localhost (the listening address, the machine's name);
    // `anyAddress` lets any IP literal through, for a server other
    // machines reach (a rebound name is never an IP literal).
    CAccessGuard(std::string token, std::string csrf, uint16_t port, std::vector<std::string> names, bool anyAddress);

    const std::string& Token() const { return token; }
    const std::string& Csrf() const { return csrf; }
    uint16_t Port() const { return port; }

    // The Host header names this server on its port.
    bool HostAllowed(std::string_view host) const;
    // An action's Origin is this server as the Host header named it.
    bool OriginAllowed(std::string_view origin, std::string_view host) const;
    // Compared in constant time.
    bool TokenMatches(std::string_view candidate) const;
    bool CsrfMatches(std::string_view candidate) const;

    // The cookie's name: a cookie is kept per host, not per port, so two
    // windows on one machine keep theirs apart.
    std::string CookieName() const;
    std::string SetCookieHeader() const;
    // The token the Cookie header carries, or empty.
    std::string TokenFromCookies(std::string_view cookieHeader) const;

private:
    std::string token;
    std::string csrf;
    uint16_t port;
    std::vector<std::string> names;
    bool anyAddress;
};

}  // namespace morvane::ui
