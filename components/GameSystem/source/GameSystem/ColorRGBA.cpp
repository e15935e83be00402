/*
 * Builds a packed colour from a vector through the float constructor, so a component of 0.5
 * becomes 127.
 */
#include "GameSystem/ColorRGBA.h"

#include "Base/Vector.h"

SColorRGBA SColorRGBA::FromVector4(const CVector4f& vector)
{
    return {vector.x, vector.y, vector.z, vector.w};
}
