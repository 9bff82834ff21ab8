#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>

class GroomStrokeTracker;
class HotkeyTable;
class IChallengeStateSource;
class IKRPropertyContainer;
class IPlayerInputDevice;
class InputHandler;
class KRMessageManager;
struct StrokeRecord;

// The factories through which the input configuration makes handlers of given classes; a
// factory whose class does not exist yet makes none, and the callers go on without.

// One hotkey handler per table and player.
class HotkeyHandlerFactory {
public:
    virtual ~HotkeyHandlerFactory() = default;
    virtual KRIntrusivePointer<InputHandler> Create(HotkeyTable* table, KRMessageManager* manager,
                                                    IPlayerInputDevice* device);
};

// The exit button's handler, over the challenge table and the service it asks whether a
// challenge runs, both given when the factory is made.
class ExitButtonHandlerFactory {
public:
    // Neither is owned; a null service counts as no challenge.
    ExitButtonHandlerFactory(HotkeyTable* challengeTable,
                             const IChallengeStateSource* challengeService)
        : m_challengeTable(challengeTable), m_challengeService(challengeService) {}
    virtual ~ExitButtonHandlerFactory() = default;
    virtual KRIntrusivePointer<InputHandler> Create(HotkeyTable* table, KRMessageManager* manager,
                                                    IPlayerInputDevice* device);

protected:
    HotkeyTable* m_challengeTable;
    const IChallengeStateSource* m_challengeService;
};

// The brushes' stroke trackers: one per stroke, owned by the caller.
class GroomStrokeTrackerFactory {
public:
    virtual ~GroomStrokeTrackerFactory() = default;
    virtual GroomStrokeTracker* Create(StrokeRecord* stroke, IPlayerInputDevice* device,
                                       IKRPropertyContainer* settings);
};
