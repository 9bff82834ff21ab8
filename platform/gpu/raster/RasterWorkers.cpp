#include "platform/gpu/raster/RasterWorkers.h"

#include <chrono>
#include <cstdint>
#include <utility>

namespace amv::gpu {

namespace {

// How long a helper watches for the next job, and the caller for the helpers' end, before
// sleeping; past the first part it yields between looks, so that on a busy machine the watch
// takes no core from a thread with work.
constexpr auto kWatch = std::chrono::microseconds(200);
constexpr auto kBusyWatch = std::chrono::microseconds(20);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until done() holds or the watch is over; true when it holds.
template <typename Done>
bool Watch(Done done) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int k = 0; k < 64; ++k) {
            if (done()) {
                return true;
            }
            Pause();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - start >= kWatch) {
            return done();
        }
        if (now - start >= kBusyWatch) {
            std::this_thread::yield();
        }
    }
}

} // namespace

RasterWorkers::RasterWorkers(int helpers) {
    m_threads.reserve(static_cast<size_t>(helpers > 0 ? helpers : 0));
    for (int k = 1; k <= helpers; ++k) {
        m_threads.emplace_back([this, k] { Loop(k); });
    }
}

RasterWorkers::~RasterWorkers() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

void RasterWorkers::Run(std::function<void(int)> job) {
    // Every helper has finished the last job (Wait), and none reads m_job before it sees the
    // new generation.
    m_job = std::move(job);
    m_pending.store(static_cast<int>(m_threads.size()), std::memory_order_relaxed);
    bool sleepers = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_generation.fetch_add(1, std::memory_order_release);
        sleepers = m_sleeping > 0;
    }
    if (sleepers) {
        m_wake.notify_all();
    }
}

void RasterWorkers::Wait() {
    if (Watch([this] { return m_pending.load(std::memory_order_acquire) == 0; })) {
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_waiting = true;
    m_done.wait(lock, [this] { return m_pending.load(std::memory_order_acquire) == 0; });
    m_waiting = false;
}

void WorkShares::Reset(int count, int threads) {
    m_threads = threads < 1 ? 1 : threads > kMaxThreads ? kMaxThreads : threads;
    count = count > 0 ? count : 0;
    for (int t = 0; t < m_threads; ++t) {
        const auto begin = static_cast<int>(std::int64_t{count} * t / m_threads);
        m_runs[t].next.store(begin, std::memory_order_relaxed);
        m_runs[t].end = static_cast<int>(std::int64_t{count} * (t + 1) / m_threads);
    }
}

int WorkShares::Next(int thread) {
    for (int i = 0; i < m_threads; ++i) {
        Run& run = m_runs[(thread + i) % m_threads];
        if (run.next.load(std::memory_order_relaxed) >= run.end) {
            continue;
        }
        const int item = run.next.fetch_add(1, std::memory_order_relaxed);
        if (item < run.end) {
            return item;
        }
    }
    return -1;
}

void RasterWorkers::Loop(int index) {
    unsigned seen = 0; // no Run can come before the constructor has returned
    for (;;) {
        const auto ready = [this, &seen] {
            return m_generation.load(std::memory_order_acquire) != seen ||
                   m_quit.load(std::memory_order_acquire);
        };
        if (!Watch(ready)) {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_sleeping;
            m_wake.wait(lock, ready);
            --m_sleeping;
        }
        if (m_quit.load(std::memory_order_acquire)) {
            return;
        }
        seen = m_generation.load(std::memory_order_acquire);
        m_job(index);
        if (m_pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // Under the lock, so that the caller cannot miss it between its test and its sleep.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_waiting) {
                m_done.notify_one();
            }
        }
    }
}

} // namespace amv::gpu
