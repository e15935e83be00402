/*
 * Quaternion and transform arithmetic for sampling and blending animation. The transform functions
 * build on the quaternion ones: composing and inverting turn translations with Rotate, and
 * Interpolate joins Lerp and Slerp. Nothing here keeps state. Rotations are taken to be of unit
 * length and are not normalised on the way in; only Slerp normalises its result.
 */
#include "platform/Animation/AnimMath.h"

#include <cmath>

namespace NPlatform
{
namespace
{
SAnimVec3 Cross(const SAnimVec3& a, const SAnimVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Keeps a flattened axis at 0 instead of letting infinity spread through later products. Only an
// exact zero is caught.
float SafeReciprocal(float value) { return value == 0.0f ? 0.0f : 1.0f / value; }
} // namespace

// The order matters: rotating by the product turns a vector by b first and then by a.
SAnimQuat Multiply(const SAnimQuat& a, const SAnimQuat& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Equals the inverse only for a unit quaternion, since there is no division by the squared length.
SAnimQuat Conjugate(const SAnimQuat& q) { return {-q.x, -q.y, -q.z, q.w}; }

SAnimVec3 Rotate(const SAnimQuat& q, const SAnimVec3& v)
{
    // v + 2w(u x v) + 2u x (u x v), u the vector part.
    const SAnimVec3 u{q.x, q.y, q.z};
    const SAnimVec3 uv = Cross(u, v);
    const SAnimVec3 uuv = Cross(u, uv);
    return {v.x + 2.0f * (q.w * uv.x + uuv.x), v.y + 2.0f * (q.w * uv.y + uuv.y),
            v.z + 2.0f * (q.w * uv.z + uuv.z)};
}

SQsTransform Multiply(const SQsTransform& a, const SQsTransform& b)
{
    const SAnimVec3 moved = Rotate(a.rotation, b.translation);
    SQsTransform out;
    out.translation = {a.translation.x + moved.x, a.translation.y + moved.y, a.translation.z + moved.z};
    out.rotation = Multiply(a.rotation, b.rotation);
    out.scale = {a.scale.x * b.scale.x, a.scale.y * b.scale.y, a.scale.z * b.scale.z};
    return out;
}

SQsTransform Inverse(const SQsTransform& t)
{
    SQsTransform out;
    out.rotation = Conjugate(t.rotation);
    // Solves t * inverse = identity for the translation. With t moving by (1, 0, 0) and turning 90
    // degrees about z, back is (0, -1, 0) and the result (0, 1, 0), which t turns to (-1, 0, 0)
    // and cancels.
    const SAnimVec3 back = Rotate(out.rotation, t.translation);
    out.translation = {-back.x, -back.y, -back.z};
    out.scale = {SafeReciprocal(t.scale.x), SafeReciprocal(t.scale.y), SafeReciprocal(t.scale.z)};
    return out;
}

SAnimVec3 Lerp(const SAnimVec3& a, const SAnimVec3& b, float alpha)
{
    return {a.x + (b.x - a.x) * alpha, a.y + (b.y - a.y) * alpha, a.z + (b.z - a.z) * alpha};
}

SAnimQuat Slerp(const SAnimQuat& a, const SAnimQuat& b, float alpha)
{
    float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    float sign = 1.0f;
    // q and -q are the same rotation, so a negative cosine means that -b lies nearer to a. The
    // sign is applied to b's weight at the end.
    if (cosine < 0.0f)
    {
        cosine = -cosine;
        sign = -1.0f;
    }
    float wa = 1.0f - alpha;
    float wb = alpha;
    // Nearly parallel: the sine vanishes, a normalised lerp is exact enough.
    if (cosine < 0.9995f)
    {
        // The cosine is between 0 and 0.9995 here, so the sine is at least about 0.03 and the
        // divisions hold. At cosine 0 and alpha 0.5 both weights are 0.707.
        const float angle = std::acos(cosine);
        const float sine = std::sin(angle);
        wa = std::sin(wa * angle) / sine;
        wb = std::sin(wb * angle) / sine;
    }
    wb *= sign;
    SAnimQuat out{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
    const float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z + out.w * out.w);
    if (length > 0.0f)
    {
        out.x /= length;
        out.y /= length;
        out.z /= length;
        out.w /= length;
    }
    return out;
}

SQsTransform Interpolate(const SQsTransform& a, const SQsTransform& b, float alpha)
{
    return {Lerp(a.translation, b.translation, alpha), Slerp(a.rotation, b.rotation, alpha),
            Lerp(a.scale, b.scale, alpha)};
}

void GetInverseMatrix(const SQsTransform& t, float out[4][4])
{
    // The matrix is S R T (row vectors); its inverse is T^-1 R^T S^-1.
    const SAnimQuat q = t.rotation;
    // The rotated axes are the rows of R, so a row vector times R equals Rotate(q, v).
    const SAnimVec3 rows[3] = {Rotate(q, {1.0f, 0.0f, 0.0f}), Rotate(q, {0.0f, 1.0f, 0.0f}),
                               Rotate(q, {0.0f, 0.0f, 1.0f})};
    const float inverseScale[3] = {SafeReciprocal(t.scale.x), SafeReciprocal(t.scale.y),
                                   SafeReciprocal(t.scale.z)};
    const float rotation[3][3] = {{rows[0].x, rows[0].y, rows[0].z},
                                  {rows[1].x, rows[1].y, rows[1].z},
                                  {rows[2].x, rows[2].y, rows[2].z}};
    const float translation[3] = {t.translation.x, t.translation.y, t.translation.z};
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            out[i][j] = rotation[j][i] * inverseScale[j];
        out[i][3] = 0.0f;
    }
    // Uses the 3x3 part, so it must follow the loop above. With scale 2, no turn and translation x
    // = 4, out[0][0] is 0.5 and out[3][0] is -2: x = 6 maps back to 1.
    for (int j = 0; j < 3; ++j)
        out[3][j] = -(translation[0] * out[0][j] + translation[1] * out[1][j] + translation[2] * out[2][j]);
    out[3][3] = 1.0f;
}
} // namespace NPlatform
