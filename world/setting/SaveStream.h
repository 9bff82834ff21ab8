#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// What the instance store needs of the progression's save files: a section stream of 32-bit
// integers and bytes, and byte buffers from a pool. The progression owns both; until it lands
// the game hands a stream that holds nothing (NullSaveStream).

// An owned block of bytes: an entity instance's record (not the photo system's ByteBuffer).
class SaveByteBuffer {
public:
    explicit SaveByteBuffer(uint32_t size) : m_bytes(size) {}
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
    uint8_t* Data() { return m_bytes.data(); }
    const uint8_t* Data() const { return m_bytes.data(); }

private:
    std::vector<uint8_t> m_bytes;
};

class IByteBufferPool {
public:
    static constexpr int32_t kInstanceRecordPool = 13;

    virtual ~IByteBufferPool() = default;
    // Null when no buffer of that size can be had.
    virtual std::unique_ptr<SaveByteBuffer> Take(int32_t pool, uint32_t size) = 0;
};

// Buffers straight from the heap, whatever the pool.
class HeapByteBufferPool final : public IByteBufferPool {
public:
    std::unique_ptr<SaveByteBuffer> Take(int32_t pool, uint32_t size) override;
    static HeapByteBufferPool& Instance();
};

class ISaveStream {
public:
    virtual ~ISaveStream() = default;
    // False once the stream cannot take more.
    virtual bool WriteInt32(int32_t value) = 0;
    virtual bool WriteBytes(const void* data, uint32_t size) = 0;
    // False, with nothing read, when fewer bytes are left than asked for.
    virtual bool ReadInt32(int32_t& value) = 0;
    virtual bool ReadBytes(void* data, uint32_t size) = 0;
    // What a reader may still take from the current section.
    virtual uint64_t BytesLeft() const = 0;
};

// Takes every write and has nothing to read.
class NullSaveStream final : public ISaveStream {
public:
    bool WriteInt32(int32_t /*value*/) override { return true; }
    bool WriteBytes(const void* /*data*/, uint32_t /*size*/) override { return true; }
    bool ReadInt32(int32_t& /*value*/) override { return false; }
    bool ReadBytes(void* /*data*/, uint32_t /*size*/) override { return false; }
    uint64_t BytesLeft() const override { return 0; }
};

// A section held in memory, integers little-endian: what tests and tools write and replay.
class MemorySaveStream final : public ISaveStream {
public:
    MemorySaveStream() = default;
    explicit MemorySaveStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    bool WriteInt32(int32_t value) override;
    bool WriteBytes(const void* data, uint32_t size) override;
    bool ReadInt32(int32_t& value) override;
    bool ReadBytes(void* data, uint32_t size) override;
    uint64_t BytesLeft() const override { return m_bytes.size() - m_read; }

    const std::vector<uint8_t>& GetBytes() const { return m_bytes; }
    // Reading starts again at the first byte.
    void Rewind() { m_read = 0; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_read = 0;
};
