#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// One helper thread that takes half of a draw's rows. Kept alive between draws: starting a
// thread per draw would cost more than the rows it saves.

namespace amv::gpu {

class RasterWorkers {
public:
    RasterWorkers();
    ~RasterWorkers();
    RasterWorkers(const RasterWorkers&) = delete;
    RasterWorkers& operator=(const RasterWorkers&) = delete;

    // Hands job to the helper; Wait must follow before the next Run.
    void Run(std::function<void()> job);
    void Wait();

private:
    void Loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::function<void()> m_job;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace amv::gpu
