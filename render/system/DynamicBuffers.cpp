/*
 * Hands out space in one vertex and one index buffer for geometry that is written anew and drawn
 * soon after. A caller locks room for its elements, writes them, unlocks, binds and draws from the
 * index that Lock answered. Each lock moves the write offset on; when the rest is too small the
 * offset goes back to 0, which also switches the lock to discard. Buffers are made on first need
 * and made again when a request exceeds the capacity.
 */
#include "render/system/DynamicBuffers.h"

#include "render/ral/IRALBuffers.h"
#include "render/ral/IRALDevice.h"
#include "render/system/RenderSystem.h"

namespace {

// Discard at offset 0 lets the device supply fresh memory while older draws still read the old
// contents. At other offsets no-overwrite promises that data already handed out is left alone,
// which holds because the offset only grows between wraps.
int32_t LockModeAt(uint32_t offset) {
    return offset == 0 ? RALLockMode::Discard : RALLockMode::NoOverwrite;
}

} // namespace

DynamicVertexBuffer::~DynamicVertexBuffer() {
    DeleteBuffer();
}

bool DynamicVertexBuffer::CreateBuffer() {
    if (m_device == nullptr) {
        return false;
    }
    m_buffer = m_device->CreateVertexBuffer();
    if (m_buffer == nullptr) {
        return false;
    }
    if (!m_buffer->CreateDynamic(m_capacity)) {
        DeleteBuffer();
        return false;
    }
    return true;
}

// Clearing the pointer lets Reserve and Restore see that a buffer must be made, and turns a second
// call into nothing.
void DynamicVertexBuffer::DeleteBuffer() {
    if (m_buffer != nullptr) {
        m_buffer->Release();
        delete m_buffer;
        m_buffer = nullptr;
    }
}

bool DynamicVertexBuffer::Reserve(uint32_t bytes) {
    if (m_capacity < bytes) {
        DeleteBuffer();
        m_capacity = bytes;
    }
    if (m_buffer == nullptr && !CreateBuffer()) {
        return false;
    }
    // After growth the capacity equals the request, so any offset above 0 wraps here. The second
    // test is needed because the subtraction is unsigned: capacity 100 with offset 120 would give
    // a huge number and look like plenty of room.
    if (m_capacity - m_offset < bytes || m_offset > m_capacity) {
        m_offset = 0;
    }
    return true;
}

int32_t DynamicVertexBuffer::Lock(uint32_t count, uint32_t stride, void** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (count == 0 || stride == 0 || out == nullptr) {
        return -1;
    }
    // Multiplied in 64 bits so a large count cannot wrap to a small size; the limit below keeps
    // sizes within a signed 32-bit range.
    const uint64_t wanted = static_cast<uint64_t>(count) * stride;
    if (wanted > 0x7FFFFFFFu) {
        return -1;
    }
    const auto bytes = static_cast<uint32_t>(wanted);
    // Rounds up to a whole vertex so the answer is an exact index. Offset 100 with stride 32
    // becomes 128, index 4; ten vertices then move the offset to 448.
    const uint64_t rounded = (static_cast<uint64_t>(m_offset) + stride - 1) / stride * stride;
    // An offset rounded past the end is cut to the capacity, where no room is left, so Reserve
    // wraps it to 0.
    m_offset = rounded > m_capacity ? m_capacity : static_cast<uint32_t>(rounded);
    if (!Reserve(bytes)) {
        return -1;
    }
    void* data = m_buffer->Lock(m_offset, bytes, LockModeAt(m_offset));
    if (data == nullptr) {
        return -1;
    }
    *out = data;
    const auto first = static_cast<int32_t>(m_offset / stride);
    m_offset += bytes;
    return first;
}

void DynamicVertexBuffer::Unlock() {
    if (m_buffer != nullptr) {
        m_buffer->Unlock();
    }
}

void DynamicVertexBuffer::Bind(uint32_t stride) {
    if (m_buffer != nullptr) {
        m_buffer->SetStreamSource(0, stride);
    }
}

void DynamicVertexBuffer::Resize(uint32_t bytes) {
    if (bytes == m_capacity) {
        return;
    }
    DeleteBuffer();
    m_capacity = bytes;
    m_offset = 0;
    // A failure is not reported, but the next Lock tries again through Reserve.
    CreateBuffer();
}

void DynamicVertexBuffer::Release() {
    DeleteBuffer();
}

void DynamicVertexBuffer::Restore() {
    m_offset = 0;
    if (m_buffer == nullptr) {
        CreateBuffer();
    }
}

DynamicIndexBuffer::~DynamicIndexBuffer() {
    DeleteBuffer();
}

bool DynamicIndexBuffer::CreateBuffer() {
    if (m_device == nullptr) {
        return false;
    }
    m_buffer = m_device->CreateIndexBuffer();
    if (m_buffer == nullptr) {
        return false;
    }
    // Capacity counts 16-bit indices, and the device wants bytes.
    if (!m_buffer->CreateDynamic(m_capacity * 2u)) {
        DeleteBuffer();
        return false;
    }
    return true;
}

void DynamicIndexBuffer::DeleteBuffer() {
    if (m_buffer != nullptr) {
        m_buffer->Release();
        delete m_buffer;
        m_buffer = nullptr;
    }
}

bool DynamicIndexBuffer::Reserve(uint32_t count) {
    if (m_capacity < count) {
        DeleteBuffer();
        m_capacity = count;
    }
    if (m_buffer == nullptr && !CreateBuffer()) {
        return false;
    }
    if (m_offset > m_capacity || m_capacity - m_offset < count) {
        m_offset = 0;
    }
    return true;
}

int32_t DynamicIndexBuffer::Lock(uint32_t count, void** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    // The upper limit keeps count * 2 within a signed 32-bit range.
    if (count == 0 || out == nullptr || count > 0x3FFFFFFFu || !Reserve(count)) {
        return -1;
    }
    const uint32_t first = m_offset;
    *out = m_buffer->Lock(first * 2u, count * 2u, LockModeAt(first));
    // Unlike the vertex buffer, a failed device lock answers 0, which is also a valid first index,
    // so callers must test the pointer. The offset stays where it was.
    if (*out == nullptr) {
        return 0;
    }
    // Counted in indices: with first 300 and count 6 the lock covers 12 bytes from byte 600, and
    // the next lock starts at 306.
    m_offset += count;
    return static_cast<int32_t>(first);
}

void DynamicIndexBuffer::Unlock() {
    if (m_buffer != nullptr) {
        m_buffer->Unlock();
    }
}

void DynamicIndexBuffer::Bind() {
    if (m_buffer != nullptr) {
        m_buffer->SetIndices();
    }
}

void DynamicIndexBuffer::Fill(const void* data, uint32_t bytes) {
    if (data == nullptr || bytes == 0) {
        return;
    }
    if (bytes / 2u > m_capacity) {
        DeleteBuffer();
        m_capacity = (bytes + 1u) / 2u;
    }
    if (m_buffer == nullptr && !CreateBuffer()) {
        return;
    }
    m_buffer->Fill(data, bytes);
}

void DynamicIndexBuffer::Resize(uint32_t count) {
    if (count == m_capacity) {
        return;
    }
    DeleteBuffer();
    m_capacity = count;
    m_offset = 0;
    CreateBuffer();
}

void DynamicIndexBuffer::Release() {
    DeleteBuffer();
}

// The offset returns to 0 even if the buffer still exists, so the next lock discards.
void DynamicIndexBuffer::Restore() {
    m_offset = 0;
    if (m_buffer == nullptr) {
        CreateBuffer();
    }
}

// Looks the render system up on each call, so the answer can change; test it for null before use.
DynamicVertexBuffer* GetSharedDynamicVertexBuffer() {
    RenderSystem* renderSystem = RenderSystem::GetInstance();
    return renderSystem != nullptr ? renderSystem->GetDynamicVertexBuffer() : nullptr;
}

DynamicIndexBuffer* GetSharedDynamicIndexBuffer() {
    RenderSystem* renderSystem = RenderSystem::GetInstance();
    return renderSystem != nullptr ? renderSystem->GetDynamicIndexBuffer() : nullptr;
}
