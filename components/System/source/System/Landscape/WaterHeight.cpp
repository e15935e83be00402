/*
 * Forwards to the overload that takes a manager, which answers 0 for null.
 */
#include "System/Landscape/WaterHeight.h"

#include "Base/Vector.h"
#include "System/Landscape/WaterPatchManager.h"

float GetWaterHeight(const CVector3f& position, const CVector3f& cameraPosition)
{
    return GetWaterHeight(CWaterPatchManager::GetInstance(), position, cameraPosition);
}
