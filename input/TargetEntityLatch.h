#pragma once

#include "core/refs/EntityHandle.h"

#include <cstdint>

// A handler's target entity, kept for two more frames after it is let go, so that a release
// at an entity's edge still finds it.
class TargetEntityLatch {
public:
    void SetTarget(const EntityHandle& target);
    // The current target becomes the last one, when it still exists.
    void ReleaseTarget();
    // The current target while it exists, else the last one.
    const EntityHandle& GetTarget() const;
    void Update();
    // Forgets both targets; the release count goes on.
    void Clear();

    bool IsReleased() const { return m_released; }

private:
    EntityHandle m_current;
    EntityHandle m_last;
    uint32_t m_frames = 0;
    bool m_released = false;
};
