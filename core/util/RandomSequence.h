#pragma once

#include <cstdint>

// The one process-wide random sequence that every random generator draws from, with the
// contract the game's formulas were written against: values 0 to 32767, and seeding restarts
// the whole sequence for every generator at once. Main thread only.
//
// The generator is the linear congruential one of the C standard's sample implementation:
// state = state * 1103515245 + 12345 (mod 2^32), answering bits 16..30 of the new state. It
// starts as if seeded with 1. Simple and well known, so a seeded run reproduces everywhere,
// whatever the C library of the machine.
namespace RandomSequence {

inline constexpr int32_t kMaxValue = 32767;

// The next value, 0 to kMaxValue.
int32_t Next();
// Restarts the sequence; the same seed gives the same values again.
void Seed(uint32_t seed);

// Where draws come from, when not from the sequence: a source installed here answers each
// draw first (its values clamped to 0..kMaxValue) and passes by answering false, after which
// the sequence resumes where it was. Code that must replay known draws installs one; null
// removes it.
class IDrawSource {
public:
    virtual ~IDrawSource() = default;
    virtual bool NextDraw(int32_t& value) = 0;
};
void SetDrawSource(IDrawSource* source);
IDrawSource* GetDrawSource();

} // namespace RandomSequence
