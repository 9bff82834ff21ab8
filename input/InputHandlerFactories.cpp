#include "input/InputHandlerFactories.h"

#include "properties/input/InputHandler.h"

KRIntrusivePointer<InputHandler> HotkeyHandlerFactory::Create(HotkeyTable*, KRMessageManager*,
                                                              IPlayerInputDevice*) {
    return nullptr;
}

KRIntrusivePointer<InputHandler> ExitButtonHandlerFactory::Create(HotkeyTable*, KRMessageManager*,
                                                                  IPlayerInputDevice*) {
    return nullptr;
}

GroomStrokeTracker* GroomStrokeTrackerFactory::Create(StrokeRecord*, IPlayerInputDevice*,
                                                      IKRPropertyContainer*) {
    return nullptr;
}
