/*
 * Turns one unit direction toward another along the arc between them, by a given fraction or by a
 * rate and a time.
 */
#include "Game/Character/Direction.h"

#include "Base/Scalar.h"

#include <algorithm>
#include <cmath>

CVector3f SlerpDirection(const CVector3f& a, const CVector3f& b, float t)
{
    const float c = std::clamp(CVector3f::Dot(a, b), -1.0f, 1.0f);
    // Near 0 or 180 degrees the sine is almost zero and cannot serve as a divisor.
    if (1.0f - std::fabs(c) > 1e-6f)
    {
        const float theta = std::acos(c);
        const float s = std::sin(theta);
        return a * (std::sin((1.0f - t) * theta) / s) + b * (std::sin(t * theta) / s);
    }
    if (c != -1.0f)
        return a * (1.0f - t) + b * t;
    CVector3f q = a;
    // Moves q off the line of a, so that the cross product is not zero: a = (0, 1, 0) gives q =
    // (7, 1, 0).
    if (a.x + a.z == 0.0f)
        q.x += 7.0f;
    else
        q.y += 7.0f;
    // Unit length, so that the detour's halves stay directions.
    const CVector3f p = CVector3f::Cross(a, q).Normalized();
    if (t < 0.5f)
        return SlerpDirection(a, p, 2.0f * t);
    return SlerpDirection(p, b, 2.0f * (t - 0.5f));
}

CVector3f RotateDirectionTowards(const CVector3f& a, const CVector3f& b, float rate, float time)
{
    // Equal directions would make the chord length below a zero divisor.
    if (a == b)
        return a;
    // With a rate of 2, a time of 0.1 and a chord of 1, t is 0.2. Saturation stops the turn at b.
    return SlerpDirection(a, b, SaturateF(rate * time / (a - b).Length()));
}
