/*
 * Wraps a mesh in a MorphedMeshInstance that shares the mapper's morph instance, and bakes it at
 * once if asked.
 */
#include "render/morph/MorphedGeometryMapper.h"

#include "render/morph/MorphedMeshInstance.h"

#include <new>

MorphedGeometryMapper::MorphedGeometryMapper(MorphInstance* morphs, bool bake)
    : m_morphs(morphs), m_bake(bake) {}

MorphedGeometryMapper::~MorphedGeometryMapper() = default;

KRIntrusivePointer<MeshGeometry> MorphedGeometryMapper::Map(MeshGeometry* geometry) {
    if (geometry == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<MorphedMeshInstance> morphed(
        new (std::nothrow) MorphedMeshInstance(geometry, m_morphs.Get()));
    // When memory runs out nothing is baked and the result is null, as for a null mesh.
    if (morphed != nullptr && m_bake) {
        morphed->Bake();
    }
    return KRIntrusivePointer<MeshGeometry>(morphed.Get());
}
