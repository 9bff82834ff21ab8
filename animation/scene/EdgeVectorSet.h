#pragma once

#include "core/strings/StringToken.h"
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Transform.h"

#include <cstdint>
#include <vector>

// The climbing edges artists put on scene nodes: nodes with an attribute group
// "EdgeVectorInfo" or "EdgeVectorInfo2", in depth-first order. The scene must outlive the set.
class EdgeVectorSet {
public:
    explicit EdgeVectorSet(const amv::asset::Object* scene);
    virtual ~EdgeVectorSet() = default;

    virtual size_t Count() const { return m_nodes.size(); }
    // -1 when absent.
    virtual int32_t IndexOf(const StringToken& name) const;
    // Appends the first three floats of each four-float vector of the first attribute of
    // "EdgeVectorInfo" (else "EdgeVectorInfo2"); true when there was at least one.
    virtual bool GetEdgePoints(int32_t index, std::vector<amv::anim::Vec3>& out) const;
    virtual bool GetEdgePoints(const StringToken& name, std::vector<amv::anim::Vec3>& out) const;
    // The first float of the first attribute of "FeelerDistance"; false, `out` untouched,
    // when there is none.
    virtual bool GetFeelerDistance(int32_t index, float& out) const;
    virtual bool GetFeelerDistance(const StringToken& name, float& out) const;

    // 1 for a node with "EdgeVectorInfo", 2 for one with only "EdgeVectorInfo2", 0 otherwise.
    int32_t Kind(int32_t index) const;

private:
    const amv::asset::Record* Node(int32_t index) const;

    std::vector<StringToken> m_names;
    std::vector<const amv::asset::Record*> m_nodes;
};

int32_t EdgeVectorKind(const EdgeVectorSet& set, int32_t index);
// Whether any node of the scene is annotated.
bool HasEdgeVectors(const amv::asset::Object* scene);
