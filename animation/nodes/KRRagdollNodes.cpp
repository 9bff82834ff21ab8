/*
 * Three modifiers push a ragdoll toward the animated pose, read its pose back, and raise an event
 * once its root body has slowed down. They look up the controls anew on each call through
 * FindRagdollControls, which takes an interface that answers by itself or wraps the game's
 * controller in a short-lived adapter. In the speed trigger, Update keeps the clocks and decides
 * on the event while Modify measures, so each decision rests on the average the last Modify left.
 */
#include "animation/nodes/KRRagdollNodes.h"

#include "animation/character/KRRagdollController.h"
#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/graph/GraphObject.h"

#include <algorithm>
#include <optional>

namespace {

// The game's ragdoll controller under the nodes' interface.
class ControllerControls final : public IRagdollNodeControls {
public:
    explicit ControllerControls(KRRagdollController& controller) : m_controller(controller) {}

    bool HasRagdoll() const override { return m_controller.GetRagdoll() != nullptr; }
    void RequestPowered(bool requested) override { m_controller.RequestPowered(requested); }
    void RequestRigid(bool requested) override { m_controller.RequestRigid(requested); }
    void setPoweredControls(const std::vector<AnimXf>& pose, const std::array<float, 8>& record,
                            const std::vector<float>& weights) override {
        m_controller.setPoweredControls(pose, record, weights);
    }
    void setRigidBodyControls(const std::vector<AnimXf>& pose,
                              const amv::anim::DriveControl& record,
                              const std::vector<float>& weights) override {
        m_controller.setRigidBodyControls(pose, record, weights);
    }
    void setAllMotionTypes(int32_t motionType) override {
        m_controller.setAllMotionTypes(motionType);
    }
    void setMotionTypes(const std::vector<int32_t>& motionTypes) override {
        m_controller.setMotionTypes(motionTypes);
    }
    const std::vector<AnimXf>& getRagdollPoseLocal(const std::vector<AnimXf>& pose) override {
        return m_controller.getRagdollPoseLocal(pose);
    }
    void computeWorldFromModel(AnimXf& out) const override {
        m_controller.computeWorldFromModel(out);
    }
    AnimVec3 RootBodyPosition() const override {
        const amv::anim::Ragdoll* ragdoll = m_controller.GetRagdoll();
        // HasRagdoll only tells that a ragdoll exists, so one without bodies gets past the lookup
        // and has to be caught before GetBody(0).
        if (ragdoll == nullptr || ragdoll->BodyCount() == 0) {
            return {};
        }
        const amv::physics::Vec3 p = ragdoll->GetBody(0)->GetPosition();
        return {p.x, p.y, p.z};
    }

private:
    KRRagdollController& m_controller;
};

// The character's ragdoll controls when it has a ragdoll to drive, else null. `adapter` holds
// the game controller's adapter for as long as the answer is used.
IRagdollNodeControls* FindRagdollControls(const amv::behavior::Context& context,
                                          std::optional<ControllerControls>& adapter) {
    if (context.character == nullptr) {
        return nullptr;
    }
    amv::behavior::IRagdollInterface* ragdoll = context.character->GetRagdollInterface();
    // An interface that answers by itself wins; the controller is tried only when this cast fails.
    // A null interface gives null from both casts.
    IRagdollNodeControls* controls = dynamic_cast<IRagdollNodeControls*>(ragdoll);
    if (controls == nullptr) {
        if (auto* controller = dynamic_cast<KRRagdollController*>(ragdoll)) {
            controls = &adapter.emplace(*controller);
        }
    }
    return controls != nullptr && controls->HasRagdoll() ? controls : nullptr;
}

// Counts the bones of the setup's ragdoll skeleton, not the bodies of the live ragdoll. When it is
// 0, the weight and motion type lists sized by it are empty.
size_t RagdollBoneCount(const amv::behavior::Context& context) {
    const amv::behavior::CharacterSetup* setup =
        context.character != nullptr ? context.character->GetSetup() : nullptr;
    return setup != nullptr && setup->ragdollSkeleton != nullptr
               ? setup->ragdollSkeleton->bones.size()
               : 0;
}

// One weight per ragdoll bone: the list's own, 0 beyond it, and 1 for all when it is empty.
void BoneWeights(const std::vector<float>& listed, size_t bones, std::vector<float>& out) {
    // The fill value settles the bones the list does not reach. With 4 bones, {1, 0.5} gives {1,
    // 0.5, 0, 0}, an empty list gives {1, 1, 1, 1}, and a list of 6 is cut to its first 4.
    out.assign(bones, listed.empty() ? 1.0f : 0.0f);
    std::copy_n(listed.begin(), std::min(listed.size(), bones), out.begin());
}

// Leaves bones without weight as they were, so calls for two lists add up. It reads the lists as
// the node holds them, not as BoneWeights fills them: an empty list marks no bone here.
void MarkDynamic(const std::vector<float>& weights, std::vector<int32_t>& types) {
    for (size_t b = 0; b < weights.size() && b < types.size(); ++b) {
        if (weights[b] > 0.0f) {
            types[b] = kRagdollMotionDynamic;
        }
    }
}

} // namespace

void KRRagdollModifier::Modify(amv::behavior::Context& context,
                               amv::behavior::GeneratorOutput& out) {
    std::optional<ControllerControls> adapter;
    IRagdollNodeControls* controls = FindRagdollControls(context, adapter);
    if (controls == nullptr) {
        return;
    }
    const size_t bones = RagdollBoneCount(context);
    // Both requests go out on each call, false as well as true, so the controller also hears of a
    // drive being switched off.
    controls->RequestPowered(enablePoweredController);
    controls->RequestRigid(enableRigidBodyController);
    std::vector<float> weights;
    if (enablePoweredController) {
        BoneWeights(poweredBoneWeights, bones, weights);
        // The motor takes the five values files set; the rest stay zero.
        std::array<float, 8> record{};
        std::copy_n(poweredControlData.begin(), 5, record.begin());
        controls->setPoweredControls(out.Pose(), record, weights);
    }
    if (enableRigidBodyController) {
        BoneWeights(rigidBodyBoneWeights, bones, weights);
        controls->setRigidBodyControls(out.Pose(), rigidBodyControlData, weights);
    }
    // Takes precedence over the weights: returning here keeps the per-bone types from replacing
    // the one type set for all bodies.
    if (setCharacterToDynamic) {
        controls->setAllMotionTypes(kRagdollMotionDynamic);
        return;
    }
    // With the rigid body drive on, bones start keyframed and those with weight are freed; without
    // it they all start dynamic and the marking below changes nothing. With 4 bones, both drives
    // on, powered weights {0, 1} and no rigid body weights, the types are {6, 1, 6, 6}.
    std::vector<int32_t> types(bones, enableRigidBodyController ? kRagdollMotionKeyframed
                                                                : kRagdollMotionDynamic);
    if (enablePoweredController) {
        MarkDynamic(poweredBoneWeights, types);
    }
    if (enableRigidBodyController) {
        MarkDynamic(rigidBodyBoneWeights, types);
    }
    controls->setMotionTypes(types);
}

// Replaces the local pose first, then treats the world transform by mode: the default leaves it as
// it came in, the others have the controller compute it or take it from the context.
void KRExtractRagdollPoseModifier::Modify(amv::behavior::Context& context,
                                          amv::behavior::GeneratorOutput& out) {
    if (!out.IsValid(amv::behavior::Track::Pose) || out.Pose().empty()) {
        return;
    }
    std::optional<ControllerControls> adapter;
    IRagdollNodeControls* controls = FindRagdollControls(context, adapter);
    if (controls == nullptr) {
        return;
    }
    const std::vector<AnimXf>& ragdollPose = controls->getRagdollPoseLocal(out.Pose());
    // The shorter pose sets the count, so bones past the end of the ragdoll's pose keep their
    // animated values.
    std::copy_n(ragdollPose.begin(), std::min(ragdollPose.size(), out.Pose().size()),
                out.Pose().begin());
    out.SetValid(amv::behavior::Track::Pose);
    if (computeWorldFromModelMode == WORLD_FROM_MODEL_MODE_COMPUTE) {
        BeginRootEdit(context, out);
        controls->computeWorldFromModel(out.WorldFromModel());
        EndRootEdit(context, out);
    } else if (computeWorldFromModelMode == WORLD_FROM_MODEL_MODE_USE_INPUT) {
        out.WorldFromModel() = NodeWorldFromModel(context);
        out.SetValid(amv::behavior::Track::WorldFromModel);
        EndRootEdit(context, out);
    }
}

void KRRagdollSpeedTrigger::Activate(amv::behavior::Context&) {
    elapsedTimeSinceActivation = 0.0f;
    elapsedTimeSinceEventSent = 0.0f;
    oldPosition = NodeVec4{};
    eventSent = false;
    // Starts far above the default threshold of 0.1, so the ragdoll must be measured as slow for a
    // while first. At speed 0 the average drops below 0.1 on the 14th measurement, as 5 * 0.75^14
    // is about 0.089.
    avgSpeed = 5.0f;
    firstFrame = true;
}

void KRRagdollSpeedTrigger::Update(amv::behavior::Context& context, float dt) {
    std::optional<ControllerControls> adapter;
    if (FindRagdollControls(context, adapter) == nullptr) {
        return; // nothing measured, nothing to say
    }
    // The floor of 5 ms keeps the division in Modify away from tiny steps. The clocks use the same
    // raised value, so they run ahead of real time on shorter frames.
    timestep = std::max(dt, 0.005f);
    elapsedTimeSinceActivation += timestep;
    if (eventSent) {
        elapsedTimeSinceEventSent += timestep;
    }
    // Can hold only until the first event of an activation. After that the repeat takes over,
    // which goes by time alone and does not look at the speed again.
    const bool cameToRest =
        minTime < elapsedTimeSinceActivation && minSpeedThreshold > avgSpeed && !eventSent;
    const bool repeat = eventSent && elapsedTimeSinceEventSent > 1.0f;
    // With an event id of -1 nothing is raised, and as eventSent then stays false, no repeat
    // starts either.
    if ((cameToRest || repeat) && eventWhenUnderMinThreshold != -1) {
        context.Raise(amv::behavior::Event{eventWhenUnderMinThreshold, nullptr});
        elapsedTimeSinceEventSent = 0.0f;
        eventSent = true;
    }
}

// Derives the speed from how far the root body moved since the last call, over the time step
// Update stored, so Update has to run first. The output is not touched.
void KRRagdollSpeedTrigger::Modify(amv::behavior::Context& context,
                                   amv::behavior::GeneratorOutput&) {
    std::optional<ControllerControls> adapter;
    IRagdollNodeControls* controls = FindRagdollControls(context, adapter);
    if (controls == nullptr) {
        return;
    }
    const AnimVec3 p = controls->RootBodyPosition();
    // After Activate, oldPosition is no place the body has been, so the first call only stores the
    // position and leaves the average alone.
    if (firstFrame) {
        firstFrame = false;
    } else {
        const float speed = VLength(VSub(p, oldPosition.Xyz())) / std::max(timestep, 0.005f);
        // A quarter of the new speed enters the average: from 5, a measured speed of 1 gives 0.25
        // + 3.75 = 4. A single still frame in fast motion therefore does not pass for rest.
        avgSpeed = 0.25f * speed + 0.75f * avgSpeed;
    }
    oldPosition = NodeVec4::From(p, oldPosition.w);
}

void RegisterRagdollNodes(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::BoolMember;
    using amv::behavior::EnumMember;
    using amv::behavior::EventMember;
    using amv::behavior::RealListMember;
    using amv::behavior::RealMember;
    using amv::behavior::Shadowing;
    using R = KRRagdollModifier;
    std::vector<amv::behavior::MemberInfo> ragdoll;
    // A default-built node supplies the defaults of both records, so they follow the header by
    // themselves. The single members below repeat theirs as literals, which have to be kept equal
    // to the header's.
    const R defaults;
    // Names only the first five of the eight floats, the same five that Modify copies.
    amv::behavior::AddRecordMembers(ragdoll, "poweredControlData", &R::poweredControlData,
                                    std::array<const char*, 5>{"maxForce", "tau", "damping",
                                                               "proportionalRecoveryVelocity",
                                                               "constantRecoveryVelocity"},
                                    defaults.poweredControlData);
    amv::behavior::AddRecordMembers(
        ragdoll, "rigidBodyControlData", &R::rigidBodyControlData,
        std::array<const char*, 12>{"hierarchyGain", "velocityDamping", "accelerationGain",
                                    "velocityGain", "positionGain", "positionMaxLinearVelocity",
                                    "positionMaxAngularVelocity", "snapGain",
                                    "snapMaxLinearVelocity", "snapMaxAngularVelocity",
                                    "snapMaxLinearDistance", "snapMaxAngularDistance"},
        defaults.rigidBodyControlData);
    // Each entry is copied by the loop because elements of an initializer list are const; the copy
    // can then be moved into the table.
    for (auto member :
         {RealListMember("poweredBoneWeights", &R::poweredBoneWeights),
          RealListMember("rigidBodyBoneWeights", &R::rigidBodyBoneWeights),
          BoolMember("enablePoweredController", &R::enablePoweredController, false),
          BoolMember("enableRigidBodyController", &R::enableRigidBodyController, true),
          BoolMember("setCharacterToDynamic", &R::setCharacterToDynamic, false)}) {
        ragdoll.push_back(std::move(member));
    }
    registry.Register(
        "KRRagdollModifier", "Modifier",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRRagdollModifier>());
        },
        std::move(ragdoll));

    using X = KRExtractRagdollPoseModifier;
    registry.Register(
        "KRExtractRagdollPoseModifier", "Modifier",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRExtractRagdollPoseModifier>());
        },
        {EnumMember("computeWorldFromModelMode", &X::computeWorldFromModelMode,
                    int8_t{X::WORLD_FROM_MODEL_MODE_USE_INOUT}, "ComputeRagdollWorldFromModelMode",
                    {{"WORLD_FROM_MODEL_MODE_USE_INOUT", X::WORLD_FROM_MODEL_MODE_USE_INOUT},
                     {"WORLD_FROM_MODEL_MODE_COMPUTE", X::WORLD_FROM_MODEL_MODE_COMPUTE},
                     {"WORLD_FROM_MODEL_MODE_USE_INPUT", X::WORLD_FROM_MODEL_MODE_USE_INPUT}})});

    using S = KRRagdollSpeedTrigger;
    registry.Register("KRRagdollSpeedTrigger", "Modifier",
                      [] {
                          return std::unique_ptr<amv::behavior::GraphObject>(
                              std::make_unique<KRRagdollSpeedTrigger>());
                      },
                      {RealMember("minSpeedThreshold", &S::minSpeedThreshold, 0.1f),
                       EventMember("eventWhenUnderMinThreshold", &S::eventWhenUnderMinThreshold),
                       RealMember("minTime", &S::minTime, 0.5f),
                       Shadowing(BoolMember("enable", &S::enable, true))});
}
