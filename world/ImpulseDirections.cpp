/*
 * Two ways to make an impulse from a force and an upward share: one blends up with the given
 * direction, the other draws its horizontal part at random.
 */
#include "world/ImpulseDirections.h"

#include "world/RandomSource.h"

#include <cmath>

Vector3 UpwardImpulseDirection::Impulse(const Vector3& direction) {
    const Vector3 up(0.0f, 1.0f, 0.0f);
    return (up * m_upwardShare + direction * (1.0f - m_upwardShare)) * m_force;
}

Vector3 RandomImpulseDirection::Impulse(const Vector3& /*direction*/) {
    float signs[2] = {1.0f, 1.0f};
    float magnitudes[2] = {0.0f, 0.0f};
    for (int i = 0; i < 2; ++i) {
        if (m_random != nullptr) {
            signs[i] = m_random->RandomInt(0, 2) == 0 ? -1.0f : 1.0f;
            magnitudes[i] = m_random->RandomFloat(0.0f, 1.0f);
        }
    }
    // Dividing by the sum makes the parts share the horizontal amount: draws 0.2 and 0.6 with
    // share 0.5 give 0.125 and 0.375. Without a random source both stay 0 and the push goes
    // straight up.
    float sum = magnitudes[0] + magnitudes[1];
    // Two draws of (almost) nothing would divide by nothing.
    if (std::fabs(sum) <= 0.0055f) {
        sum = 1.0f;
    }
    const float horizontal = 1.0f - m_upwardShare;
    return Vector3(signs[0] * magnitudes[0] / sum * horizontal, m_upwardShare,
                   signs[1] * magnitudes[1] / sum * horizontal) *
           m_force;
}
