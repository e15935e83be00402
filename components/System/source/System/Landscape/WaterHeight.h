#pragma once

class CVector3f;

// The water surface's offset from sea level at a position, seen from the
// camera: the waves drawn near the camera move it. Until the water patches
// exist no patch covers any position, and the position's own height is the
// answer.
float GetWaterHeight(const CVector3f& position, const CVector3f& cameraPosition);
