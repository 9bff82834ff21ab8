#pragma once

class IKRUpdatable;

// What the main loop needs of the scene renderer: the device's loading hint, the particle
// manager's per-frame step and the default material's release at shutdown. The render system
// implements it.
class IRenderSystem {
public:
    virtual ~IRenderSystem() = default;

    // True while a setting loads, so that the device may favour uploads over drawing.
    virtual void SetLoadingHint(bool loading) = 0;
    // Null when the renderer runs without particles.
    virtual IKRUpdatable* GetParticleManager() = 0;
    virtual void ReleaseDefaultMaterial() = 0;
};
