/*
 * Serves one-request, one-reply exchanges with other local programs over a stream socket. Opening
 * binds a listener. Each poll accepts waiting clients into a fixed table of slots, advances every
 * unfinished request by the bytes that have arrived, and announces a completed one as an event
 * carrying the connection's id. The receiver of that event takes the request by id and then
 * replies, which frees the slot. Listener, path, table and id counter are shared without a lock,
 * so calls must not overlap.
 */
#include "platform/os/CopyDataChannel.h"

#include "platform/os/Events.h"
#include "platform/os/RuntimeFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace amv::os {

namespace {

// Both the size of the slot table and the backlog given to listen. A ninth client accepted while
// eight slots are taken is closed at once.
constexpr uint32_t kMaxConnections = 8;
// A client that has not sent its whole request by then is dropped.
constexpr int64_t kRequestTimeoutMs = 2000;

// One slot of the table. It is free exactly while fd is negative, and the other fields mean
// something only while it is taken.
struct Connection {
    int fd = -1;
    uint32_t id = 0;
    uint8_t header[4] = {};
    // Bytes of the length prefix received so far, 0 to 4; even the prefix may arrive in pieces
    // over several polls.
    uint32_t headerRead = 0;
    uint32_t expected = 0; // bytes of the request that will be kept
    CopyDataRequest request{};
    // Set when the CopyData event goes out. From then on polling neither reads the slot nor times
    // it out; it stays taken until the reply or the closing of the channel.
    bool announced = false;
    int64_t deadline = 0;
};

int g_listener = -1;
char g_path[sizeof(sockaddr_un::sun_path)] = {};
Connection g_connections[kMaxConnections];
// Starts at 1 and skips 0 when it wraps, so 0 never names a connection.
uint32_t g_nextId = 1;

// Monotonic, so setting the wall clock neither expires a waiting client early nor keeps it longer.
int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Drop(Connection& connection) {
    if (connection.fd >= 0) {
        close(connection.fd);
    }
    // Resetting the whole slot also zeroes the read counters and the deadline, so the next client
    // starts from nothing. On a free slot this changes nothing.
    connection = Connection{};
}

Connection* Find(uint32_t id) {
    for (Connection& connection : g_connections) {
        if (connection.fd >= 0 && connection.id == id) {
            return &connection;
        }
    }
    return nullptr;
}

// Makes one path component of the name: anything but letters, digits, dot, dash and underscore
// becomes an underscore, and at most 127 characters are kept. "My Game/1" gives
// "My_Game_1.console". Fails for an empty name, a leading dot, a refused folder or a path that
// does not fit.
bool BuildPath(const char* name, char* out, size_t capacity) {
    char safeName[128];
    size_t length = 0;
    for (const char* c = name; *c != 0 && length + 1 < sizeof(safeName); ++c) {
        const auto ch = static_cast<unsigned char>(*c);
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                           (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '_';
        safeName[length++] = plain ? static_cast<char>(ch) : '_';
    }
    safeName[length] = 0;
    if (length == 0 || safeName[0] == '.') {
        return false;
    }
    // In a folder no other user can write into, nobody else can bind the name first and
    // answer our clients.
    std::string folder;
    if (!GetPrivateRuntimeFolder(folder)) {
        return false;
    }
    const int written = std::snprintf(out, capacity, "%s/%s.console", folder.c_str(), safeName);
    // snprintf answers the length it wanted to write, so a value of capacity or more means a cut
    // path, which would name a different file.
    return written > 0 && static_cast<size_t>(written) < capacity;
}

// A socket file left by a program that ended without closing is ours to replace; one that a
// live program answers on is not.
bool ClearStaleSocket(const sockaddr_un& address) {
    struct stat info {};
    // lstat judges a symbolic link itself rather than its target, so a link is refused below as
    // not being a socket. A missing file is the normal case and needs no clearing.
    if (lstat(address.sun_path, &info) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISSOCK(info.st_mode) || info.st_uid != getuid()) {
        return false;
    }
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    const bool live =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(probe);
    // The file has to go before bind, which fails on any existing path.
    return !live && unlink(address.sun_path) == 0;
}

bool IsSameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    // The kernel recorded these credentials for the connection; the client does not send them
    // itself.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

void AcceptWaiting() {
    for (;;) {
        // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
        // asked for here; without it the recv calls in ReadRequest could block.
        const int fd = accept4(g_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        Connection* slot = nullptr;
        for (Connection& connection : g_connections) {
            if (connection.fd < 0) {
                slot = &connection;
                break;
            }
        }
        // Surplus and foreign clients are accepted and closed, not left in the backlog, so they
        // learn of it at once and the loop reaches those behind them.
        if (slot == nullptr || !IsSameUser(fd)) {
            close(fd);
            continue;
        }
        slot->fd = fd;
        slot->id = g_nextId++;
        if (g_nextId == 0) {
            g_nextId = 1;
        }
        slot->deadline = NowMs() + kRequestTimeoutMs;
    }
}

// Reads what has arrived; true when the request is complete.
bool ReadRequest(Connection& connection) {
    while (connection.headerRead < sizeof(connection.header)) {
        const ssize_t got = recv(connection.fd, connection.header + connection.headerRead,
                                 sizeof(connection.header) - connection.headerRead, 0);
        if (got <= 0) {
            // No data yet, or an interrupted call, keeps the slot as it is and the next poll
            // resumes from its counters. A result of 0 means that the client ended its side before
            // the request was whole.
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                return false;
            }
            Drop(connection);
            return false;
        }
        connection.headerRead += static_cast<uint32_t>(got);
        if (connection.headerRead == sizeof(connection.header)) {
            // Bytes 05 01 00 00 declare 5 + 256 = 261. The casts come before the shifts because a
            // uint8_t would be promoted to a signed int, whose sign bit a shift by 24 can reach.
            const uint32_t declared = static_cast<uint32_t>(connection.header[0]) |
                                      static_cast<uint32_t>(connection.header[1]) << 8 |
                                      static_cast<uint32_t>(connection.header[2]) << 16 |
                                      static_cast<uint32_t>(connection.header[3]) << 24;
            // Longer requests are cut: only their first bytes are read.
            connection.expected =
                declared < kCopyDataRequestCapacity ? declared : kCopyDataRequestCapacity;
        }
    }
    // The request's length doubles as the write offset. A declared length of 0 skips the loop, so
    // an empty request is complete as soon as its prefix is.
    while (connection.request.length < connection.expected) {
        const ssize_t got =
            recv(connection.fd, connection.request.bytes + connection.request.length,
                 connection.expected - connection.request.length, 0);
        if (got <= 0) {
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                return false;
            }
            Drop(connection);
            return false;
        }
        connection.request.length += static_cast<uint32_t>(got);
    }
    return true;
}

} // namespace

bool OpenCopyDataChannel(const char* name) {
    if (g_listener >= 0 || name == nullptr) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!BuildPath(name, address.sun_path, sizeof(address.sun_path)) ||
        !ClearStaleSocket(address)) {
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // The socket file is born private: no moment in which another user may connect.
    const mode_t previous = umask(0177);
    // The mask 0177 leaves only read and write for the owner. It belongs to the whole process, so
    // it is restored right after bind, whether or not that succeeded.
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    umask(previous);
    if (!bound) {
        close(fd);
        return false;
    }
    if (chmod(address.sun_path, 0600) != 0 || listen(fd, static_cast<int>(kMaxConnections)) != 0) {
        unlink(address.sun_path);
        close(fd);
        return false;
    }
    // Set only after every step has worked, so a failed opening leaves the channel closed and can
    // be tried again.
    g_listener = fd;
    std::memcpy(g_path, address.sun_path, sizeof(g_path));
    return true;
}

void CloseCopyDataChannel() {
    for (Connection& connection : g_connections) {
        Drop(connection);
    }
    // The file is removed only when a listener was open, so a second call does not unlink a path
    // that is no longer ours.
    if (g_listener >= 0) {
        close(g_listener);
        g_listener = -1;
        unlink(g_path);
    }
    g_path[0] = 0;
}

bool IsCopyDataChannelOpen() {
    return g_listener >= 0;
}

const char* GetCopyDataChannelPath() {
    return g_path;
}

void PollCopyDataChannel() {
    if (g_listener < 0) {
        return;
    }
    AcceptWaiting();
    const int64_t now = NowMs();
    for (Connection& connection : g_connections) {
        if (connection.fd < 0 || connection.announced) {
            continue;
        }
        if (ReadRequest(connection)) {
            // Marked before the event is pushed, so later polls skip this slot and the request is
            // announced once.
            connection.announced = true;
            Event event;
            event.type = EventType::CopyData;
            event.copyData = connection.id;
            PushEvent(event);
        } else if (connection.fd >= 0 && now > connection.deadline) {
            Drop(connection);
        }
    }
}

bool TakeCopyDataRequest(uint32_t connection, CopyDataRequest& out) {
    const Connection* found = Find(connection);
    if (found == nullptr || !found->announced) {
        return false;
    }
    // Copies without consuming: the request can be taken again until the reply closes the
    // connection.
    out = found->request;
    return true;
}

bool SendCopyDataReply(uint32_t connection, const void* bytes, uint32_t length) {
    Connection* found = Find(connection);
    if (found == nullptr) {
        return false;
    }
    if (length > kCopyDataReplyCapacity) {
        length = kCopyDataReplyCapacity;
    }
    uint8_t message[4 + kCopyDataReplyCapacity];
    message[0] = static_cast<uint8_t>(length);
    message[1] = static_cast<uint8_t>(length >> 8);
    message[2] = static_cast<uint8_t>(length >> 16);
    message[3] = static_cast<uint8_t>(length >> 24);
    if (length > 0 && bytes != nullptr) {
        std::memcpy(message + 4, bytes, length);
    } else {
        length = 0;
    }
    // The reply fits any socket buffer; a client that stopped reading loses it.
    const size_t total = 4 + static_cast<size_t>(length);
    // MSG_NOSIGNAL turns a vanished client into an error result; otherwise SIGPIPE would by
    // default end the program.
    const ssize_t sent = send(found->fd, message, total, MSG_DONTWAIT | MSG_NOSIGNAL);
    // Dropped however the send went, so an id is good for one reply and a failed one cannot be
    // repeated.
    Drop(*found);
    return sent == static_cast<ssize_t>(total);
}

} // namespace amv::os
