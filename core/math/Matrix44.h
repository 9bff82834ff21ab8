#pragma once

struct Vector3;
class KRUXMLElement;

// 4 x 4 floats in the rendering kit's layout: row-major, element (r, c) at 4r + c, row
// vectors on the left, translation in the fourth row. In a product the left matrix is applied
// first. A new matrix is the identity.
class Matrix44 {
public:
    Matrix44() { SetIdentity(); }
    // Sixteen values in storage order.
    explicit Matrix44(const float (&values)[16]);

    float& At(int row, int column) { return m[4 * row + column]; }
    float At(int row, int column) const { return m[4 * row + column]; }

    void SetIdentity();
    // The shared constant identity.
    static const Matrix44& Identity();

    // Sixteen floats; the source may be this matrix or overlap it.
    void Copy(const Matrix44& source);
    void Copy(const float* source);

    // out = this x other. Safe when out is this or other.
    void Multiply(const Matrix44& other, Matrix44& out) const;
    // this = this x other.
    void MultiplyInPlace(const Matrix44& other);
    // out = this x other, through a local copy so that out may be this or other.
    void Product(Matrix44& out, const Matrix44& other) const;

    // General inverse in place. A singular matrix (or one whose inverse does not fit in
    // floats) is left unchanged and the answer is false.
    bool Invert();

    // Builders: each overwrites the whole matrix.
    void Scaling(float sx, float sy, float sz);
    void Translation(float tx, float ty, float tz);
    // Roll about Z, then pitch about X, then yaw about Y.
    void RotationYawPitchRoll(float yaw, float pitch, float roll);
    // Rotation by angle (radians) about the axis, which need not be unit length. A zero axis
    // names no rotation and gives the identity.
    void RotationAxis(float angle, const Vector3& axis);
    // The rotation of the quaternion (x, y, z, w), taken as given (not normalised).
    void RotationQuaternion(float x, float y, float z, float w);

    // this = scaling (scale) x rotation (yaw = rotation.y, pitch = rotation.x,
    // roll = rotation.z) x translation.
    void FromTranslationRotationScale(const Vector3& translation, const Vector3& rotation,
                                      const Vector3& scale);
    // this = yaw-pitch-roll rotation x this.
    void RotateYawPitchRoll(float yaw, float pitch, float roll);

    // Rotation part from a direction (normalised here, fast): columns right, up and the
    // direction; the translation row is kept.
    void LookDirection(const Vector3& direction);
    // Rows 0 to 2 become right, up and -forward; the translation row is kept.
    void SetAxes(const Vector3& forward, const Vector3& up, const Vector3& right);

    // Elements from the float attributes "v00" to "v33" of the element; absent ones are 1 on
    // the diagonal and 0 elsewhere.
    void ReadFromXML(const KRUXMLElement& element);

    // out = (point, 1) x this, no division by w. out may be point.
    void TransformPoint(Vector3& out, const Vector3& point) const;
    // vector x the upper 3 x 3 part (no translation). out may be vector.
    void RotateVector(const Vector3& vector, Vector3& out) const;

    float m[16];
};

// (x, y, z, 1) x matrix, no division by w.
void TransformPointComponents(const Matrix44& matrix, float x, float y, float z, float& outX,
                              float& outY, float& outZ);
// (x, y, z) x the upper 3 x 3 part of the matrix.
void TransformVectorByMatrix3x3(const Matrix44& matrix, float x, float y, float z, float& outX,
                                float& outY, float& outZ);

inline Matrix44 operator*(const Matrix44& a, const Matrix44& b) {
    Matrix44 out;
    a.Multiply(b, out);
    return out;
}
