#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"

class IEntityCollection;
class RenderCamera;

// The two bars that frame a magic moment: entities of the backdrop ("x_LetterboxTop" and
// "x_LetterboxBottom") held on a plate in front of the camera so that each covers a share of
// the picture's half height, and put back where the backdrop placed them afterwards.
class LetterboxBars {
public:
    enum Mode { kRest, kOpening, kClosing, kFull };

    // Percent as a fraction; clamped only when used, so that a bad value still reads back.
    void SetCutOff(float fraction) { m_cutOff = fraction; }
    float GetCutOff() const { return m_cutOff; }
    void SetTransitionTime(float seconds) { m_transitionTime = seconds; }
    float GetTransitionTime() const { return m_transitionTime; }

    // Looks up each bar whose handle no longer resolves and keeps its present transform as its
    // rest; a bar still held keeps the rest it had. A bar the backdrop lacks is skipped.
    void Find(IEntityCollection* entities);
    // Strength 0 to 1 of the mode at the letterbox time within a flight of the duration; 0 is
    // rest. Opening slides in over the flight's last transition time, closing slides out over
    // the return's first; no transition time at all means at once.
    float Strength(Mode mode, float elapsed, float flightDuration) const;
    // The bars for the mode on the camera's picture, at the plate distance from the eye.
    void Place(Mode mode, const RenderCamera& camera, float fieldOfView, float plateDistance,
               float elapsed, float flightDuration);
    void Rest();

    // Both transforms for covered share c on the plate d in front of the eye; false when c is
    // 0 or less (the bars rest).
    static bool Compute(const RenderCamera& camera, float fieldOfView, float plateDistance,
                        float coverage, Matrix44& top, Matrix44& bottom);

    const EntityHandle& GetTop() const { return m_top; }
    const EntityHandle& GetBottom() const { return m_bottom; }

private:
    EntityHandle m_top;
    EntityHandle m_bottom;
    Matrix44 m_topRest;
    Matrix44 m_bottomRest;
    float m_cutOff = 0.1f;
    float m_transitionTime = 0.3f;
};
