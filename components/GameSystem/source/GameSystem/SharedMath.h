#pragma once

class CVector3f;
class CMatrix4f;

// Distance in the ground plane; y is ignored.
float DistanceXZ(const CVector3f& a, const CVector3f& b);
// The identity with the translation row set to position.
void MakeTranslationMatrix(CMatrix4f& matrix, const CVector3f& position);
