#pragma once

#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/EntityComponents.h"
#include "world/NullWorldServices.h"

#include <map>
#include <string>
#include <vector>

// Records what an entity asks of its physics; answers as configured.
class RecordingPhysicsComponent final : public NullPhysicsComponent {
public:
    void SyncPhysicsFromEntity() override { ++syncsFromEntity; }
    void SetScale(float scale) override { scales.push_back(scale); }
    // Keeps a counted pointer, not a bare address, so a recorded map stays alive for the test even
    // after the code under test lets go of it.
    void ApplyPropertiesByName(KRIntrusivePointer<IKRPropertyContainer> map) override {
        byName.push_back(map);
    }
    void ApplyPropertiesToAll(KRIntrusivePointer<IKRPropertyContainer> map) override {
        toAll.push_back(map);
    }
    bool AnyObjectQuery() override { return anyObject; }
    bool HasObjectOfKind(int32_t kind) const override { return kind == objectKind; }
    // Shortens the move to the point of the hit and reports true; a miss leaves the target as it
    // was. From x 0 to x 10 with a hit at 0.25, the target becomes x 2.5.
    bool ClampMoveByCast(IPhysicsCaster& caster, const Vector3& from, Vector3& to) override {
        float fraction = 1.0f;
        if (!caster.Cast(kCollisionLayerRayWorldOnly, from, to, fraction)) {
            return false;
        }
        to = from + (to - from) * fraction;
        return true;
    }

    int syncsFromEntity = 0;
    std::vector<float> scales;
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> byName;
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> toAll;
    bool anyObject = false;
    // With the default -1, the query answers false for kinds of 0 and above until a test sets one.
    int32_t objectKind = -1;
};

// Hits at a fixed fraction of every segment, and remembers the layer and the segment.
class FractionCaster final : public IPhysicsCaster {
public:
    // A negative fraction turns the caster into one that misses; 0 counts as a hit at the start of
    // the segment.
    explicit FractionCaster(float hitAt) : m_hitAt(hitAt) {}
    bool Cast(int32_t collisionLayer, const Vector3& from, const Vector3& to,
              float& hitFraction) override {
        // Stored before the miss is decided, so a test can check what was asked even when nothing
        // was hit. A later cast overwrites the earlier one.
        layer = collisionLayer;
        castFrom = from;
        castTo = to;
        if (m_hitAt < 0.0f) {
            return false;
        }
        hitFraction = m_hitAt;
        return true;
    }

    int32_t layer = -1;
    Vector3 castFrom;
    Vector3 castTo;

private:
    float m_hitAt;
};

// A model whose nodes are named in a table: each name resolves to its index, whose transform
// is a translation.
class TableModelComponent final : public IModelComponent {
public:
    void AddNode(const char* name, const Vector3& offset) {
        // The index is the size before the offset is appended, so the first node is 0. Adding a
        // name again points it at the new offset, and the old one stays in the list, which keeps
        // the other indices valid.
        m_names[StringToken(name).CStr()] = static_cast<uint32_t>(m_offsets.size());
        m_offsets.push_back(offset);
    }
    bool ResolveNode(const StringToken& name, NodeReference& out) override {
        // A std::string cannot be built from a null pointer, so a token without text is looked up
        // as the empty name.
        auto found = m_names.find(name.CStr() != nullptr ? name.CStr() : "");
        if (found == m_names.end()) {
            return false;
        }
        // Node and bone get the same number, so an animation double must list its bones in the
        // order in which the nodes were added here.
        out.node = found->second;
        out.bone = found->second;
        return true;
    }
    bool GetNodeTransform(const NodeReference& node, Matrix44& out) override {
        if (node.node >= m_offsets.size()) {
            return false;
        }
        out.Translation(m_offsets[node.node].x, m_offsets[node.node].y, m_offsets[node.node].z);
        return true;
    }
    bool GetAttachPoint(const StringToken&, Matrix44&) override { return false; }

private:
    std::map<std::string, uint32_t> m_names;
    std::vector<Vector3> m_offsets;
};

// Bones whose local matrices are a rotation (a quarter turn about y) and the given offset.
class TableAnimationComponent final : public IAnimationComponent {
public:
    explicit TableAnimationComponent(std::vector<Vector3> offsets)
        : m_offsets(std::move(offsets)) {}
    bool GetBoneLocalMatrix(const NodeReference& bone, Matrix44& out) override {
        if (bone.bone >= m_offsets.size()) {
            return false;
        }
        // The rotation comes first, then the offset goes into row 3, where the translation sits.
        // With a real rotation in the matrix, a caller that multiplies in the wrong order gets a
        // visibly different position.
        out.RotationYawPitchRoll(1.5707964f, 0.0f, 0.0f);
        out.At(3, 0) = m_offsets[bone.bone].x;
        out.At(3, 1) = m_offsets[bone.bone].y;
        out.At(3, 2) = m_offsets[bone.bone].z;
        return true;
    }

private:
    std::vector<Vector3> m_offsets;
};

// A behaviour component whose bones answer a fixed world transform and record their asks.
class BonesBehaviorComponent final : public IBehaviorComponent, public IBehaviorBones {
public:
    bool GetFloat(const StringToken&, float&) override { return false; }
    void SetFloat(const StringToken&, float) override {}
    bool GetInt(const StringToken&, int32_t&) override { return false; }
    void SetInt(const StringToken&, int32_t) override {}
    void SetBool(const StringToken&, bool) override {}
    void SendEvent(const StringToken&) override {}
    void GetReferenceTransform(Matrix44& out) override { out.SetIdentity(); }
    bool GetBoneWorldTransform(int32_t bone, Matrix44& out) override {
        askedBone = bone;
        // Lookup by index answers x 100 and lookup by name x 200, so the resulting position alone
        // tells which of the two the caller used.
        out.Translation(100.0f, 0.0f, 0.0f);
        return true;
    }
    bool GetBoneWorldTransformByName(const StringToken& name, Matrix44& out) override {
        askedName = name;
        out.Translation(200.0f, 0.0f, 0.0f);
        return true;
    }

    int32_t askedBone = -1;
    StringToken askedName;
};
