#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// A tool of the same user on the console socket: sends one request, whose header declares
// `declared` bytes whatever the payload holds, and reads the reply to its end. Answers a text in
// angle brackets when there is no connection, no reply or a reply of the wrong length.
inline std::u16string SendConsoleRequest(const std::string& path,
                                         const std::vector<uint8_t>& payload, uint32_t declared) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return u"<no connection>";
    }
    const uint8_t header[4] = {static_cast<uint8_t>(declared), static_cast<uint8_t>(declared >> 8),
                               static_cast<uint8_t>(declared >> 16),
                               static_cast<uint8_t>(declared >> 24)};
    (void)!send(fd, header, sizeof(header), MSG_NOSIGNAL);
    (void)!send(fd, payload.data(), payload.size(), MSG_NOSIGNAL);
    std::vector<uint8_t> reply;
    uint8_t chunk[256];
    ssize_t got = 0;
    while ((got = recv(fd, chunk, sizeof(chunk), 0)) > 0) {
        reply.insert(reply.end(), chunk, chunk + got);
    }
    close(fd);
    if (reply.size() < 4) {
        return u"<no reply>";
    }
    const uint32_t length = reply[0] | reply[1] << 8 | reply[2] << 16 | reply[3] << 24;
    if (length != reply.size() - 4 || length % 2 != 0) {
        return u"<bad length>";
    }
    std::u16string text(length / 2, u'\0');
    std::memcpy(text.data(), reply.data() + 4, length);
    return text;
}

// The UTF-16 code units of the text as bytes, as a tool sends them.
inline std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
    std::vector<uint8_t> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}
