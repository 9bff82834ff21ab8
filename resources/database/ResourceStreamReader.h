#pragma once

#include <cstdint>
#include <vector>

class IKRStream;

// The reading side the asset loaders see of a resource stream: reads and skips that keep a
// position and an ok flag, and one mark to rewind to within a limited distance.
class ResourceStreamReader {
public:
    static constexpr uint32_t kMaxMarkLimit = 8191;

    // Starts at the stream's current position.
    explicit ResourceStreamReader(IKRStream& stream);

    // The stream is open and nothing has failed.
    bool IsOk() const;
    // Bytes read; a short read clears the ok flag. The mark is dropped once the position has
    // passed it by more than its limit.
    uint32_t Read(void* buffer, uint32_t count);
    // A failed seek clears the ok flag.
    bool Skip(uint32_t count);
    // False (no mark) for a limit above kMaxMarkLimit.
    bool SetMark(uint32_t limit);
    // Back to the mark; without a mark, or when the stream cannot go there, the ok flag is
    // cleared and the answer is false.
    bool RewindToMark();
    bool IsSeekSupported() const { return true; }
    uint32_t GetPosition() const { return m_position; }
    bool IsMarked() const { return m_marked; }

    // Everything from the position to the end of the stream; false when the stream gave less.
    bool ReadRest(std::vector<uint8_t>& out);

private:
    IKRStream& m_stream;
    bool m_ok = true;
    uint32_t m_position = 0;
    uint32_t m_mark = 0;
    bool m_marked = false;
    uint32_t m_markLimit = 0;
};
