/*
 * Builds, combines, inverts and applies 4 x 4 transforms for row vectors. The builders start from
 * SetIdentity and overwrite only the elements they need, which leaves the fourth column at (0, 0,
 * 0, 1), while LookDirection and SetAxes replace just the rotation part of an existing matrix.
 * Products go through MultiplyRaw, and points and vectors through the two free functions at the
 * end, which read the rows as the images of the axes and the fourth row as the translation.
 */
#include "core/math/Matrix44.h"

#include "core/math/FastMath.h"
#include "core/math/Vector3.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"

#include <cmath>
#include <cstring>

namespace {

// out = a x b for raw storage; the result is gathered first so out may alias a or b.
void MultiplyRaw(const float* a, const float* b, float* out) {
    float r[16];
    for (int row = 0; row < 4; ++row) {
        const float a0 = a[4 * row];
        const float a1 = a[4 * row + 1];
        const float a2 = a[4 * row + 2];
        const float a3 = a[4 * row + 3];
        for (int col = 0; col < 4; ++col) {
            r[4 * row + col] = a0 * b[col] + a1 * b[4 + col] + a2 * b[8 + col] + a3 * b[12 + col];
        }
    }
    std::memcpy(out, r, sizeof(r));
}

// Below this share of the product of the row lengths (the largest a determinant can be), the
// determinant is rounding noise of a singular matrix, not a value to divide by.
constexpr double kSingularRatio = 1e-14;

// Works in double so that squaring large floats cannot overflow: even 3.4e38 squared is only about
// 1.2e77.
double RowLength(const float* row) {
    const double x = row[0];
    const double y = row[1];
    const double z = row[2];
    const double w = row[3];
    return std::sqrt(x * x + y * y + z * z + w * w);
}

} // namespace

Matrix44::Matrix44(const float (&values)[16]) {
    std::memcpy(m, values, sizeof(m));
}

void Matrix44::SetIdentity() {
    std::memset(m, 0, sizeof(m));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Built on the first call and shared from then on, so callers get a reference that stays valid and
// must copy it before changing anything.
const Matrix44& Matrix44::Identity() {
    static const Matrix44 identity;
    return identity;
}

void Matrix44::Copy(const Matrix44& source) {
    Copy(source.m);
}

void Matrix44::Copy(const float* source) {
    std::memmove(m, source, sizeof(m));
}

void Matrix44::Multiply(const Matrix44& other, Matrix44& out) const {
    MultiplyRaw(m, other.m, out.m);
}

// Order matters: scaling by 2 times a translation of (1, 0, 0) leaves 1 in m[12], while the
// translation times the scaling gives 2, because the later matrix also acts on the offset.
void Matrix44::MultiplyInPlace(const Matrix44& other) {
    MultiplyRaw(m, other.m, m);
}

void Matrix44::Product(Matrix44& out, const Matrix44& other) const {
    MultiplyRaw(m, other.m, out.m);
}

bool Matrix44::Invert() {
    // Cofactors from the 2 x 2 minors of the top and bottom row pairs, in double: every
    // product of two floats is exact there, so a singular matrix gives a determinant of 0 or
    // of rounding size, and the inverse keeps full float precision.
    double a[16];
    for (int i = 0; i < 16; ++i) {
        a[i] = m[i];
    }
    // s0 to s5 are the minors of rows 0 and 1 for the column pairs 01, 02, 03, 12, 13 and 23; c0
    // to c5 are those of rows 2 and 3 in the same order. The determinant pairs each s with the c
    // of the two remaining columns, so s0 goes with c5 and s1 with c4.
    const double s0 = a[0] * a[5] - a[4] * a[1];
    const double s1 = a[0] * a[6] - a[4] * a[2];
    const double s2 = a[0] * a[7] - a[4] * a[3];
    const double s3 = a[1] * a[6] - a[5] * a[2];
    const double s4 = a[1] * a[7] - a[5] * a[3];
    const double s5 = a[2] * a[7] - a[6] * a[3];
    const double c5 = a[10] * a[15] - a[14] * a[11];
    const double c4 = a[9] * a[15] - a[13] * a[11];
    const double c3 = a[9] * a[14] - a[13] * a[10];
    const double c2 = a[8] * a[15] - a[12] * a[11];
    const double c1 = a[8] * a[14] - a[12] * a[10];
    const double c0 = a[8] * a[13] - a[12] * a[9];
    const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;

    // Comparing with the row lengths makes the test independent of scale. A uniform scaling by
    // 0.001 has a determinant of only 1e-9, but the bound is 1e-9 too, so the ratio is 1 and it is
    // inverted. A zero row makes both 0 and fails.
    const double bound = RowLength(m) * RowLength(m + 4) * RowLength(m + 8) * RowLength(m + 12);
    // Written so that NaN and infinite inputs fail too.
    if (!(std::fabs(det) > bound * kSingularRatio) || !std::isfinite(det)) {
        return false;
    }
    const double inv = 1.0 / det;
    // The transposed cofactors over the determinant. For a scaling by (2, 4, 5), c5 is 5 and the
    // determinant 40, so the first element is 4 * 5 / 40 = 0.5.
    const double b[16] = {
        (a[5] * c5 - a[6] * c4 + a[7] * c3) * inv,     (-a[1] * c5 + a[2] * c4 - a[3] * c3) * inv,
        (a[13] * s5 - a[14] * s4 + a[15] * s3) * inv,  (-a[9] * s5 + a[10] * s4 - a[11] * s3) * inv,
        (-a[4] * c5 + a[6] * c2 - a[7] * c1) * inv,    (a[0] * c5 - a[2] * c2 + a[3] * c1) * inv,
        (-a[12] * s5 + a[14] * s2 - a[15] * s1) * inv, (a[8] * s5 - a[10] * s2 + a[11] * s1) * inv,
        (a[4] * c4 - a[5] * c2 + a[7] * c0) * inv,     (-a[0] * c4 + a[1] * c2 - a[3] * c0) * inv,
        (a[12] * s4 - a[13] * s2 + a[15] * s0) * inv,  (-a[8] * s4 + a[9] * s2 - a[11] * s0) * inv,
        (-a[4] * c3 + a[5] * c1 - a[6] * c0) * inv,    (a[0] * c3 - a[1] * c1 + a[2] * c0) * inv,
        (-a[12] * s3 + a[13] * s1 - a[14] * s0) * inv, (a[8] * s3 - a[9] * s1 + a[10] * s0) * inv,
    };
    // Gathered apart from m, which is written only after all sixteen values pass; a failure
    // halfway must leave the matrix as it was.
    float result[16];
    for (int i = 0; i < 16; ++i) {
        const double v = b[i];
        // An inverse beyond the float range would come back as infinities.
        if (!(std::fabs(v) <= 3.4028234663852886e38)) {
            return false;
        }
        result[i] = static_cast<float>(v);
    }
    std::memcpy(m, result, sizeof(m));
    return true;
}

void Matrix44::Scaling(float sx, float sy, float sz) {
    SetIdentity();
    m[0] = sx;
    m[5] = sy;
    m[10] = sz;
}

void Matrix44::Translation(float tx, float ty, float tz) {
    SetIdentity();
    m[12] = tx;
    m[13] = ty;
    m[14] = tz;
}

void Matrix44::RotationYawPitchRoll(float yaw, float pitch, float roll) {
    // Roll (Z) x pitch (X) x yaw (Y), multiplied out.
    const float sy = std::sin(yaw);
    const float cy = std::cos(yaw);
    const float sp = std::sin(pitch);
    const float cp = std::cos(pitch);
    const float sr = std::sin(roll);
    const float cr = std::cos(roll);
    SetIdentity();
    // The third row, where the Z axis ends up, holds no roll term, since roll turns about Z before
    // the other two. With a yaw of 90 degrees and no pitch that row is (1, 0, 0), so +Z turns to
    // +X.
    m[0] = cr * cy + sr * sp * sy;
    m[1] = sr * cp;
    m[2] = sr * sp * cy - cr * sy;
    m[4] = cr * sp * sy - sr * cy;
    m[5] = cr * cp;
    m[6] = sr * sy + cr * sp * cy;
    m[8] = cp * sy;
    m[9] = -sp;
    m[10] = cp * cy;
}

void Matrix44::RotationAxis(float angle, const Vector3& axis) {
    SetIdentity();
    const float length = Vector3Length(axis);
    // The identity is already in place, so returning here is enough. The negated test also catches
    // a NaN length.
    if (!(length > 0.0f)) {
        return;
    }
    const float x = axis.x / length;
    const float y = axis.y / length;
    const float z = axis.z / length;
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float t = 1.0f - c;
    // Axis-angle formula with the axis at unit length. For 90 degrees about Z, m[1] becomes 1 and
    // m[4] becomes -1, so (1, 0, 0) turns to (0, 1, 0).
    m[0] = t * x * x + c;
    m[1] = t * x * y + s * z;
    m[2] = t * x * z - s * y;
    m[4] = t * x * y - s * z;
    m[5] = t * y * y + c;
    m[6] = t * y * z + s * x;
    m[8] = t * x * z + s * y;
    m[9] = t * y * z - s * x;
    m[10] = t * z * z + c;
}

void Matrix44::RotationQuaternion(float x, float y, float z, float w) {
    SetIdentity();
    // These terms give a pure rotation only for a unit quaternion: (0, 0, 1, 0) makes m[0] -1, but
    // (0, 0, 2, 0) makes it -7.
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y + z * w);
    m[2] = 2.0f * (x * z - y * w);
    m[4] = 2.0f * (x * y - z * w);
    m[5] = 1.0f - 2.0f * (x * x + z * z);
    m[6] = 2.0f * (y * z + x * w);
    m[8] = 2.0f * (x * z + y * w);
    m[9] = 2.0f * (y * z - x * w);
    m[10] = 1.0f - 2.0f * (x * x + y * y);
}

void Matrix44::FromTranslationRotationScale(const Vector3& translation, const Vector3& rotation,
                                            const Vector3& scale) {
    // Scaling on the left scales the rotation's rows; translation on the right only sets the
    // fourth row. The same values as the full product, without two matrix multiplies.
    RotationYawPitchRoll(rotation.y, rotation.x, rotation.z);
    const float factors[3] = {scale.x, scale.y, scale.z};
    // Each row takes one factor, so scale.x stretches the image of the local X axis, whatever the
    // rotation. The fourth column is 0 in these rows and needs no scaling.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            m[4 * row + col] *= factors[row];
        }
    }
    m[12] = translation.x;
    m[13] = translation.y;
    m[14] = translation.z;
}

void Matrix44::RotateYawPitchRoll(float yaw, float pitch, float roll) {
    Matrix44 rotation;
    rotation.RotationYawPitchRoll(yaw, pitch, roll);
    // With the rotation on the left it acts before the existing transform. Its fourth row is (0,
    // 0, 0, 1), so the translation of this matrix comes through unchanged.
    MultiplyRaw(rotation.m, m, m);
}

void Matrix44::LookDirection(const Vector3& direction) {
    Vector3 d = direction;
    d.Normalize();
    // (0, 1, 0) x d, so that right stays in the ground plane.
    Vector3 right(d.z, 0.0f, -d.x);
    // A vertical direction makes right exactly zero; the safe form keeps it zero, where Normalize
    // would fill it with NaN. The direction itself goes through plain Normalize and must not be
    // zero.
    right.NormalizeSafe();
    const Vector3 up = Vector3::Cross(d, right);
    // The axes go into columns, so the matrix takes the world direction d to +Z. For d = (1, 0,
    // 0), right is (0, 0, -1) and up is (0, 1, 0).
    m[0] = right.x;
    m[1] = up.x;
    m[2] = d.x;
    m[3] = 0.0f;
    m[4] = right.y;
    m[5] = up.y;
    m[6] = d.y;
    m[7] = 0.0f;
    m[8] = right.z;
    m[9] = up.z;
    m[10] = d.z;
    m[11] = 0.0f;
    m[15] = 1.0f;
}

void Matrix44::SetAxes(const Vector3& forward, const Vector3& up, const Vector3& right) {
    // Axes go into rows here, the transpose of LookDirection's arrangement, so local -Z maps to
    // forward. They are stored as given, so any scale or skew in them stays in the matrix.
    m[0] = right.x;
    m[1] = right.y;
    m[2] = right.z;
    m[3] = 0.0f;
    m[4] = up.x;
    m[5] = up.y;
    m[6] = up.z;
    m[7] = 0.0f;
    m[8] = -forward.x;
    m[9] = -forward.y;
    m[10] = -forward.z;
    m[11] = 0.0f;
    m[15] = 1.0f;
}

void Matrix44::ReadFromXML(const KRUXMLElement& element) {
    // "v00" to "v33", interned once.
    static const StringToken* const names = [] {
        static StringToken tokens[16];
        char name[4] = {'v', '0', '0', '\0'};
        for (int i = 0; i < 16; ++i) {
            // Row digit first, then column: i = 6 gives "v12".
            name[1] = static_cast<char>('0' + i / 4);
            name[2] = static_cast<char>('0' + i % 4);
            tokens[i].Assign(name);
        }
        return tokens;
    }();
    for (int i = 0; i < 16; ++i) {
        // i % 5 is 0 at 0, 5, 10 and 15, the diagonal, so an element with none of the attributes
        // reads as the identity.
        m[i] = element.FloatAttribute(names[i], i % 5 == 0 ? 1.0f : 0.0f);
    }
}

void Matrix44::TransformPoint(Vector3& out, const Vector3& point) const {
    TransformPointComponents(*this, point.x, point.y, point.z, out.x, out.y, out.z);
}

void Matrix44::RotateVector(const Vector3& vector, Vector3& out) const {
    TransformVectorByMatrix3x3(*this, vector.x, vector.y, vector.z, out.x, out.y, out.z);
}

void TransformPointComponents(const Matrix44& matrix, float x, float y, float z, float& outX,
                              float& outY, float& outZ) {
    const float* m = matrix.m;
    // The inputs arrive by value and all three sums are finished before the first write, so the
    // outputs may refer to the source vector or even to the matrix. The fourth column is not read;
    // Vector3::TransformCoord is the version that divides by w.
    const float rx = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float ry = x * m[1] + y * m[5] + z * m[9] + m[13];
    const float rz = x * m[2] + y * m[6] + z * m[10] + m[14];
    outX = rx;
    outY = ry;
    outZ = rz;
}

void TransformVectorByMatrix3x3(const Matrix44& matrix, float x, float y, float z, float& outX,
                                float& outY, float& outZ) {
    const float* m = matrix.m;
    // Leaving out the fourth row suits directions and offsets. Surface normals stay perpendicular
    // this way only under rotation and uniform scaling.
    const float rx = x * m[0] + y * m[4] + z * m[8];
    const float ry = x * m[1] + y * m[5] + z * m[9];
    const float rz = x * m[2] + y * m[6] + z * m[10];
    outX = rx;
    outY = ry;
    outZ = rz;
}
