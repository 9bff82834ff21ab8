#pragma once

// What the physics side gives the render-model loader.

// Takes the water-surface meshes of imported models out of normal drawing and keeps them for
// the setting being loaded.
class ISurfaceNodeCollector {
public:
    virtual ~ISurfaceNodeCollector() = default;

    // Forgets the collected meshes; the setting loader calls it once a setting has loaded.
    virtual void Clear() = 0;
};
