#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "input/handlers/RolloverResponses.h"
#include "input/pointer/PointerInteractionTarget.h"

#include <cstdint>

class BuildableDescriptionList;
class ButtonSwitchGroup;
class ControllerButtonMap;
class FrameClock;
class IBuildWorld;
class ICameraProvider;
class IInteractionDispatch;
class IKRPropertyContainer;
class IPlayerInputDevice;
class IRumbleService;
class ISoundSystem;
class KRMessageManager;
class ParticleSystemCache;
class PointerHitScanner;

// The first entity under the player's pointer that passes every test.
class PointerEntityPicker final : public IEntityPicker {
public:
    explicit PointerEntityPicker(const PointerHitScanner* scanner) : m_scanner(scanner) {}
    bool Pick(const EntityTestList& tests, HitRecord& out) override;

private:
    const PointerHitScanner* m_scanner;
};

// Asks for the picked spawned entity to be removed (the droppings vacuum).
class RemoveSpawnedEntityOperator final : public ResponseOperator {
public:
    explicit RemoveSpawnedEntityOperator(KRMessageManager* messages) : m_messages(messages) {}
    void Respond(const HitRecord& pick) override;

private:
    KRMessageManager* m_messages;
};

// The shared services the tools' rollover pieces are made over. None is owned.
struct ToolGraphServices {
    const ControllerButtonMap* buttons = nullptr;
    const FrameClock* clock = nullptr;
    KRMessageManager* messages = nullptr;
    ISoundSystem* sound = nullptr;
    IRumbleService* rumble = nullptr;
    ParticleSystemCache* particles = nullptr;
    // Which build slots can take what: the build slot tests' world and buildables.
    IBuildWorld* buildWorld = nullptr;
    BuildableDescriptionList* buildables = nullptr;
    ICameraProvider* cameras = nullptr;
    IInteractionDispatch* interactions = nullptr;
};

// Assembles the tools' rollover groups: a button switch whose pressed list holds one rollover
// handler with the tests and operators of the tool's kind, so that it works only while the
// button is held. Every operation returns a new group (count 0); the builder keeps nothing.
class ToolGraphBuilder {
public:
    explicit ToolGraphBuilder(const ToolGraphServices& services) : m_services(services) {}

    // The tests are the caller's and outlive the group.
    ButtonSwitchGroup* Push(IEntityPicker* picker, IKRPropertyContainer* settings,
                            IPlayerInputDevice* device, int32_t button,
                            const EntityTestList& tests);
    ButtonSwitchGroup* MessageAndSound(IEntityPicker* picker, IKRPropertyContainer* settings,
                                       IPlayerInputDevice* device, int32_t button);
    ButtonSwitchGroup* BuildSlot(IEntityPicker* picker, IKRPropertyContainer* settings,
                                 IPlayerInputDevice* device, int32_t button, int32_t player);
    ButtonSwitchGroup* BuildSlotWithSound(IEntityPicker* picker, IKRPropertyContainer* settings,
                                          IPlayerInputDevice* device, int32_t button,
                                          int32_t player);
    ButtonSwitchGroup* Droppings(IEntityPicker* picker, IKRPropertyContainer* settings,
                                 IPlayerInputDevice* device, int32_t button, int32_t player);
    ButtonSwitchGroup* Performance(IEntityPicker* picker, IKRPropertyContainer* settings,
                                   IPlayerInputDevice* device, int32_t button, int32_t player);

private:
    ButtonSwitchGroup* Group(RolloverResponseHandler* handler, IPlayerInputDevice* device,
                             int32_t button) const;
    RolloverResponseHandler* Handler(IEntityPicker* picker, IKRPropertyContainer* settings,
                                     IPlayerInputDevice* device, bool ownsTests) const;
    RolloverResponseHandler* BuildSlotHandler(IEntityPicker* picker, IKRPropertyContainer* settings,
                                              IPlayerInputDevice* device, int32_t player) const;

    ToolGraphServices m_services;
};
