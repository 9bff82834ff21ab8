#pragma once

#include <cstdint>

class IFileStream;
class IKRStream;
class MemoryStream;

// Makes the streams that the resource system, the package reader and the save-game code read
// through. Streams it makes go back through DeleteStream. Null only when memory for the stream
// object itself runs out.
class StreamFactory {
public:
    StreamFactory() = default;
    StreamFactory(const StreamFactory&) = delete;
    StreamFactory& operator=(const StreamFactory&) = delete;
    virtual ~StreamFactory() = default;

    // A stream that owns file; without a file, a stream that is not open and answers 0 to
    // everything, so that callers need not test for null.
    virtual IKRStream* CreateFileStream(IFileStream* file);
    // Deletes a stream made here; null is ignored.
    virtual void DeleteStream(IKRStream* stream);
    // A stream of size bytes over a block of its own whose size is rounded up to a multiple of
    // granularity (0 counts as 1). Not open when the block cannot be had.
    virtual MemoryStream* CreateMemoryStream(uint32_t size, int32_t hint, uint32_t granularity);
};
