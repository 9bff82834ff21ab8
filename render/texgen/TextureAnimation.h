#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "render/scene/ITextureResource.h"
#include "render/scene/TextureLoader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class IFrameTimeSource;

// A texture that shows its frames one after another ("krat" files): the total duration is
// shared out evenly, at least 1 ms a frame.
class TextureAnimation final : public ITextureResource {
public:
    // The clock is borrowed; without one the first frame stays.
    TextureAnimation(const UnicodeStringToken& name, uint32_t durationMs, IFrameTimeSource* clock);
    ~TextureAnimation() override;

    void AddFrame(ITextureResource& frame);
    // Advances by every whole frame time since the last switch (the rest is dropped) and
    // answers that frame; null without frames.
    KRIntrusivePointer<ITextureResource> GetCurrentFrame();
    // Binding an animation binds its current frame; null without frames.
    IRALTexture* GetTexture() const override;
    // The frames' sizes together.
    uint32_t GetSize() const override;

    size_t GetFrameCount() const { return m_frames.size(); }
    size_t GetCurrentIndex() const { return m_current; }
    uint32_t GetDuration() const { return m_duration; }
    // 0 without frames.
    uint32_t GetFrameTime() const;

private:
    void Advance() const;

    std::vector<KRIntrusivePointer<ITextureResource>> m_frames;
    IFrameTimeSource* m_clock;
    // Binding is a read of the texture, yet it moves the animation on.
    mutable uint32_t m_lastSwitch;
    mutable size_t m_current = 0;
    uint32_t m_duration;
};

// What the texture loader makes of "krat" files.
class TextureAnimationFactory final : public ITextureAnimationFactory {
public:
    explicit TextureAnimationFactory(IFrameTimeSource* clock) : m_clock(clock) {}
    // The loader hands over the file's "time": the whole animation's duration.
    KRUResource* Create(const UnicodeStringToken& name, uint32_t durationMs) override;
    void AddFrame(KRUResource& animation, ITextureResource& frame) override;

private:
    IFrameTimeSource* m_clock;
};
