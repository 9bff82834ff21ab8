#pragma once

#include <cstdint>

namespace amv::os {

// The console channel: other programs of the same user send the running game one request and
// receive one reply over a Unix-domain socket, "<name>.console" in the user's private runtime
// folder (RuntimeFolder.h), mode 0600, peers of other users refused.
// A request is a 32-bit little-endian byte count followed by that many bytes; the reply comes
// back the same way and the connection closes. Nothing here ever blocks: requests are read as
// their bytes arrive while the event stream is pumped, and each complete one is announced as a
// CopyData event.
inline constexpr uint32_t kCopyDataRequestCapacity = 1024; // bytes; the rest is not read
inline constexpr uint32_t kCopyDataReplyCapacity = 1024;   // bytes

struct CopyDataRequest {
    uint8_t bytes[kCopyDataRequestCapacity];
    uint32_t length; // bytes held, at most kCopyDataRequestCapacity
};

// False when the socket cannot be made, the runtime folder is refused (the reason in
// GetRuntimeFolderError) or another live program holds the name.
bool OpenCopyDataChannel(const char* name);
// Closes every connection and removes the socket file.
void CloseCopyDataChannel();
bool IsCopyDataChannelOpen();
// The socket's path, "" while closed.
const char* GetCopyDataChannelPath();

// Reads what waits on the channel; complete requests become CopyData events. The event stream
// calls it on every pump.
void PollCopyDataChannel();
// The request of a CopyData event; false when the connection is gone.
bool TakeCopyDataRequest(uint32_t connection, CopyDataRequest& out);
// Sends the reply (cut to kCopyDataReplyCapacity bytes) and closes the connection.
bool SendCopyDataReply(uint32_t connection, const void* bytes, uint32_t length);

} // namespace amv::os
