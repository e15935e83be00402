/*
 * Provides two-, three- and four-component float vectors as small value types with public
 * components. Arithmetic operators return new vectors, while Normalize, Rotate, Lerp, Min and Max
 * change the object they are called on. Lengths and distances build on the squared forms or the
 * same sums, and normalising builds on the length. The matrix transforms are only declared here,
 * against a forward-declared matrix; Matrix.h is included at the very end, when the vector types
 * are complete.
 */
#pragma once
#include "Base/Scalar.h"

#include <cmath>

// The name alone is enough for the reference parameters below; the full type arrives with the
// include at the end.
class CMatrix4f;

// Plain float vectors. Row vectors: a point transforms as (p, 1) x M.

class CVector2f
{
public:
    float x = 0.0f, y = 0.0f;

    constexpr CVector2f() = default;
    constexpr CVector2f(float x_, float y_) : x(x_), y(y_) {}

    // Exact comparison without a tolerance: results that differ by rounding are unequal, and a
    // vector holding a NaN is not equal even to itself.
    bool operator==(const CVector2f& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CVector2f& o) const { return !(*this == o); }
    CVector2f operator+(const CVector2f& o) const { return {x + o.x, y + o.y}; }
    CVector2f operator-(const CVector2f& o) const { return {x - o.x, y - o.y}; }
    CVector2f operator-() const { return {-x, -y}; }
    CVector2f operator*(float s) const { return {x * s, y * s}; }
    CVector2f& operator+=(const CVector2f& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    CVector2f& operator-=(const CVector2f& o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    CVector2f& operator*=(float s)
    {
        x *= s;
        y *= s;
        return *this;
    }

    static float Dot(const CVector2f& a, const CVector2f& b) { return a.x * b.x + a.y * b.y; }
    float Length() const { return std::sqrt(x * x + y * y); }
    // Saves the square root where only an ordering is needed; compare it with a squared limit, for
    // example 25 for a length of 5.
    float LengthSquared() const { return x * x + y * y; }

    // A zero vector stays zero rather than turning into NaNs.
    void Normalize()
    {
        const float length = Length();
        // The test is also false for a NaN length, so such a vector is left as it was.
        if (length > 0.0f)
            *this *= 1.0f / length;
    }

    // Counter-clockwise by angle radians, in place.
    void Rotate(float angle)
    {
        const float c = CosF(angle), s = SinF(angle);
        // The new x waits in rx because the y line still needs the old x. A quarter turn of (1,
        // 0), with c = 0 and s = 1, gives rx = 0 and y = 1; storing x early would make y 0.
        const float rx = x * c - y * s;
        y = y * c + x * s;
        x = rx;
    }

    void Lerp(const CVector2f& other, float t)
    {
        // t is not clamped: 0 keeps this vector, 1 gives other, and values outside that range
        // extrapolate. From x = 2 towards 10 with t = 0.25 the sum is 1.5 + 2.5 = 4.
        x = x * (1.0f - t) + other.x * t;
        y = y * (1.0f - t) + other.y * t;
    }
};

class CVector3f
{
public:
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr CVector3f() = default;
    constexpr CVector3f(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    bool operator==(const CVector3f& o) const { return x == o.x && y == o.y && z == o.z; }
    // Spelled out by component, yet still the exact opposite of ==, NaN included, since a NaN
    // component makes != true.
    bool operator!=(const CVector3f& o) const { return x != o.x || y != o.y || z != o.z; }
    CVector3f operator+(const CVector3f& o) const { return {x + o.x, y + o.y, z + o.z}; }
    CVector3f operator-(const CVector3f& o) const { return {x - o.x, y - o.y, z - o.z}; }
    CVector3f operator-() const { return {-x, -y, -z}; }
    CVector3f operator*(float s) const { return {x * s, y * s, z * s}; }
    // One division and three multiplications; the result can differ in the last bit from dividing
    // each component. A zero s gives infinities, or NaN where the component is zero.
    CVector3f operator/(float s) const { return *this * (1.0f / s); }
    CVector3f& operator+=(const CVector3f& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    CVector3f& operator-=(const CVector3f& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    // s is a copy, so scaling by the vector's own component works: after v *= v.x, y and z were
    // scaled by the old x.
    CVector3f& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // There is no range check: an index other than 0 and 1 selects z.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    static float Dot(const CVector3f& a, const CVector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

    // out may alias a or b.
    static void Cross(const CVector3f& a, const CVector3f& b, CVector3f& out)
    {
        // The whole result is built in a temporary before the assignment, which is what lets out
        // be one of the inputs. The order of the operands sets the sign: (1, 0, 0) with (0, 1, 0)
        // gives (0, 0, 1), and swapped gives (0, 0, -1).
        out = CVector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    }
    static CVector3f Cross(const CVector3f& a, const CVector3f& b)
    {
        CVector3f out;
        Cross(a, b, out);
        return out;
    }

    static void Add(CVector3f& out, const CVector3f& a, const CVector3f& b) { out = a + b; }

    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }
    // Length of the horizontal part; y is up.
    float LengthXZ() const { return std::sqrt(x * x + z * z); }
    // Cheaper than Distance for range tests, as long as the limit is squared as well.
    static float DistanceSquared(const CVector3f& a, const CVector3f& b) { return (a - b).LengthSquared(); }
    static float Distance(const CVector3f& a, const CVector3f& b) { return (a - b).Length(); }

    // A zero vector stays zero rather than turning into NaNs.
    void Normalize()
    {
        const float length = Length();
        if (length > 0.0f)
            *this *= 1.0f / length;
    }
    CVector3f Normalized() const
    {
        // Works on a copy, so this vector keeps its length; a zero vector comes back as zero.
        CVector3f out = *this;
        out.Normalize();
        return out;
    }

    // Each component times 1 / divisor.
    static CVector3f Divide(const CVector3f& v, float divisor) { return v * (1.0f / divisor); }

    // Works per component, so the result can be a corner that is neither input: (1, 5, 2) with (3,
    // 4, 2) becomes (1, 4, 2). Together with Max it can grow a bounding box point by point.
    void Min(const CVector3f& o)
    {
        x = MinF(x, o.x);
        y = MinF(y, o.y);
        z = MinF(z, o.z);
    }
    void Max(const CVector3f& o)
    {
        x = MaxF(x, o.x);
        y = MaxF(y, o.y);
        z = MaxF(z, o.z);
    }

    void Lerp(const CVector3f& other, float t)
    {
        x = x * (1.0f - t) + other.x * t;
        y = y * (1.0f - t) + other.y * t;
        z = z * (1.0f - t) + other.z * t;
    }

    // How far along this vector the projection of other falls (1 = this vector's tip).
    float ProjectionFactor(const CVector3f& other) const { return Dot(*this, other) / Dot(*this, *this); }

    // Components from the run-time generator, normalised (Base/Random.h).
    static CVector3f RandomUnit();

    // (p, 1) x M, no division by w.
    static CVector3f TransformCoord(const CVector3f& p, const CMatrix4f& m);
    static void TransformCoord(const CVector3f& p, const CMatrix4f& m, CVector3f& out);
    // (v, 0) x M: direction, translation ignored.
    static CVector3f TransformNormal(const CVector3f& v, const CMatrix4f& m);
    static void TransformNormal(const CVector3f& v, const CMatrix4f& m, CVector3f& out);
};

// A free function, because a member operator cannot have a float as its left operand.
inline CVector3f operator*(float s, const CVector3f& v) { return v * s; }

class CVector4f
{
public:
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr CVector4f() = default;
    constexpr CVector4f(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // Choose w by meaning for a row vector times a matrix: 1 makes v a point that translation
    // moves, 0 a direction that it does not.
    constexpr CVector4f(const CVector3f& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    bool operator==(const CVector4f& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const CVector4f& o) const { return !(*this == o); }
    // Drops w without dividing by it; a caller that needs a perspective divide has to do it
    // separately.
    CVector3f XYZ() const { return {x, y, z}; }

    // v x M, all four components.
    static CVector4f Transform(const CVector4f& v, const CMatrix4f& m);
};

// Distance in the x-y plane.
inline float Distance2D(const CVector2f& a, const CVector2f& b) { return (a - b).Length(); }
// Ignores z, unlike HorizontalDistance, which ignores y. Between (0, 0, 0) and (3, 4, 0) this
// gives 5 and HorizontalDistance gives 3.
inline float Distance2D(const CVector3f& a, const CVector3f& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Distance in the ground (x-z) plane; height is ignored.
inline float HorizontalDistanceSquared(const CVector3f& a, const CVector3f& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}
inline float HorizontalDistance(const CVector3f& a, const CVector3f& b)
{
    return std::sqrt(HorizontalDistanceSquared(a, b));
}

// The transforms are defined with the matrix; keep the two headers one unit.
#include "Base/Matrix.h"
