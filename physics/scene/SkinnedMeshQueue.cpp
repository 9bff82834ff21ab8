/*
 * Gathers renderables in a list, using nothing else passed to Add and skipping null. A single flag
 * is shared by every queue: clearing any of them raises it, and it stays raised until a caller
 * sets it to false.
 */
#include "physics/scene/SkinnedMeshQueue.h"

#include "physics/PhysicsPoolSet.h"

namespace {

bool g_skinPaletteStale = false;

} // namespace

bool IsSkinPaletteStale() {
    return g_skinPaletteStale;
}

void SetSkinPaletteStale(bool stale) {
    g_skinPaletteStale = stale;
}

SkinnedMeshQueue::SkinnedMeshQueue(IRALDevice* device)
    : RenderQueue(nullptr, nullptr, nullptr), m_device(device) {
    PhysicsPoolSet::GetOrCreate();
}

void SkinnedMeshQueue::Add(Renderable* renderable, IRenderMaterial* /*material*/,
                           const Matrix44* /*world*/, const RenderCamera* /*camera*/,
                           const Vector3& /*position*/, const ParamBlockSet* /*overrideBlocks*/,
                           uint32_t /*userWord*/) {
    if (renderable != nullptr) {
        m_objects.push_back(renderable);
    }
}

void SkinnedMeshQueue::Clear() {
    // Raised even when the queue is already empty.
    SetSkinPaletteStale(true);
    m_objects.clear();
}
