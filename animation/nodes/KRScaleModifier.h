#pragma once

#include "platform/behavior/graph/Nodes.h"

#include <cstdint>
#include <string>

namespace amv::behavior {
class ClassRegistry;
}

// Sizes an animal: the whole skeleton by `scale`, and on top of it the head and the two ears,
// each a run of bones from its start to its end bone (young animals have larger heads and
// ears). A start index of 0 or less leaves a region out. The behaviour component sets the
// values of the one it wraps round each animal's root.
class KRScaleModifier final : public amv::behavior::Modifier {
public:
    float scale = 1.0f;
    float headScale = 1.0f;
    float earScale = 1.0f;
    int16_t headBoneStartIndex = -1;
    int16_t headBoneEndIndex = -1;
    int16_t leftEarBoneStartIndex = -1;
    int16_t leftEarBoneEndIndex = -1;
    int16_t rightEarBoneStartIndex = -1;
    int16_t rightEarBoneEndIndex = -1;
    // Kept for the data's sake: the node scales whatever it says (its base's `enable` stays
    // true, so the modifier generator never skips it).
    bool enable = true;

    bool Validate(std::string& error) const override;
    void Modify(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override;
};

void RegisterScaleModifier(amv::behavior::ClassRegistry& registry);
