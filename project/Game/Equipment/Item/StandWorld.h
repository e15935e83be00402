#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>

class CCharacter;
class CVegetationModel;
struct SPfxRayResult;

// What the tree stand and the ground blind ask of the world: the view, the
// physics world, the ground, the trees, the animals, the screen fader and
// the UI. The game's systems by default (GetGameStandWorld); tests hand in
// their own.
class IStandWorld
{
public:
    virtual ~IStandWorld() = default;
    // The active camera's world matrix; false without a camera.
    virtual bool GetCamera(CMatrix4f& out) const = 0;
    // The nearest hit along the unit direction within length.
    virtual bool CastRay(const CVector3f& origin, const CVector3f& direction, float length,
                         SPfxRayResult& result) const = 0;
    // Whether a sphere there overlaps anything.
    virtual bool CollideSphere(const CVector3f& centre, float radius) const = 0;
    virtual float GetTerrainHeight(float x, float z) const = 0;
    virtual CVector3f GetTerrainNormal(float x, float z) const = 0;
    // The tree or bush whose collision the hit's shape key names, found in
    // the vegetation cell at the point; null when there is none.
    virtual CVegetationModel* FindVegetation(const CVector3f& point, int32_t shapeKey) const = 0;
    // The vegetation kind of a placed model (3 trees) and the lookup3 key of
    // its type's model name.
    virtual int32_t GetVegetationKind(const CVegetationModel& model) const = 0;
    virtual uint32_t GetVegetationModelKey(const CVegetationModel& model) const = 0;
    // The placed model's world matrix of this frame.
    virtual CMatrix4f GetVegetationMatrix(const CVegetationModel& model) const = 0;
    // The trunk's radius from the hit shape: read from a sphere or capsule,
    // computed from a box or hull; 0 for any other shape.
    virtual float GetHitShapeRadius(const SPfxRayResult& result) const = 0;
    virtual void RaiseThreatNear(const CVector3f& position, float radius, float amount) = 0;
    virtual void SendUiEvent(const char* name) = 0;
    // The screen fader: toward black, or back from it, at a rate of one
    // full fade per 1 / rate seconds.
    virtual void StartFade(bool toBlack, float rate) = 0;
    // 0 clear, 1 black.
    virtual float GetFadeLevel() const = 0;
    // The player's character, null without one.
    virtual CCharacter* GetPlayerCharacter() const = 0;
};

IStandWorld& GetGameStandWorld();

// The landscape's tree or bush whose collision the shape key names, in the
// level-6 cell at the point; null when that cell is not resident.
CVegetationModel* FindVegetationByShape(const CVector3f& point, int32_t shapeKey);

// The look-at frame of the stands: rows side, up, forward (from the eye
// toward the target is -z), position.
CMatrix4f StandLookAt(const CVector3f& eye, const CVector3f& target);
