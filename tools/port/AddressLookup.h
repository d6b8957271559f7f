// getaddrinfo, the one socket call both systems have alike: each platform
// file includes this after its own socket headers and says only how a
// failure reads (gai_strerror, or the system's message on Windows).
#pragma once

#include <string>
#include <vector>

#include "port/LinkIo.h"

namespace morvane::tool::io {

template <typename Describe>
Lookup LookUpStream(const std::string& host, uint16_t port, std::vector<SocketAddress>* found, std::string* why,
                    Describe&& describe) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (resolved != 0) {
        if (resolved == EAI_NONAME || resolved == EAI_FAIL || resolved == EAI_NODATA || resolved == EAI_AGAIN) {
            return Lookup::kUnknownHost;
        }
        *why = describe(resolved);
        return Lookup::kFailed;
    }
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(entry->ai_addr);
        found->push_back({entry->ai_family, entry->ai_socktype, entry->ai_protocol,
                          std::vector<uint8_t>(bytes, bytes + entry->ai_addrlen)});
    }
    freeaddrinfo(list);
    return Lookup::kFound;
}

}  // namespace morvane::tool::io
