#pragma once

#include "world/HeadlookInfo.h"

// An animal's current-by-type table, the one its "PerceptionInfoContainer" holds: slot n
// points at the record chosen for perception type n. The attention controller, the senses and
// the movement read and write the same slots.
using PerceptionSlotTable = PerceptionInfoContainer;
