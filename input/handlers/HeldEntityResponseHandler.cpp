/*
 * Points an action runner at the entity the player carries and drives it from the handler calls.
 * The latch is read only on activation; updates go straight to the runner, so a later change of
 * the latch is picked up at the next activation. The two constructors differ only in where the
 * runner's conditions come from.
 */
#include "input/handlers/HeldEntityResponseHandler.h"

#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "input/TargetEntityLatch.h"
#include "input/handlers/Gestures.h"
#include "input/helpers/InteractableTest.h"

namespace {

const StringToken kOnCursorMode("OnCursor");

} // namespace

HeldEntityResponseHandler::HeldEntityResponseHandler(IPlayerInputDevice* device,
                                                     GestureDetector* profile,
                                                     const FrameClock* clock,
                                                     IKRPropertyContainer* settings, int32_t player,
                                                     const SurfaceTypeTable* surfaces,
                                                     TargetEntityLatch* carried)
    : m_carried(carried) {
    // This builder lives only until the constructor returns, so the runner has to take what it
    // needs while it is being built.
    AttackGestureBuilder gestures(profile, device, clock, settings);
    m_runner = KRIntrusivePointer<InteractionActionRunner>(
        new InteractionActionRunner(gestures, kOnCursorMode, player, surfaces));
}

HeldEntityResponseHandler::HeldEntityResponseHandler(IInteractionActionBuilder& builder,
                                                     int32_t player,
                                                     const SurfaceTypeTable* surfaces,
                                                     TargetEntityLatch* carried)
    : m_runner(new InteractionActionRunner(builder, kOnCursorMode, player, surfaces)),
      m_carried(carried) {}

HeldEntityResponseHandler::~HeldEntityResponseHandler() = default;

void HeldEntityResponseHandler::Activate() {
    // A released latch still remembers its last entity for a while; that is not carried.
    const bool carrying = m_carried != nullptr && !m_carried->IsReleased();
    // The target is set before the runner is activated. With no latch, or a released one, an empty
    // handle replaces the target of an earlier activation.
    m_runner->SetTarget(carrying ? m_carried->GetTarget() : EntityHandle());
    m_runner->Activate();
}

void HeldEntityResponseHandler::Update() {
    m_runner->Update();
}
