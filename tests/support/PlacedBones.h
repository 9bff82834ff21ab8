/*
 * Stands in for an animated body in tests: by-name bone lookups are answered from a map the test
 * fills, while property reads fail and property writes and events are dropped.
 */
#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/strings/StringToken.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/EntityComponents.h"

#include <map>
#include <string>

// A behaviour component whose bones stand where the test puts them, by name; a bone it was not
// given is not found.
class PlacedBones final : public IBehaviorComponent, public IBehaviorBones {
public:
    bool GetFloat(const StringToken&, float&) override { return false; }
    void SetFloat(const StringToken&, float) override {}
    bool GetInt(const StringToken&, int32_t&) override { return false; }
    void SetInt(const StringToken&, int32_t) override {}
    void SetBool(const StringToken&, bool) override {}
    void SendEvent(const StringToken&) override {}
    void GetReferenceTransform(Matrix44& out) override { out.SetIdentity(); }
    // Fails even for a bone held in the map, which knows names and no indices.
    bool GetBoneWorldTransform(int32_t, Matrix44&) override { return false; }
    bool GetBoneWorldTransformByName(const StringToken& name, Matrix44& out) override {
        const auto it = at.find(name.CStr());
        if (it == at.end()) {
            return false;
        }
        // Clears whatever the caller's matrix held, so a found bone carries its position and no
        // rotation; a miss returns earlier and leaves the matrix untouched.
        out.SetIdentity();
        out.Translation(it->second.x, it->second.y, it->second.z);
        return true;
    }
    // Read afresh at each lookup, so a test may move bones between calls; keys must match the
    // token's text exactly.
    std::map<std::string, Vector3> at;
};
