#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/input/InputHandler.h"

#include <cstdint>

class FrameClock;
class GestureDetector;
class IInteractionActionBuilder;
class IKRPropertyContainer;
class IPlayerInputDevice;
class InteractionActionRunner;
class SurfaceTypeTable;
class TargetEntityLatch;

// What the player carries on the cursor answers the attack gestures of its settings: each
// gesture that fires runs the carried entity's responses under the "OnCursor" mode.
class HeldEntityResponseHandler final : public InputHandler {
public:
    // Nothing is owned; a null profile recognises no gestures.
    HeldEntityResponseHandler(IPlayerInputDevice* device, GestureDetector* profile,
                              const FrameClock* clock, IKRPropertyContainer* settings,
                              int32_t player, const SurfaceTypeTable* surfaces,
                              TargetEntityLatch* carried);
    // The conditions from the builder instead of the profile's gestures.
    HeldEntityResponseHandler(IInteractionActionBuilder& builder, int32_t player,
                              const SurfaceTypeTable* surfaces, TargetEntityLatch* carried);
    ~HeldEntityResponseHandler() override;

    // The carried entity becomes the target, as the pick-up holds it then.
    void Activate() override;
    void Update() override;

private:
    KRIntrusivePointer<InteractionActionRunner> m_runner;
    TargetEntityLatch* m_carried;
};
