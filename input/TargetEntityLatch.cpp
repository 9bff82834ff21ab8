/*
 * Keeps a released target reachable through GetTarget until Update, run once a frame, has counted
 * its grace time out.
 */
#include "input/TargetEntityLatch.h"

void TargetEntityLatch::SetTarget(const EntityHandle& target) {
    m_current = target;
    m_last.Clear();
    m_released = false;
}

void TargetEntityLatch::ReleaseTarget() {
    if (m_current.IsValid()) {
        m_last = m_current;
    }
    m_current.Clear();
    m_released = true;
}

const EntityHandle& TargetEntityLatch::GetTarget() const {
    return m_current.IsValid() ? m_current : m_last;
}

void TargetEntityLatch::Update() {
    if (!m_released) {
        m_frames = 0;
        return;
    }
    // After a release the count goes 0, 1, 2, and the third Update forgets both targets.
    if (m_frames > 1) {
        m_current.Clear();
        m_last.Clear();
        m_released = false;
        m_frames = 0;
        return;
    }
    ++m_frames;
}

void TargetEntityLatch::Clear() {
    m_current.Clear();
    m_last.Clear();
}
