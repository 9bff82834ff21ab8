#pragma once

class Matrix44;

// Three floats in the layout of the rendering kit's vector. A new vector is zero.
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}

    static constexpr float Dot(const Vector3& a, const Vector3& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    }
    static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    constexpr float LengthSquared() const { return Dot(*this, *this); }
    constexpr bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }

    // Scales by the fast reciprocal square root of the squared length. A zero vector becomes
    // NaN: callers only pass vectors of non-zero length.
    void Normalize();
    // As Normalize, but a vector whose three components are exactly 0 stays as it is.
    void NormalizeSafe();

    // acos of a . b clamped to [-1, 1]; the vectors are expected to be unit length already.
    static float AngleBetween(const Vector3& a, const Vector3& b);

    // The point (x, y, z, 1) times the matrix, divided by the resulting w.
    void TransformCoord(const Matrix44& matrix);

    constexpr Vector3& operator+=(const Vector3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vector3& operator-=(const Vector3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr Vector3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    friend constexpr Vector3 operator+(Vector3 a, const Vector3& b) { return a += b; }
    friend constexpr Vector3 operator-(Vector3 a, const Vector3& b) { return a -= b; }
    friend constexpr Vector3 operator*(Vector3 a, float s) { return a *= s; }
    friend constexpr Vector3 operator*(float s, Vector3 a) { return a *= s; }
    friend constexpr Vector3 operator-(const Vector3& a) { return {-a.x, -a.y, -a.z}; }
    friend constexpr bool operator==(const Vector3& a, const Vector3& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    friend constexpr bool operator!=(const Vector3& a, const Vector3& b) { return !(a == b); }
};

// Exact square roots, unlike the normalisations.
float Vector3Length(const Vector3& v);
float Vector3DistanceSquared(const Vector3& a, const Vector3& b);
float Vector3Distance(const Vector3& a, const Vector3& b);

// True when |dx|, |dy| and |dz| are each at most epsilon.
bool PointsWithinTolerance(const Vector3& a, const Vector3& b, float epsilon);
