#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>
#include <memory>

class IMaterialSource;
class IRALDevice;
class IRALTexture;
class IRenderMaterial;
class ISceneRenderFactory;
class IScreenQuad;
class ITextureWrapper;

// Draws a blurred texture over the screen with "Materials/blurXY": the magic moment's
// background. Without that material it stays inert.
class PostBlur {
public:
    static constexpr const char* kMaterialName = "Materials/blurXY";

    // The device answers the viewport; the quad belongs to the post blur.
    PostBlur(IRALDevice* device, IMaterialSource* materials, ISceneRenderFactory* factory,
             std::unique_ptr<IScreenQuad> quad, float u, float v);
    ~PostBlur();
    PostBlur(const PostBlur&) = delete;
    PostBlur& operator=(const PostBlur&) = delete;

    bool Load(IMaterialSource* materials);
    // The quad covers the viewport (640 x 480 until the device says otherwise).
    void SetupQuad();
    // Binds the texture to "SourceTexture"; the next Draw sets "UVOffset" again.
    bool SetSource(IRALTexture* texture);
    void SetBlurStrength(float strength);
    bool Draw(IRALDevice* device);
    void Unload();

    bool IsLoaded() const { return static_cast<bool>(m_material); }
    bool IsOffsetDirty() const { return m_offsetDirty; }

private:
    float m_u;
    float m_v;
    bool m_offsetDirty = true;
    KRIntrusivePointer<IRenderMaterial> m_material;
    int32_t m_sourceSlot = -1;
    int32_t m_offsetParam = -1;
    int32_t m_strengthParam = -1;
    KRIntrusivePointer<ITextureWrapper> m_wrapper;
    std::unique_ptr<IScreenQuad> m_quad;
    IRALDevice* m_device;
};
