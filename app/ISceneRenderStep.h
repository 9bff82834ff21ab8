#pragma once

#include "app/IKRUpdatable.h"

// Renders the active setting each frame ("updateandrender"). While paused it keeps drawing
// the frozen scene, which is what the player sees behind a lost focus.
class ISceneRenderStep : public IKRUpdatable {
public:
    virtual void SetPaused(bool paused) = 0;
};
