#include "platform/http.h"

#include <winsock2.h>

#include "platform/win32/http_request.h"

bool startNetwork() {
    // WinINet needs nothing; Windows Sockets are started as the player always did, for whatever
    // else in the process talks to the network.
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void stopNetwork() {
    ::WSACleanup();
}

std::optional<std::string> httpGetToMemory(const Text& url, HttpBody kind) {
    HttpTransfer transfer(kind);
    std::string body;
    bool ok = transfer.get(url, [&body](std::string_view piece) {
        try {
            body.append(piece);
        } catch (...) {
            return false; // out of memory: the transfer ends as failed
        }
        return true;
    });
    if (!ok || body.empty()) return std::nullopt;
    return body;
}
