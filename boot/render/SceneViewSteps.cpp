/*
 * Gives the camera holder's own camera a usable view from the start: aspect, depth range and a
 * fixed look at the origin.
 */
#include "boot/render/SceneViewSteps.h"

#include "render/morph/RenderModel.h"

CameraHolderStep::CameraHolderStep(RenderSystem* renderSystem, const FrameClock* clock)
    : target(renderSystem), holder(clock, &target) {
    RenderCamera& own = *holder.GetOwnCamera();
    uint32_t width = 0;
    uint32_t height = 0;
    if (renderSystem != nullptr) {
        target.GetBackBufferSize(width, height);
    }
    // Without a render system both sizes stay 0 and the aspect is left alone.
    if (width > 0 && height > 0) {
        own.SetAspect(static_cast<float>(width) / static_cast<float>(height));
    }
    own.SetNearDistance(1.0f);
    own.SetFarDistance(1000.0f);
    own.LookAt({0.0f, 20.0f, -40.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, false);
}
