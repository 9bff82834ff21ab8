#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Helper threads that each take their share of a draw. Kept alive between draws: starting
// threads per draw would cost more than the rows they save. After a job a helper watches for
// the next one a little while before it sleeps, since a frame's draws follow one another
// closely and waking a sleeping thread takes longer than a small draw.

namespace amv::gpu {

class RasterWorkers {
public:
    explicit RasterWorkers(int helpers);
    ~RasterWorkers();
    RasterWorkers(const RasterWorkers&) = delete;
    RasterWorkers& operator=(const RasterWorkers&) = delete;

    int GetHelperCount() const { return static_cast<int>(m_threads.size()); }

    // Runs job(1) to job(helpers) on the helpers; Wait must follow before the next Run.
    void Run(std::function<void(int)> job);
    void Wait();

private:
    void Loop(int index);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::function<void(int)> m_job;
    std::atomic<unsigned> m_generation{0}; // counts Runs, so that each helper takes each job once
    std::atomic<int> m_pending{0};
    std::atomic<bool> m_quit{false};
    int m_sleeping = 0;     // helpers waiting on m_wake, under m_mutex
    bool m_waiting = false; // Wait sleeping on m_done, under m_mutex
    std::vector<std::thread> m_threads;
};

// Items [0, count) handed to threads [0, threads): each thread first takes from a run of its
// own, the same run whenever the count and the threads are the same, then helps the others.
// Draw after draw a thread so meets the same vertices, setups and rows, still in its cache.
class WorkShares {
public:
    static constexpr int kMaxThreads = 64;

    // Before the threads start; threads is clamped to [1, kMaxThreads].
    void Reset(int count, int threads);
    // The next item for thread, or -1 when every item is taken.
    int Next(int thread);

private:
    struct alignas(64) Run {
        std::atomic<int> next{0};
        int end = 0;
    };
    Run m_runs[kMaxThreads];
    int m_threads = 1;
};

} // namespace amv::gpu
