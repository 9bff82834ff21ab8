#pragma once

#include <array>

namespace amv::behavior {
class ClassRegistry;
}

// The game's own graph classes, so that graphs holding them load. Registering twice is
// harmless.
void RegisterGameNodeClasses(amv::behavior::ClassRegistry& registry);

// The game's own classes whose work is not built yet: each loads, copies and passes its input
// through (a modifier leaves the output).
inline constexpr std::array<const char*, 8> kGameNodeStandIns = {
    "KRRagdollSpeedTrigger",        "KRJumpModifier",
    "KRSpeedMatchingModifier",      "KRAlignSurfaceModifier",
    "KRExtractRagdollPoseModifier", "KRRagdollModifier",
    "KRHeadlookModifierTwo",        "KRHeadlookModifier"};
