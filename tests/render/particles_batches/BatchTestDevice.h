/*
 * Gives tests vertex and index buffers that live in ordinary memory, so the bytes a renderer
 * writes can be read back and compared. BatchDevice hands these buffers out and passes them its
 * own BufferMemory, which puts the locks, unlocks and binds of both kinds into one ordered list.
 * Draws go to a different list, the calls that BatchDevice takes from FakeDevice, so a test can
 * clear or compare them separately. A test can also make locks or buffer creation fail and watch
 * how the code under test reacts.
 */
#pragma once

#include "tests/render/system/RenderSystemTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

// Buffers with real storage, whose locks and binds are logged, and a device that records its
// indexed draws: the particle and screen-grid tests read back what was written.
struct BufferMemory {
    // Shared by the vertex and index buffers of one device, so the order between the two kinds can
    // be checked too.
    std::vector<std::string> calls;
    // While set, Lock on either buffer kind returns null, yet the attempt is still logged.
    bool failLock = false;
};

class MemoryVertexBuffer final : public IRALVertexBuffer {
public:
    // The log is held by reference, so the BufferMemory must outlive the buffer.
    explicit MemoryVertexBuffer(BufferMemory& log) : m_log(log) {}
    bool CreateDynamic(uint32_t size) override {
        // Sets the size and zeroes the contents; a second call drops what was written and may
        // invalidate pointers from earlier locks.
        bytes.assign(size, 0);
        return true;
    }
    bool Create(uint32_t size, bool, bool) override {
        bytes.assign(size, 0);
        return true;
    }
    bool Release() override { return true; }
    bool NeedsRecreate() const override { return false; }
    void SetNeedsRecreate(bool) override {}
    void SetStreamSource(uint32_t stream, uint32_t stride) override {
        m_log.calls.push_back("vb.Stream " + std::to_string(stream) + " " + std::to_string(stride));
    }
    void* Lock(uint32_t offset, uint32_t size, int32_t mode) override {
        m_log.calls.push_back("vb.Lock " + std::to_string(offset) + " " + std::to_string(size) +
                              " " + std::to_string(mode));
        // A range may end exactly at the buffer's end: with 120 bytes, offset 84 and size 36 still
        // lock.
        if (m_log.failLock || offset + size > bytes.size()) {
            return nullptr;
        }
        last = this;
        return bytes.data() + offset;
    }
    void Unlock() override { m_log.calls.push_back("vb.Unlock"); }
    void OnDeviceLost() override {}
    void OnDeviceReset() override {}
    void Fill(const void*, uint32_t, uint32_t) override {}
    bool IsValid() const override { return true; }
    bool IsDynamic() const override { return true; }
    uint32_t GetSize() const override { return static_cast<uint32_t>(bytes.size()); }

    std::vector<uint8_t> bytes;
    // The buffer of the latest successful lock across devices and tests, for buffers a test cannot
    // reach otherwise. It does not own the buffer, so read it only while that buffer lives.
    static inline MemoryVertexBuffer* last = nullptr;

private:
    BufferMemory& m_log;
};

class MemoryIndexBuffer final : public IRALIndexBuffer {
public:
    explicit MemoryIndexBuffer(BufferMemory& log) : m_log(log) {}
    bool CreateDynamic(uint32_t size) override {
        bytes.assign(size, 0);
        return true;
    }
    bool Create(uint32_t size, bool, bool) override {
        bytes.assign(size, 0);
        return true;
    }
    bool Release() override { return true; }
    bool NeedsRecreate() const override { return false; }
    void SetNeedsRecreate(bool) override {}
    uint32_t GetSize() const override { return static_cast<uint32_t>(bytes.size()); }
    void SetIndices() override { m_log.calls.push_back("ib.SetIndices"); }
    void* Lock(uint32_t offset, uint32_t size, int32_t mode) override {
        m_log.calls.push_back("ib.Lock " + std::to_string(offset) + " " + std::to_string(size) +
                              " " + std::to_string(mode));
        if (m_log.failLock || offset + size > bytes.size()) {
            return nullptr;
        }
        last = this;
        return bytes.data() + offset;
    }
    void Unlock() override { m_log.calls.push_back("ib.Unlock"); }
    void OnDeviceLost() override {}
    void OnDeviceReset() override {}
    void Fill(const void*, uint32_t) override {}

    std::vector<uint8_t> bytes;
    static inline MemoryIndexBuffer* last = nullptr;

private:
    BufferMemory& m_log;
};

// The render system tests' device with memory-backed buffers, recorded indexed draws and a
// viewport of its own.
class BatchDevice final : public FakeDevice {
public:
    using FakeDevice::CreateVertexBuffer;
    // The using line above keeps the base overloads visible, which this override would hide.
    // Setting noBufferObjects simulates a device that cannot create buffers.
    IRALVertexBuffer* CreateVertexBuffer() override {
        return noBufferObjects ? nullptr : new MemoryVertexBuffer(memory);
    }
    IRALIndexBuffer* CreateIndexBuffer() override {
        return noBufferObjects ? nullptr : new MemoryIndexBuffer(memory);
    }
    void SetViewport(const RALViewport& value) override { viewport = value; }
    void GetViewport(RALViewport* value) override { *value = viewport; }
    void DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                              uint32_t vertexCount, uint32_t startIndex,
                              uint32_t primitiveCount) override {
        // The order is type, base vertex, lowest index, vertex count, start index, primitive
        // count.
        calls.push_back("DrawIndexed " + std::to_string(type) + " " + std::to_string(baseVertex) +
                        " " + std::to_string(minIndex) + " " + std::to_string(vertexCount) + " " +
                        std::to_string(startIndex) + " " + std::to_string(primitiveCount));
    }

    BufferMemory memory;
    RALViewport viewport;
};
