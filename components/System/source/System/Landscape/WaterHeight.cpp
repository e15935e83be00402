#include "System/Landscape/WaterHeight.h"

#include "Base/Vector.h"

float GetWaterHeight(const CVector3f& position, const CVector3f& cameraPosition)
{
    (void)cameraPosition;
    return position.y;
}
