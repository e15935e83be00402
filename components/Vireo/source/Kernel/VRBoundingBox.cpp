/*
 * Grows and transforms an axis-aligned box, in which an inverted x range stands for "no points
 * yet".
 */
#include "Kernel/VRBoundingBox.h"

#include "Kernel/VRMatrix.h"

namespace Vireo
{

void CBoundingBox::Reset()
{
    min.Set(1.0f, 1.0f, 1.0f);
    max.Set(-1.0f, -1.0f, -1.0f);
}

void CBoundingBox::Extend(const CVector3& p)
{
    if (IsEmpty())
    {
        // The inverted start values have to be replaced, not compared: a first point (5, 5, 5)
        // would otherwise leave min at 1.
        min.Set(p);
        max.Set(p);
        return;
    }
    for (int c = 0; c < 3; ++c)
    {
        if (p[c] < min[c])
            min[c] = p[c];
        if (p[c] > max[c])
            max[c] = p[c];
    }
}

void CBoundingBox::Transform(const CMatrix& m)
{
    // No empty test on purpose: the corners come from whatever min and max hold.
    CBoundingBox result;
    for (int corner = 0; corner < 8; ++corner)
    {
        CVector3 p((corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y, (corner & 4) ? max.z : min.z);
        result.Extend(p.Transform(m, true));
    }
    min.Set(result.min);
    max.Set(result.max);
}

} // namespace Vireo
