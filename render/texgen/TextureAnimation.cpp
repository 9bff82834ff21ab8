/*
 * Presents a list of textures as a single texture whose content follows the clock. No update call
 * is needed: asking for the current frame or its texture first moves the shared index on by the
 * time elapsed. The factory creates animations on its own borrowed clock, which must outlive them,
 * and appends their frames.
 */
#include "render/texgen/TextureAnimation.h"

#include "core/util/IFrameTimeSource.h"
#include "render/scene/ProceduralTexture.h"

#include <algorithm>

TextureAnimation::TextureAnimation(const UnicodeStringToken& name, uint32_t durationMs,
                                   IFrameTimeSource* clock)
    : ITextureResource(name, kTextureResourceType), m_clock(clock),
      m_lastSwitch(clock != nullptr ? clock->GetMilliseconds() : 0), m_duration(durationMs) {}

TextureAnimation::~TextureAnimation() = default;

void TextureAnimation::AddFrame(ITextureResource& frame) {
    // The total duration stays fixed, so one more frame shortens the time of all the others.
    m_frames.emplace_back(&frame);
}

uint32_t TextureAnimation::GetFrameTime() const {
    if (m_frames.empty()) {
        return 0;
    }
    // A frame of 0 ms would switch for ever.
    return std::max<uint32_t>(1, m_duration / static_cast<uint32_t>(m_frames.size()));
}

void TextureAnimation::Advance() const {
    const uint32_t frameTime = GetFrameTime();
    // A frame time of 0 means there are no frames, so this test also guards the modulo below
    // against a zero divisor.
    if (frameTime == 0 || m_clock == nullptr) {
        return;
    }
    const uint32_t now = m_clock->GetMilliseconds();
    // Differences survive the 32-bit clock wrapping around.
    const uint32_t elapsed = now - m_lastSwitch;
    if (elapsed < frameTime) {
        return;
    }
    const size_t steps = elapsed / frameTime;
    // With 4 frames of 100 ms, index 3 and 250 ms elapsed, 2 steps lead to index 1, and the next
    // switch is due a full 100 ms from now.
    m_current = (m_current + steps % m_frames.size()) % m_frames.size();
    m_lastSwitch = now;
}

KRIntrusivePointer<ITextureResource> TextureAnimation::GetCurrentFrame() {
    Advance();
    return m_frames.empty() ? KRIntrusivePointer<ITextureResource>() : m_frames[m_current];
}

IRALTexture* TextureAnimation::GetTexture() const {
    Advance();
    return m_frames.empty() ? nullptr : m_frames[m_current]->GetTexture();
}

uint32_t TextureAnimation::GetSize() const {
    uint32_t size = 0;
    for (const KRIntrusivePointer<ITextureResource>& frame : m_frames) {
        size += frame->GetSize();
    }
    return size;
}

KRUResource* TextureAnimationFactory::Create(const UnicodeStringToken& name, uint32_t durationMs) {
    return new TextureAnimation(name, durationMs, m_clock);
}

void TextureAnimationFactory::AddFrame(KRUResource& animation, ITextureResource& frame) {
    // A resource of another type is ignored without any report.
    if (auto* target = dynamic_cast<TextureAnimation*>(&animation)) {
        target->AddFrame(frame);
    }
}
