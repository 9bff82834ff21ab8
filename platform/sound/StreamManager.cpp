/*
 * Keeps the process's single stream manager, which holds the file resolver and a fixed table of
 * I/O devices. A device id is the index of its slot in that table, and slots are claimed and
 * emptied with atomic operations. The manager stores bare pointers and never deletes the resolver
 * or the devices, so their owner must keep them alive while they are registered.
 */
#include "platform/sound/StreamManager.h"

#include <atomic>
#include <mutex>

namespace amv::sound {

namespace {

std::mutex g_streamManagerLock;
StreamManager* g_streamManager = nullptr;

} // namespace

struct StreamManager::Slot {
    // The streaming thread reads the device while the main thread may create others.
    std::atomic<LowLevelIO*> io{nullptr};
};

// A request for 0 devices still gets one slot.
StreamManager::StreamManager(const StreamSettings& settings)
    : m_slots(new Slot[settings.maxDevices == 0 ? 1 : settings.maxDevices]),
      m_slotCount(settings.maxDevices == 0 ? 1 : settings.maxDevices) {}

StreamManager::~StreamManager() {
    delete[] m_slots;
}

StreamManager* StreamManager::Create(const StreamSettings& settings) {
    std::lock_guard<std::mutex> guard(g_streamManagerLock);
    if (g_streamManager != nullptr) {
        return nullptr;
    }
    g_streamManager = new StreamManager(settings);
    return g_streamManager;
}

// The lock covers only the fetch of the pointer, so Destroy must wait until nobody still uses a
// manager obtained here.
StreamManager* StreamManager::Instance() {
    std::lock_guard<std::mutex> guard(g_streamManagerLock);
    return g_streamManager;
}

void StreamManager::Destroy() {
    std::lock_guard<std::mutex> guard(g_streamManagerLock);
    delete g_streamManager;
    g_streamManager = nullptr;
}

void StreamManager::SetFileLocationResolver(FileLocationResolver* resolver) {
    m_resolver = resolver;
}

FileLocationResolver* StreamManager::GetFileLocationResolver() const {
    return m_resolver;
}

// The device settings are not used. A freed slot is the first candidate again, so an id can later
// name another device.
DeviceId StreamManager::CreateDevice(const DeviceSettings&, LowLevelIO* io) {
    if (io == nullptr) {
        return kInvalidDevice;
    }
    for (uint32_t i = 0; i < m_slotCount; ++i) {
        // Reset for each slot, because a failed exchange writes the pointer it found into it.
        LowLevelIO* expected = nullptr;
        if (m_slots[i].io.compare_exchange_strong(expected, io)) {
            return i;
        }
    }
    return kInvalidDevice;
}

Result StreamManager::DestroyDevice(DeviceId id) {
    // The exchange empties the slot and tells whether it was filled, so destroying the same id
    // twice gives Fail the second time.
    if (id >= m_slotCount || m_slots[id].io.exchange(nullptr) == nullptr) {
        return Result::Fail;
    }
    return Result::Success;
}

LowLevelIO* StreamManager::Device(DeviceId id) const {
    return id < m_slotCount ? m_slots[id].io.load() : nullptr;
}

} // namespace amv::sound
