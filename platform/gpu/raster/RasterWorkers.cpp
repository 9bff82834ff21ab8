#include "platform/gpu/raster/RasterWorkers.h"

#include <utility>

namespace amv::gpu {

RasterWorkers::RasterWorkers(int helpers) {
    m_threads.reserve(static_cast<size_t>(helpers > 0 ? helpers : 0));
    for (int k = 1; k <= helpers; ++k) {
        m_threads.emplace_back([this, k] { Loop(k); });
    }
}

RasterWorkers::~RasterWorkers() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

void RasterWorkers::Run(std::function<void(int)> job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = std::move(job);
        m_pending = static_cast<int>(m_threads.size());
        ++m_generation;
    }
    m_wake.notify_all();
}

void RasterWorkers::Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_pending == 0; });
}

void RasterWorkers::Loop(int index) {
    std::unique_lock<std::mutex> lock(m_mutex);
    unsigned seen = 0; // no Run can come before the constructor has returned
    for (;;) {
        m_wake.wait(lock, [this, seen] { return m_generation != seen || m_quit; });
        if (m_quit) {
            return;
        }
        seen = m_generation;
        // The job stays in place until every helper has finished it.
        const std::function<void(int)>& job = m_job;
        lock.unlock();
        job(index);
        lock.lock();
        if (--m_pending == 0) {
            m_done.notify_one();
        }
    }
}

} // namespace amv::gpu
