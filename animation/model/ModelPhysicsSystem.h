#pragma once

#include "core/strings/StringToken.h"
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/physics/Body.h"
#include "platform/physics/Constraint.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

class SceneAttributeTable;

// The bodies and joints of a model's first physics system with their gameplay properties and
// local frames, and the model's first ragdoll. The bodies are templates shared by every entity
// of the model: components clone them (the clones share the frames) and never put them in a
// world.
class ModelPhysicsSystem {
public:
    // Reads the first physics system of the file's first physics data and the file's first
    // ragdoll; a system or ragdoll that does not read is reported in `errors` and left out.
    // The file must outlive the system.
    ModelPhysicsSystem(const amv::asset::AssetFile& file, const SceneAttributeTable& attributes,
                       std::vector<std::string>* errors);
    // No bodies, joints or ragdoll; extents and volume 0.
    ModelPhysicsSystem() = default;
    ~ModelPhysicsSystem();

    amv::physics::Body* FindBody(const StringToken& name) const;
    amv::physics::Body* GetBody(int32_t index) const;
    int32_t GetBodyCount() const { return static_cast<int32_t>(m_bodies.size()); }
    // Every body carrying the property key goes to the front of the queue; true when any did.
    bool CollectBodiesWithProperty(int32_t key, std::deque<amv::physics::Body*>& out) const;
    // Every body whose whole filter info word is `info`, under its index; true when any was.
    bool CollectBodiesByFilterInfo(std::map<int32_t, amv::physics::Body*>& out,
                                   uint32_t info) const;
    int32_t GetConstraintCount() const { return static_cast<int32_t>(m_constraints.size()); }
    amv::physics::Constraint* GetConstraint(int32_t index) const;
    // Null when the file holds none.
    amv::anim::Ragdoll* GetRagdoll() const { return m_ragdoll.Get(); }
    const amv::asset::Object* GetPhysicsData() const { return m_physicsData; }

    // Σ ex·ey·ez of the bodies' shape boxes.
    float GetTotalVolume() const { return m_volume; }
    // Per axis, the largest half extent of any body's shape box.
    const float* GetHalfExtents() const { return m_halfExtents; }

private:
    void ComputeExtents();

    amv::physics::PhysRef<amv::anim::Ragdoll> m_ragdoll;
    std::vector<amv::physics::PhysRef<amv::physics::Body>> m_bodies;
    std::vector<amv::physics::PhysRef<amv::physics::Constraint>> m_constraints;
    const amv::asset::Object* m_physicsData = nullptr;
    float m_halfExtents[3] = {0.0f, 0.0f, 0.0f};
    float m_volume = 0.0f;
};

// The bodies and joints of one physics system object, in order; false, with `error`, for a
// body or joint that does not read (a shape that does not fit, a value the kit refuses).
bool ReadPhysicsSystem(const amv::asset::AssetFile& file, const amv::asset::Object& system,
                       std::vector<amv::physics::PhysRef<amv::physics::Body>>& bodies,
                       std::vector<amv::physics::PhysRef<amv::physics::Constraint>>& constraints,
                       std::string& error);

// Gives each body the frames of its record (LocalFrameSet). A body of more frames than a climb
// can take goes without them; a frame whose parent is not an earlier frame, or whose position
// is not finite, leaves every body of the system without frames. Each is one line in `errors`.
void GiveLocalFrames(const amv::asset::Object& system,
                     const std::vector<amv::physics::PhysRef<amv::physics::Body>>& bodies,
                     std::vector<std::string>* errors);

// Gives each body the gameplay properties of the scene node of its name; a key the body
// already carries stays. Nothing when none of the tested collectors holds records.
void ApplySceneAttributes(const SceneAttributeTable& attributes,
                          const std::vector<amv::physics::PhysRef<amv::physics::Body>>& bodies);
