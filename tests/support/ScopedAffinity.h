#pragma once

#include <sched.h>

// Narrows the calling thread's CPU affinity to the first `count` processors it may run on (as
// taskset or a container's cpuset would), and puts the old set back at the end of the scope.
class ScopedAffinity {
public:
    explicit ScopedAffinity(int count) {
        CPU_ZERO(&m_saved);
        m_valid = sched_getaffinity(0, sizeof(m_saved), &m_saved) == 0;
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &narrowed);
                ++taken;
            }
        }
        m_valid =
            m_valid && taken == count && sched_setaffinity(0, sizeof(narrowed), &narrowed) == 0;
    }
    ~ScopedAffinity() { sched_setaffinity(0, sizeof(m_saved), &m_saved); }
    ScopedAffinity(const ScopedAffinity&) = delete;
    ScopedAffinity& operator=(const ScopedAffinity&) = delete;

    // False when the machine has fewer processors or the set could not be changed.
    bool IsValid() const { return m_valid; }

private:
    cpu_set_t m_saved;
    bool m_valid = false;
};
