#include "MathTestHelpers.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

Matrix44 Sample() {
    return Matrix44({2, 1, 0, 0, -1, 3, 2, 0, 0.5f, 0, 1, 0, 4, -2, 7, 1});
}

// Row r of a times column c of b, in double, as the reference product.
Matrix44 ReferenceProduct(const Matrix44& a, const Matrix44& b) {
    Matrix44 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += static_cast<double>(a.At(r, k)) * b.At(k, c);
            }
            out.At(r, c) = static_cast<float>(sum);
        }
    }
    return out;
}

Matrix44 RandomMatrix(std::mt19937& engine) {
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    Matrix44 m;
    for (float& e : m.m) {
        e = value(engine);
    }
    return m;
}

} // namespace

TEST(Matrix44, NewMatrixAndSharedIdentityAreTheIdentity) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(Matrix44().m, identity, sizeof(identity)), 0);
    EXPECT_EQ(std::memcmp(Matrix44::Identity().m, identity, sizeof(identity)), 0);
    EXPECT_EQ(&Matrix44::Identity(), &Matrix44::Identity());
    Matrix44 m = Sample();
    m.SetIdentity();
    EXPECT_EQ(std::memcmp(m.m, identity, sizeof(identity)), 0);
    EXPECT_EQ(Sample().At(3, 2), 7.0f); // element (r, c) at 4r + c
}

TEST(Matrix44, ProductsApplyTheLeftMatrixFirstAndSurviveAliasing) {
    const Matrix44 a = Sample();
    Matrix44 b;
    b.RotationYawPitchRoll(0.4f, 1.2f, -0.7f);
    b.At(3, 1) = 3.0f;
    const Matrix44 expected = ReferenceProduct(a, b);

    Matrix44 out;
    a.Multiply(b, out);
    EXPECT_TRUE(MatrixNear(out, expected, 1e-5f));

    // Row vectors: transforming by a then by b equals transforming by a x b.
    const Vector3 p(1, 2, 3);
    Vector3 viaA;
    Vector3 viaBoth;
    Vector3 viaProduct;
    a.TransformPoint(viaA, p);
    b.TransformPoint(viaBoth, viaA);
    out.TransformPoint(viaProduct, p);
    EXPECT_TRUE(VectorNear(viaProduct, viaBoth, 1e-4f));

    Matrix44 inPlace = a;
    inPlace.MultiplyInPlace(b);
    EXPECT_TRUE(MatrixNear(inPlace, expected, 1e-5f));

    Matrix44 left = a;
    left.Product(left, b); // out is this
    EXPECT_TRUE(MatrixNear(left, expected, 1e-5f));
    Matrix44 right = b;
    a.Product(right, right); // out is other
    EXPECT_TRUE(MatrixNear(right, expected, 1e-5f));
    Matrix44 aliasMultiply = a;
    aliasMultiply.Multiply(b, aliasMultiply);
    EXPECT_TRUE(MatrixNear(aliasMultiply, expected, 1e-5f));

    Matrix44 square = a;
    square.MultiplyInPlace(square);
    EXPECT_TRUE(MatrixNear(square, ReferenceProduct(a, a), 1e-4f));
    EXPECT_TRUE(MatrixNear(a * b, expected, 1e-5f));
}

TEST(Matrix44, InverseTimesMatrixIsTheIdentity) {
    std::mt19937 engine(77);
    int inverted = 0;
    for (int i = 0; i < 200; ++i) {
        const Matrix44 a = RandomMatrix(engine);
        Matrix44 inverse = a;
        ASSERT_TRUE(inverse.Invert()) << i;
        ++inverted;
        // Tolerance grows with how badly conditioned the random matrix is.
        float largest = 0;
        for (float e : inverse.m) {
            largest = std::fmax(largest, std::fabs(e));
        }
        const float tolerance = 1e-5f * std::fmax(1.0f, largest);
        EXPECT_TRUE(MatrixNear(a * inverse, Matrix44::Identity(), tolerance)) << i;
        EXPECT_TRUE(MatrixNear(inverse * a, Matrix44::Identity(), tolerance)) << i;
    }
    EXPECT_EQ(inverted, 200);

    // A world transform with a small scale and a far translation, against its inverse
    // built from the parts: translation back, the rotation transposed, the scale undone.
    const Vector3 t(120, -4, 5300);
    Matrix44 world;
    world.FromTranslationRotationScale(t, {0.3f, 2.1f, -0.4f}, {0.01f, 0.01f, 0.01f});
    Matrix44 inverse = world;
    ASSERT_TRUE(inverse.Invert());
    Matrix44 rotation;
    rotation.RotationYawPitchRoll(2.1f, 0.3f, -0.4f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(inverse.At(r, c), 100 * rotation.At(c, r), 1e-4f);
        }
    }
    // Float carries about seven digits of the translation row, which is near 530000.
    for (int c = 0; c < 3; ++c) {
        const double expected = -100.0 * (static_cast<double>(t.x) * rotation.At(c, 0) +
                                          static_cast<double>(t.y) * rotation.At(c, 1) +
                                          static_cast<double>(t.z) * rotation.At(c, 2));
        EXPECT_NEAR(inverse.At(3, c), expected, 1e-6 * 530000) << c;
    }
    EXPECT_EQ(inverse.At(3, 3), 1.0f);
}

TEST(Matrix44, SingularMatrixIsLeftUnchanged) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const Matrix44 cases[] = {
        Matrix44({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        // Two equal rows.
        Matrix44({1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 9, 1, 2, 3}),
        // Fourth row 1.5 times the second (exactly, in float): the cofactors round to a
        // determinant of about 1e-14, which must not count as invertible.
        Matrix44({1.328f, -1.224f, -2.299f, -0.126f, 2.776f, 2.67f, -2.567f, 1.559f, -0.875f,
                  1.424f, 2.51f, -0.707f, 1.5f * 2.776f, 1.5f * 2.67f, 1.5f * -2.567f,
                  1.5f * 1.559f}),
        // Projection onto the ground plane.
        Matrix44({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 5, 0, 5, 1}),
        Matrix44({1, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
        Matrix44({1, 0, 0, 0, 0, inf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
        // Invertible in principle, but the inverse does not fit in floats.
        Matrix44({1e-39f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
    };
    int index = 0;
    for (const Matrix44& singular : cases) {
        Matrix44 m = singular;
        EXPECT_FALSE(m.Invert()) << index;
        EXPECT_EQ(std::memcmp(m.m, singular.m, sizeof(m.m)), 0) << index;
        ++index;
    }
}

TEST(Matrix44, YawPitchRollIsRollThenPitchThenYaw) {
    const float angles[][3] = {
        {0.3f, 0, 0}, {0, 0.3f, 0}, {0, 0, 0.3f}, {0.4f, -1.1f, 2.5f}, {-3.0f, 1.5f, 0.2f}};
    for (const auto& a : angles) {
        Matrix44 m;
        m.RotationYawPitchRoll(a[0], a[1], a[2]);
        EXPECT_TRUE(MatrixNear(m, RotZ(a[2]) * RotX(a[1]) * RotY(a[0]), 1e-6f)) << a[0];
    }
    // Yaw a quarter turn takes +Z to +X; pitch a quarter turn takes +Y to +Z; roll takes +X
    // to +Y.
    Matrix44 m;
    Vector3 out;
    m.RotationYawPitchRoll(1.5707964f, 0, 0);
    m.RotateVector({0, 0, 1}, out);
    EXPECT_TRUE(VectorNear(out, {1, 0, 0}, 1e-6f));
    m.RotationYawPitchRoll(0, 1.5707964f, 0);
    m.RotateVector({0, 1, 0}, out);
    EXPECT_TRUE(VectorNear(out, {0, 0, 1}, 1e-6f));
    m.RotationYawPitchRoll(0, 0, 1.5707964f);
    m.RotateVector({1, 0, 0}, out);
    EXPECT_TRUE(VectorNear(out, {0, 1, 0}, 1e-6f));
}

TEST(Matrix44, AxisAndQuaternionRotationsAgreeWithTheSingleAxisForms) {
    Matrix44 m;
    m.RotationAxis(0.8f, {0, 0, 2}); // the axis need not be unit length
    EXPECT_TRUE(MatrixNear(m, RotZ(0.8f), 1e-6f));
    m.RotationAxis(-1.3f, {1, 0, 0});
    EXPECT_TRUE(MatrixNear(m, RotX(-1.3f), 1e-6f));
    m.RotationAxis(2.0f, {0, -5, 0});
    EXPECT_TRUE(MatrixNear(m, RotY(-2.0f), 1e-6f));

    // A general axis: the axis itself is fixed, and the quaternion of the same rotation gives
    // the same matrix.
    const Vector3 axis(1, 2, -2);
    const float angle = 1.1f;
    m.RotationAxis(angle, axis);
    Vector3 turned;
    m.RotateVector(axis, turned);
    EXPECT_TRUE(VectorNear(turned, axis, 1e-5f));
    const float s = std::sin(angle / 2) / 3.0f; // |axis| = 3
    Matrix44 q;
    q.RotationQuaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2));
    EXPECT_TRUE(MatrixNear(q, m, 1e-6f));

    Matrix44 identityQuaternion = Sample();
    identityQuaternion.RotationQuaternion(0, 0, 0, 1);
    EXPECT_TRUE(MatrixNear(identityQuaternion, Matrix44::Identity(), 0));

    // No axis, no rotation: the identity, not a scaled matrix.
    Matrix44 none = Sample();
    none.RotationAxis(1.0f, {0, 0, 0});
    EXPECT_TRUE(MatrixNear(none, Matrix44::Identity(), 0));
}

TEST(Matrix44, TranslationRotationScaleIsScaleThenRotateThenTranslate) {
    const Vector3 t(3, -1, 8);
    const Vector3 r(0.5f, -0.9f, 1.7f); // pitch, yaw, roll
    const Vector3 s(2, 0.5f, 3);
    Matrix44 m = Sample();
    m.FromTranslationRotationScale(t, r, s);

    Matrix44 scale;
    scale.Scaling(s.x, s.y, s.z);
    Matrix44 rotation;
    rotation.RotationYawPitchRoll(r.y, r.x, r.z);
    Matrix44 translation;
    translation.Translation(t.x, t.y, t.z);
    EXPECT_TRUE(MatrixNear(m, scale * rotation * translation, 1e-6f));
    EXPECT_EQ(m.At(3, 3), 1.0f);
    EXPECT_EQ(m.At(0, 3), 0.0f);

    // RotateYawPitchRoll puts the rotation first.
    Matrix44 pre = Sample();
    pre.RotateYawPitchRoll(r.y, r.x, r.z);
    EXPECT_TRUE(MatrixNear(pre, rotation * Sample(), 1e-5f));
}

TEST(Matrix44, LookDirectionBuildsAnOrthonormalBasisAndKeepsTranslation) {
    const Vector3 directions[] = {{0, 0, 1}, {3, 0, 4}, {1, 2, -2}, {-5, -1, 0.5f}};
    for (const Vector3& direction : directions) {
        Matrix44 m = Sample();
        m.LookDirection(direction);
        const Vector3 right(m.At(0, 0), m.At(1, 0), m.At(2, 0));
        const Vector3 up(m.At(0, 1), m.At(1, 1), m.At(2, 1));
        const Vector3 forward(m.At(0, 2), m.At(1, 2), m.At(2, 2));
        const float tolerance = 1e-3f; // the fast normalisation's accuracy
        EXPECT_TRUE(VectorNear(forward, direction * (1 / Vector3Length(direction)), tolerance));
        EXPECT_NEAR(right.y, 0.0f, 1e-6f) << "right stays in the ground plane";
        EXPECT_NEAR(Vector3::Dot(right, forward), 0.0f, tolerance);
        EXPECT_NEAR(Vector3::Dot(up, forward), 0.0f, tolerance);
        EXPECT_NEAR(Vector3Length(right), 1.0f, tolerance);
        EXPECT_NEAR(Vector3Length(up), 1.0f, tolerance);
        EXPECT_GT(up.y, -1e-6f) << "up leans upward";
        EXPECT_TRUE(VectorNear(Vector3::Cross(forward, right), up, 1e-6f));
        EXPECT_EQ(m.At(0, 3), 0.0f);
        EXPECT_EQ(m.At(3, 3), 1.0f);
        EXPECT_EQ(m.At(3, 0), 4.0f);
        EXPECT_EQ(m.At(3, 2), 7.0f);
    }
    // Straight up there is no ground-plane right: it stays zero instead of NaN.
    Matrix44 up;
    up.LookDirection({0, 2, 0});
    for (float e : up.m) {
        EXPECT_FALSE(std::isnan(e));
    }
}

TEST(Matrix44, SetAxesWritesRowsAndKeepsTranslation) {
    Matrix44 m = Sample();
    m.SetAxes({0, 0, 1}, {0, 1, 0}, {1, 0, 0});
    EXPECT_TRUE(MatrixNear(m, Matrix44({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 4, -2, 7, 1}), 0));
}

TEST(Matrix44, PointsTakeTranslationAndVectorsDoNot) {
    Matrix44 m;
    m.RotationYawPitchRoll(0.7f, 0.2f, -0.3f);
    m.At(3, 0) = 5;
    m.At(3, 1) = 5;
    m.At(3, 2) = 5;
    const Vector3 p(1, -2, 0.5f);

    Vector3 point;
    m.TransformPoint(point, p);
    float x, y, z;
    TransformPointComponents(m, p.x, p.y, p.z, x, y, z);
    EXPECT_EQ(point, Vector3(x, y, z));
    Vector3 rotated;
    m.RotateVector(p, rotated);
    TransformVectorByMatrix3x3(m, p.x, p.y, p.z, x, y, z);
    EXPECT_EQ(rotated, Vector3(x, y, z));
    EXPECT_TRUE(VectorNear(point - rotated, {5, 5, 5}, 1e-5f));

    // (1, 0, 0) picks the first row; the translation never reaches a vector.
    m.RotateVector({1, 0, 0}, rotated);
    EXPECT_EQ(rotated, Vector3(m.At(0, 0), m.At(0, 1), m.At(0, 2)));

    // In place.
    Vector3 q = p;
    m.TransformPoint(q, q);
    EXPECT_EQ(q, point);
    q = p;
    m.RotateVector(q, q);
    TransformVectorByMatrix3x3(m, p.x, p.y, p.z, x, y, z);
    EXPECT_EQ(q, Vector3(x, y, z));
}

TEST(Matrix44, CopyTakesAllSixteenFloats) {
    Matrix44 m;
    m.Copy(Sample());
    EXPECT_EQ(std::memcmp(m.m, Sample().m, sizeof(m.m)), 0);
    m.Copy(m);
    EXPECT_EQ(std::memcmp(m.m, Sample().m, sizeof(m.m)), 0);
    const float raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    m.Copy(raw);
    EXPECT_EQ(std::memcmp(m.m, raw, sizeof(raw)), 0);
}
