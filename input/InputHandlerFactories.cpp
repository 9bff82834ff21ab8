/*
 * Makes handlers for hotkey tables, each a new object returned in a counted pointer that the
 * caller holds from the start.
 */
#include "input/InputHandlerFactories.h"

#include "input/handlers/HotkeyHandlers.h"
#include "properties/input/InputHandler.h"

KRIntrusivePointer<InputHandler> HotkeyHandlerFactory::Create(HotkeyTable* table,
                                                              KRMessageManager* manager,
                                                              IPlayerInputDevice* device) {
    return KRIntrusivePointer<InputHandler>(new HotkeyHandler(table, manager, device));
}

KRIntrusivePointer<InputHandler> ExitButtonHandlerFactory::Create(HotkeyTable* table,
                                                                  KRMessageManager* manager,
                                                                  IPlayerInputDevice* device) {
    // Besides the caller's table, the handler gets the factory's own challenge table and service,
    // as they stand at this call.
    return KRIntrusivePointer<InputHandler>(
        new ExitButtonHandler(table, m_challengeTable, manager, device, m_challengeService));
}

GroomStrokeTracker* GroomStrokeTrackerFactory::Create(StrokeRecord*, IPlayerInputDevice*,
                                                      IKRPropertyContainer*) {
    // Ignores its arguments and makes no tracker, so callers must accept null.
    return nullptr;
}
