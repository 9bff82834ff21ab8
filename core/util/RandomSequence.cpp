/*
 * Answers draws from an installed source or else by advancing one shared state.
 */
#include "core/util/RandomSequence.h"

namespace RandomSequence {
namespace {

uint32_t g_state = 1;
IDrawSource* g_source = nullptr;

} // namespace

int32_t Next() {
    int32_t value = 0;
    if (g_source != nullptr && g_source->NextDraw(value)) {
        return value < 0 ? 0 : (value > kMaxValue ? kMaxValue : value);
    }
    // Unsigned wrap-around supplies the modulus. From state 1 the new state is 1103527590, so the
    // draw is 16838.
    g_state = g_state * 1103515245u + 12345u;
    return static_cast<int32_t>((g_state >> 16) & 0x7FFFu);
}

void Seed(uint32_t seed) {
    g_state = seed;
}

void SetDrawSource(IDrawSource* source) {
    g_source = source;
}

IDrawSource* GetDrawSource() {
    return g_source;
}

} // namespace RandomSequence
