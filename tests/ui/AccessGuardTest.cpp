// The window's checks on their own: the token and the CSRF token compared
// whole, the Host header naming this server on its port, an action's Origin
// this server as the Host header named it.
#include <gtest/gtest.h>

#include <string>

#include "ui/CAccessGuard.h"

namespace morvane::ui {
namespace {

TEST(AccessGuard, TokensMatchOnlyWhole) {
    const CAccessGuard guard("s3cret-token", "csrf-value", 8631, {}, false);
    const struct {
        const char* candidate;
        bool token;
        bool csrf;
    } rows[] = {
        {"s3cret-token", true, false},  {"csrf-value", false, true},     {"s3cret-toke", false, false},
        {"s3cret-tokeN", false, false}, {"s3cret-token ", false, false}, {"", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.candidate);
        EXPECT_EQ(guard.TokenMatches(row.candidate), row.token);
        EXPECT_EQ(guard.CsrfMatches(row.candidate), row.csrf);
    }
    // A guard that was given no token lets no one in, not even with none.
    const CAccessGuard empty("", "", 8631, {}, false);
    EXPECT_FALSE(empty.TokenMatches(""));
    EXPECT_FALSE(empty.CsrfMatches(""));
}

TEST(AccessGuard, HostsAndOriginsNameThisServer) {
    const CAccessGuard local("t", "c", 8631, {"till-7.example"}, false);
    const CAccessGuard open("t", "c", 8631, {}, true);
    const struct {
        const CAccessGuard& guard;
        const char* host;
        bool allowed;
    } hosts[] = {
        {local, "127.0.0.1:8631", true},      {local, "127.9.9.9:8631", true},
        {local, "localhost:8631", true},      {local, "[::1]:8631", true},
        {local, "TILL-7.example:8631", true}, {local, "127.0.0.1:8632", false},
        {local, "127.0.0.1", false},          {local, ":8631", false},
        {local, "128.0.0.1:8631", false},     {local, "10.0.0.5:8631", false},
        {local, "evil.example:8631", false},  {open, "10.0.0.5:8631", true},
        {open, "[fe80::1]:8631", true},       {open, "evil.example:8631", false},
    };
    for (const auto& row : hosts) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(row.guard.HostAllowed(row.host), row.allowed);
    }
    const struct {
        const char* origin;
        const char* host;
        bool allowed;
    } origins[] = {
        {"http://127.0.0.1:8631", "127.0.0.1:8631", true},
        {"HTTP://LOCALHOST:8631", "localhost:8631", true},
        {"http://localhost:8631", "127.0.0.1:8631", false},
        {"https://127.0.0.1:8631", "127.0.0.1:8631", false},
        {"", "127.0.0.1:8631", false},
        {"null", "127.0.0.1:8631", false},
        {"http://evil.example:8631", "evil.example:8631", false},
    };
    for (const auto& row : origins) {
        SCOPED_TRACE(std::string(row.origin) + " from " + row.host);
        EXPECT_EQ(local.OriginAllowed(row.origin, row.host), row.allowed);
    }
}

}  // namespace
}  // namespace morvane::ui
