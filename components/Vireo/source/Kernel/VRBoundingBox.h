#pragma once
#include "Kernel/VRVector3.h"

namespace Vireo
{

class CMatrix;

// Axis-aligned box; empty while max.x < min.x (the other axes are not looked at).
class CBoundingBox
{
public:
    CBoundingBox() : min(1.0f, 1.0f, 1.0f), max(-1.0f, -1.0f, -1.0f) {}

    void Reset();
    bool IsEmpty() const { return max.x < min.x; }
    void Extend(const CVector3& p);
    // Replaces the box by the box around its eight transformed corners.
    void Transform(const CMatrix& m);

    CVector3 min;
    CVector3 max;
};

} // namespace Vireo
