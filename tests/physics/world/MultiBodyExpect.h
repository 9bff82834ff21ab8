/*
 * Compares two vectors axis by axis, so a failing test reports each axis that is out of tolerance.
 */
#pragma once

#include "platform/physics/PhysicsTypes.h"

#include <gtest/gtest.h>

inline void ExpectVecNear(const amv::physics::Vec3& actual, const amv::physics::Vec3& expected,
                          float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}
