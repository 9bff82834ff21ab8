#include "animation/nodes/KRRagdollNodes.h"

#include "platform/behavior/graph/GraphObject.h"

void RegisterRagdollNodes(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::BoolMember;
    using amv::behavior::EnumMember;
    using amv::behavior::EventMember;
    using amv::behavior::RealListMember;
    using amv::behavior::RealMember;
    using amv::behavior::Shadowing;
    using R = KRRagdollModifier;
    std::vector<amv::behavior::MemberInfo> ragdoll;
    const R defaults;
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
