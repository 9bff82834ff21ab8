#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "render/morph/GeometryMapper.h"
#include "render/morph/MorphInstance.h"

// Replaces each mesh of a model by a morphed copy over one entity's morph instance, baked at
// once when asked (a model that never changes its weights again saves the per-frame work).
class MorphedGeometryMapper final : public GeometryMapper {
public:
    // Keeps a reference to the morph instance.
    MorphedGeometryMapper(MorphInstance* morphs, bool bake);
    ~MorphedGeometryMapper() override;

    // A new morphed geometry over the given one, with one reference; null for null.
    KRIntrusivePointer<MeshGeometry> Map(MeshGeometry* geometry) override;

    MorphInstance* GetMorphInstance() const { return m_morphs.Get(); }
    bool IsBaking() const { return m_bake; }

private:
    KRIntrusivePointer<MorphInstance> m_morphs;
    bool m_bake;
};
