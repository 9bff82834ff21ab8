#pragma once

#include "app/IKRUpdatable.h"

#include <cstdint>

// The per-game input root as the main loop sees it: updated directly once per frame, and
// told at shutdown that player 0 takes no more input.
class IInputConfiguration : public IKRUpdatable {
public:
    static constexpr int32_t kInputModeNone = -1;

    virtual void SetInputMode(int32_t player, int32_t mode) = 0;
};
