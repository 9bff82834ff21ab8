#include "core/util/RandomSequence.h"

namespace RandomSequence {
namespace {

uint32_t g_state = 1;

int32_t g_queued[kMaxQueuedDraws] = {};
int32_t g_queueHead = 0;
int32_t g_queueCount = 0;

} // namespace

int32_t Next() {
    if (g_queueCount > 0) {
        const int32_t value = g_queued[g_queueHead];
        g_queueHead = (g_queueHead + 1) % kMaxQueuedDraws;
        --g_queueCount;
        return value;
    }
    g_state = g_state * 1103515245u + 12345u;
    return static_cast<int32_t>((g_state >> 16) & 0x7FFFu);
}

void Seed(uint32_t seed) {
    g_state = seed;
}

bool QueueDraw(int32_t value) {
    if (g_queueCount == kMaxQueuedDraws) {
        return false;
    }
    if (value < 0) {
        value = 0;
    } else if (value > kMaxValue) {
        value = kMaxValue;
    }
    g_queued[(g_queueHead + g_queueCount) % kMaxQueuedDraws] = value;
    ++g_queueCount;
    return true;
}

int32_t ClearQueuedDraws() {
    const int32_t dropped = g_queueCount;
    g_queueHead = 0;
    g_queueCount = 0;
    return dropped;
}

} // namespace RandomSequence
