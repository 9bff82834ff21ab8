#include "platform/gpu/raster/RasterWorkers.h"

#include <utility>

namespace amv::gpu {

RasterWorkers::RasterWorkers() : m_thread([this] { Loop(); }) {}

RasterWorkers::~RasterWorkers() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void RasterWorkers::Run(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = std::move(job);
        m_busy = true;
    }
    m_wake.notify_one();
}

void RasterWorkers::Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return !m_busy; });
}

void RasterWorkers::Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_busy || m_quit; });
        if (m_busy) {
            std::function<void()> job = std::move(m_job);
            lock.unlock();
            job();
            lock.lock();
            m_busy = false;
            m_done.notify_one();
            continue;
        }
        return;
    }
}

} // namespace amv::gpu
