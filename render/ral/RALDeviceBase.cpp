/*
 * Supplies the shared parts of a render device: the longer creation overloads drop their extra
 * arguments and forward to the shorter ones, and the notify calls pass presents and draws to an
 * observer, or do nothing when it is null.
 */
#include "render/ral/IRALDevice.h"

RALDeviceBase::~RALDeviceBase() {
    // The device owns its observer, so nobody else may delete it.
    delete m_observer;
}

IRALVertexBuffer* RALDeviceBase::CreateVertexBuffer(uint32_t /*ignored*/, uint32_t /*ignoredToo*/) {
    return CreateVertexBuffer();
}

RALMeshBuffers* RALDeviceBase::CreateMeshBuffers(uint32_t vertexCount, uint32_t indexCount,
                                                 IRALVertexDescription* description,
                                                 uint32_t vertexStride, bool isStatic,
                                                 uint32_t /*ignored*/) {
    return CreateMeshBuffers(vertexCount, indexCount, description, vertexStride, isStatic);
}

void RALDeviceBase::NotifyPresent() {
    if (m_observer != nullptr) {
        m_observer->OnPresent();
    }
}

void RALDeviceBase::NotifyDraw(bool indexed, uint32_t primitiveType, uint32_t primitiveCount) {
    if (m_observer != nullptr) {
        m_observer->OnDraw(indexed, primitiveType, primitiveCount);
    }
}
