#pragma once

struct Vector3;

// The same angle in [-pi, pi]. Angles within 13 turns are wrapped by whole turns, one at a
// time; larger ones through the floating remainder.
float WrapAngle(float angle);

// Heading of a direction in the ground (x, z) plane: atan2(z, -x) - pi/2, wrapped. Only
// differences of headings mean anything.
float HeadingAngle(const Vector3& direction);

// asin of the value: the elevation of a unit direction from its y.
float AngleFromSine(float value);

// Axis and angle that turn unit vector a onto unit vector b. Opposite vectors (within 0.0055
// per component) give pi about an axis square to a: +Y when a is horizontal, +X when a is
// vertical, otherwise +Y with its part along a taken away. Equal ones give 0 about +Y, and so
// does a zero cross product.
void RotationBetweenVectors(const Vector3& a, const Vector3& b, Vector3& axis, float& angle);
