#pragma once

#include "animation/nodes/NodeMath.h"
#include "animation/nodes/NodeSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace amv::behavior {
class ClassRegistry;
class ClipGenerator;
} // namespace amv::behavior

// Chooses, clip after clip, whichever of its clips brings the animal closest to a target
// position, facing, or both: each clip is scored by where its root motion over its play length
// would leave the animal from where it stands, against staying put. The chosen clip plays to its
// end before the next choice; once staying put scores at least as well as every clip the node
// is done and raises its done event, once an activation.
class KRPickBestGenerator final : public amv::behavior::Generator {
public:
    std::vector<amv::behavior::Generator*> generators;
    int32_t eventWhenDone = -1;
    bool scorePosition = true;
    NodeVec4 targetPosition;
    float maxErrDist = 100.0f;
    float acceptableErrDist = 1.0f;
    bool scoreDirection = false;
    bool useDirectionToTarget = false;
    NodeVec4 targetDirection;
    float maxErrDegrees = 90.0f;
    float acceptableErrDegrees = 10.0f;
    float directionWeight = 0.5f;
    NodeVec4 characterForward{0.0f, 0.0f, 1.0f, 0.0f};
    // Child indices; files hold them as 8-bit values.
    int32_t currentGeneratorIndex = 0;

    // Run-time state.
    int32_t selectedGeneratorIndex = 0;
    float elapsedTime = 0.0f;
    float duration = 0.0f;
    bool done = false;
    bool eventSent = false;

    // Score of an error against its acceptable value and maximum: 1 within the acceptable
    // value, falling to a floor of 0.001 at the maximum and beyond.
    static float Score(float error, float acceptable, float maximum);

    // Chooses a child; true when staying put is as good as any.
    bool Choose(const amv::behavior::Context& context);

    bool Validate(std::string& error) const override;
    void Activate(amv::behavior::Context& context) override;
    void Deactivate(amv::behavior::Context& context) override;
    void Update(amv::behavior::Context& context, float dt) override;
    void HandleEvent(amv::behavior::Context& context, const amv::behavior::Event& event) override;
    void Generate(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override;
    void Children(std::vector<amv::behavior::Node*>& out) const override;
    bool GetCycle(float& period, float& localTime) const override;

private:
    bool PathScoring() const;
    float Combined(float distanceError, float angleError) const;
    void PlacementErrors(const AnimXf& placement, float& distanceError, float& angleError) const;
    amv::behavior::Generator* Playing() const;
    void PlayChild(amv::behavior::Context& context, int32_t index);

    int32_t m_playing = -1; // the child activated for real
};

// The play length of a child clip: its duration (our clips have no crops), 0 without a clip.
float ClipPlayLength(const amv::behavior::ClipGenerator& clip);

void RegisterPickBestGenerator(amv::behavior::ClassRegistry& registry);
