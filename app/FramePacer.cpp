#include "app/FramePacer.h"

#include "core/platform/KRPlatform.h"

#include <cerrno>
#include <ctime>

namespace {

// Sleeps overshoot by a fraction of a millisecond under load; the last one is spun.
constexpr uint64_t kSpinMarginMilliseconds = 1;

void SleepMilliseconds(uint64_t milliseconds) {
    timespec wanted{};
    wanted.tv_sec = static_cast<time_t>(milliseconds / 1000);
    wanted.tv_nsec = static_cast<long>((milliseconds % 1000) * 1000000);
    timespec left{};
    // A signal cuts the sleep short; the rest is slept, since the loop looks at the signal
    // only once per pass anyway.
    while (nanosleep(&wanted, &left) != 0 && errno == EINTR) {
        wanted = left;
    }
}

} // namespace

FramePacer::FramePacer(const KRPlatform& platform, FramePacing pacing)
    : m_platform(platform), m_pacing(pacing) {}

void FramePacer::WaitForFrameEnd(uint64_t frameStart, const bool& capOn) {
    const uint64_t end = frameStart + kFramePeriodMilliseconds;
    if (m_pacing == FramePacing::SleepThenSpin && capOn) {
        const uint64_t now = m_platform.GetMilliseconds();
        if (now + kSpinMarginMilliseconds < end) {
            SleepMilliseconds(end - now - kSpinMarginMilliseconds);
        }
    }
    while (capOn && m_platform.GetMilliseconds() < end) {
    }
}

void FramePacer::Sleep(uint32_t milliseconds) {
    SleepMilliseconds(milliseconds);
}
