#pragma once

class CVector3f;

// The water surface's offset from sea level (200 m) at a position, seen from
// the camera: the waves drawn near the camera move it. 0 where no drawn
// render patch covers the position or there is no water.
float GetWaterHeight(const CVector3f& position, const CVector3f& cameraPosition);
