#pragma once

#include "core/util/IRandomGenerator.h"

// The random source the entity code is handed: any of the process's generators, which all draw
// from the one sequence (0 to 32767).
using RandomSource = IRandomGenerator;
