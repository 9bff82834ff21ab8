#pragma once

#include "render/scene/RenderQueue.h"

#include <vector>

class IRALDevice;

// Set when a frame's skinned objects are cleared away, meant for skinning code that fills the
// skinning pools' shared bone palette and must rebuild it before using it again. Nothing here
// skins through that palette (skinned sections are posed as they are drawn), so nothing reads
// or clears the flag; the queue still sets it so that such code can rely on it.
bool IsSkinPaletteStale();
void SetSkinPaletteStale(bool stale);

// A renderer queue that only gathers the frame's skinned objects: it draws nothing itself.
// It makes the skinning pools when they do not exist yet.
class SkinnedMeshQueue final : public RenderQueue {
public:
    explicit SkinnedMeshQueue(IRALDevice* device);

    void Add(Renderable* renderable, IRenderMaterial* material, const Matrix44* world,
             const RenderCamera* camera, const Vector3& position,
             const ParamBlockSet* overrideBlocks, uint32_t userWord) override;
    void Draw(IRALDevice* /*device*/) override {}
    // Marks the palette stale, then forgets the objects.
    void Clear() override;
    bool IsEmpty() const override { return m_objects.empty(); }
    void DrawOpaque(IRALDevice* /*device*/) override {}
    void DrawAlpha(IRALDevice* /*device*/) override {}
    void Sort() override {}

    const std::vector<Renderable*>& GetObjects() const { return m_objects; }
    IRALDevice* GetDevice() const { return m_device; }

private:
    std::vector<Renderable*> m_objects;
    IRALDevice* m_device;
};
