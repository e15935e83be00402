#pragma once

namespace NPlatform
{
struct SAnimVec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Unit quaternion (x, y, z, w).
struct SAnimQuat
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

// Translation, rotation and scale. Scale does not act on a child's
// translation: a * b has translation a.t + a.r(b.t).
struct SQsTransform
{
    SAnimVec3 translation;
    SAnimQuat rotation;
    SAnimVec3 scale{1.0f, 1.0f, 1.0f};
};

SAnimQuat Multiply(const SAnimQuat& a, const SAnimQuat& b);
SAnimQuat Conjugate(const SAnimQuat& q);
SAnimVec3 Rotate(const SAnimQuat& q, const SAnimVec3& v);

SQsTransform Multiply(const SQsTransform& a, const SQsTransform& b);
// A zero scale component inverts to 0.
SQsTransform Inverse(const SQsTransform& t);

SAnimVec3 Lerp(const SAnimVec3& a, const SAnimVec3& b, float alpha);
// Spherical interpolation along the shorter arc.
SAnimQuat Slerp(const SAnimQuat& a, const SAnimQuat& b, float alpha);
SQsTransform Interpolate(const SQsTransform& a, const SQsTransform& b, float alpha);

// The 4x4 inverse of the transform's matrix, row vectors (translation in
// row 3) as the engine's matrices keep them.
void GetInverseMatrix(const SQsTransform& t, float out[4][4]);
} // namespace NPlatform
