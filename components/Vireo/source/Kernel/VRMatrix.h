#pragma once
#include <string>

namespace Vireo
{

class CVector3;
class CQuaternion;
struct SEulerAngles;

// A 4x4 transform acting on row vectors (v x M): row i of the upper 3x3 is the
// image of axis i and the translation is the fourth row. The sixteen floats in
// row-major order are also the stored form of matrix attributes.
class CMatrix
{
public:
    constexpr CMatrix() : m{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}} {}
    constexpr CMatrix(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                      float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
        : m{{m11, m12, m13, m14}, {m21, m22, m23, m24}, {m31, m32, m33, m34}, {m41, m42, m43, m44}}
    {
    }

    // The kernel's one shared identity, for callers that hand out a matrix they do not own.
    static const CMatrix& GetIdentityMatrix();

    void Identity();
    float* operator[](int row) { return m[row]; }
    const float* operator[](int row) const { return m[row]; }

    // Translation applied after the transform.
    CMatrix& Translate(const CVector3& v);
    // Scale applied before the transform; the fourth row and column are kept.
    CMatrix& Scale(const CVector3& v);
    CMatrix& Transpose();
    // this = this x b over the affine part: b is applied after this.
    CMatrix& MultiplyAffine(const CMatrix& b);
    // this = b x this, full 4x4: b is applied before this.
    void Multiply(const CMatrix& b);

    bool operator==(const CMatrix& other) const;
    bool IsIdentity() const;
    // Affine inverse in place; returns the determinant of the 3x3 part and leaves a
    // singular (or nearly singular) matrix unchanged.
    float Invert();
    void ToString(std::string& out) const;

    // Replaces the 3x3 part by q's rotation; translation and fourth column are kept.
    CMatrix& SetRotationPart(const CQuaternion& q);
    // Applies q's rotation after the existing transform.
    CMatrix& Rotate(const CQuaternion& q);
    // The local transform: u -> ((u - pivot) * scale) x R(rotation) + position.
    CMatrix& Compose(const CVector3& position, const SEulerAngles& rotation, const CVector3& scale,
                     const CVector3& pivot);

    union
    {
        struct
        {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

static_assert(sizeof(CMatrix) == 16 * sizeof(float), "a matrix is exactly its sixteen stored floats");

} // namespace Vireo
