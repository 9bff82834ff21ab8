/*
 * Small adapters that read their provider, or ask the render system, afresh on each call and hand
 * the result on.
 */
#include "world/FeedAdapters.h"

#include "core/math/Vector3.h"
#include "render/system/RenderSystem.h"

void TokenPairCall::Run(int32_t argument) {
    if (m_target == nullptr) {
        return;
    }
    // Only the second token changes per run; the first keeps the name given at construction.
    m_tokens[1] = m_provider != nullptr ? m_provider->GetCurrentValue() : StringToken();
    m_target->Call(m_tokens, argument);
}

void ProvidedListFill::Run(std::vector<StringToken>& out) {
    // Cleared before the check, so old entries do not survive a missing converter or provider.
    out.clear();
    if (m_converter != nullptr && m_provider != nullptr) {
        m_converter->ListFor(m_provider->GetCurrentValue(), out);
    }
}

void ScreenProjector::ProjectToScreenUV(const Vector3& point, float (&uv)[2]) {
    uv[0] = 0.0f;
    uv[1] = 0.0f;
    if (m_renderSystem != nullptr) {
        m_renderSystem->ProjectToScreenUV(point, uv[0], uv[1]);
    }
}
