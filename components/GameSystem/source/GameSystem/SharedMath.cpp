/*
 * Small geometry helpers: the ground-plane distance, and a translation matrix that keeps its
 * offset in row 3, for row vectors.
 */
#include "GameSystem/SharedMath.h"

#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cmath>

float DistanceXZ(const CVector3f& a, const CVector3f& b)
{
    return HorizontalDistance(a, b);
}

void MakeTranslationMatrix(CMatrix4f& matrix, const CVector3f& position)
{
    matrix.SetIdentity();
    matrix.m[3][0] = position.x;
    matrix.m[3][1] = position.y;
    matrix.m[3][2] = position.z;
}
