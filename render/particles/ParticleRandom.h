#pragma once

#include <cstdint>

// The one random source of all particle code. Every element draws a fixed number of values in
// a fixed order, and effects were tuned on that sequence, so the state is global, starts at
// the same value every run and is never reseeded by the game.
float RandomUnitFloat();

// For tests: the state the next draw advances.
uint32_t GetParticleRandomState();
void SetParticleRandomState(uint32_t state);
