#pragma once

#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/GraphObject.h"
#include "platform/behavior/graph/Nodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace amv::anim {
struct Skeleton;
}

// What the game's own nodes share: reading the character, bone-chain queries and member
// tables for four-float members.

// The character's animation skeleton, or null.
const amv::anim::Skeleton* NodeSkeleton(const amv::behavior::Context& context);
// The x scale of bone 0 in the character's pose: the animal's size (1 without a pose).
float NodeCharacterScale(const amv::behavior::Context& context);
// The character's world-from-model; the identity without a character.
AnimXf NodeWorldFromModel(const amv::behavior::Context& context);
// The model-space transform of a bone in a local pose (identity for a bad index).
AnimXf NodeModelTransform(const amv::anim::Skeleton& skeleton, const std::vector<AnimXf>& pose,
                          int32_t bone);

// Bone names compare with ASCII letters in either case.
bool SameBoneName(const std::string& boneName, const char* name);
// The first bone named "Ribcage", else the first named "Chest" (letters in either case); -1.
int32_t findRibcageBone(const amv::anim::Skeleton* skeleton);
// Horizontal distance of the ribcage bone from the model origin in the character's pose.
float ribcageForwardDistance(const amv::behavior::Context& context);
// The ribcage's model transform from the output's pose, else the character's; identity
// without a ribcage. `scale` is the character's scale.
void ribcageModelTransform(const amv::behavior::Context& context,
                           const amv::behavior::GeneratorOutput* output, AnimXf& out, float& scale);
// The unit horizontal model-space direction from the ribcage to a world point; false, with
// (0, 0, 1) and distance 0, when the point is nearer than 0.001.
bool directionToTargetFromRibcage(const amv::behavior::Context& context, const AnimVec3& point,
                                  AnimVec3& direction, float& distance);
// Rotates the chain from `start` to `end` of the output's local pose about the model axis.
void twistBoneChain(const amv::behavior::Context& context, amv::behavior::GeneratorOutput& output,
                    int32_t start, int32_t end, float degrees, const AnimVec3& axis,
                    int32_t component);
// True with the desired direction when it lies in the sector from limit A through the forward
// direction to limit B; else false and the nearer limit.
bool clampToSector(const AnimVec3& desired, const AnimVec3& forward, const AnimVec3& axis,
                   float limitA, float limitB, AnimVec3& out);
// The heading error in degrees to a unit horizontal model-space direction, the long way round
// when the bias asks for it.
float HeadingErrorDegrees(const AnimVec3& direction, float bias);
// The runtime derives the output's world-from-model from its root motion once the graph has
// generated. A node that moves the root first takes the world-from-model the motion so far
// gives, and hands its change back as root motion when done.
void BeginRootEdit(const amv::behavior::Context& context, amv::behavior::GeneratorOutput& output);
// Where the output's root motion so far puts the model, the output left as it is.
AnimXf OutputWorldFromModel(const amv::behavior::Context& context,
                            const amv::behavior::GeneratorOutput& output);
void EndRootEdit(const amv::behavior::Context& context, amv::behavior::GeneratorOutput& output);
// Turns the output's root about up by `radians` around the character's frame.
void RotateOutputRoot(const AnimXf& character, amv::behavior::GeneratorOutput& output,
                      float radians);

// Member tables of four-float members: one number member per component, "<name>.x" to ".w".
template <class C>
void AddVec4Members(std::vector<amv::behavior::MemberInfo>& out, const std::string& name,
                    NodeVec4 C::*member, const NodeVec4& defaults) {
    float NodeVec4::*const parts[4] = {&NodeVec4::x, &NodeVec4::y, &NodeVec4::z, &NodeVec4::w};
    const char* suffix[4] = {".x", ".y", ".z", ".w"};
    for (int i = 0; i < 4; ++i) {
        amv::behavior::MemberInfo info;
        info.name = name + suffix[i];
        info.type = amv::behavior::MemberType::Real;
        info.defaultNumber = defaults.*parts[i];
        float NodeVec4::*part = parts[i];
        info.getNumber = [member, part](const amv::behavior::GraphObject& o) {
            return (static_cast<const C&>(o).*member).*part;
        };
        info.setNumber = [member, part](amv::behavior::GraphObject& o, float v) {
            (static_cast<C&>(o).*member).*part = v;
        };
        out.push_back(std::move(info));
    }
}

// int16 members as graph files store them: a file value beyond the type is refused.
template <class C>
amv::behavior::MemberInfo ShortMember(std::string name, int16_t C::*member, int16_t def) {
    return amv::behavior::Int16Member(std::move(name), member, def);
}

// A generator that plays its first child in its place: the steering nodes, which steer that
// child's blend, build on it. Every child is still one of its children, for the graph's walks
// and copies.
class FirstChildGenerator : public amv::behavior::Generator {
public:
    void Activate(amv::behavior::Context& context) override;
    void Deactivate(amv::behavior::Context& context) override;
    void Update(amv::behavior::Context& context, float dt) override;
    void HandleEvent(amv::behavior::Context& context, const amv::behavior::Event& event) override;
    void Generate(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override;
    void Children(std::vector<amv::behavior::Node*>& out) const override;
    bool GetCycle(float& period, float& localTime) const override;
    void StartAtFraction(float fraction) override;

protected:
    virtual const std::vector<amv::behavior::Generator*>& ChildGenerators() const = 0;

private:
    amv::behavior::Generator* First() const;
};

// Validity of a spine chain's two bone indices (bone 0 counts as unset).
bool ValidateSpineChain(int32_t start, int32_t end, std::string& error);
