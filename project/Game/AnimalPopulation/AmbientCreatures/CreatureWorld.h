#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <string>

class CGameObject;
#include "Base/PropertyContainerFwd.h"
struct SAnimalHitRecordOut;
struct SGameModelInstance;

// What the ambient creatures use of the game around them: the clock, the
// camera, the weather, the ground, rays, models, effects, the death bodies
// of shot rats and the player's side of a hit report. The game's answers
// come from GetGameCreatureWorld; tests hand in their own.
class ICreatureWorld
{
public:
    virtual ~ICreatureWorld() = default;

    // --- Clock ---
    virtual bool IsClockPaused() const = 0;
    virtual float GetFrameTime() const = 0;
    // Frames per second.
    virtual float GetFrameRate() const = 0;
    virtual uint32_t GetTimeMs() const = 0;

    // --- Camera: rows right, up, backward, position ---
    virtual bool GetCamera(CMatrix4f& world) const = 0;
    // Between the camera's near and far planes along its view.
    virtual bool IsPointInRange(const CVector3f& point) const = 0;
    virtual bool IsSphereVisible(const CVector3f& centre, float radius) const = 0;
    // The render frame whose copy of a transform the main thread writes.
    virtual uint32_t GetRenderFrame() const = 0;

    // --- Weather ---
    virtual void GetWeather(float& severity, float& precipitation) const = 0;

    // --- Ground ---
    virtual float GetTerrainHeight(const CVector3f& position) const = 0;
    virtual CVector3f GetTerrainNormal(const CVector3f& position) const = 0;
    // The ground material there is named "Grass".
    virtual bool IsGrass(const CVector3f& position) const = 0;

    // --- Physics: true on a hit; terrain tells a height field from a body ---
    virtual bool CastRay(const CVector3f& from, const CVector3f& to, bool& terrain) const = 0;

    // --- Models (file names with ".rbm") ---
    virtual SGameModelInstance* CreateModel(const std::string& file, const CMatrix4f& transform) = 0;
    virtual void ReleaseModel(SGameModelInstance* model) = 0;
    // The transform goes into the current render frame's copy.
    virtual void PlaceModel(SGameModelInstance* model, const CMatrix4f& transform, float alpha) = 0;
    // Prepared and added to the above- or under-water model list.
    virtual void SubmitModel(SGameModelInstance* model, bool underWater) = 0;

    // --- Effects ---
    virtual void PlayEffect(int32_t id, const CMatrix4f& transform) = 0;

    // --- Death bodies: a "CSimpleRigidObject" kept out of the world ---
    virtual std::shared_ptr<CGameObject> CreateDeathBody(const CPropertyContainer* description) = 0;
    virtual void DestroyDeathBody(const std::shared_ptr<CGameObject>& body) = 0;
    virtual void DropDeathBody(const std::shared_ptr<CGameObject>& body, const CMatrix4f& transform) = 0;
    virtual void PushDeathBody(const std::shared_ptr<CGameObject>& body, const CVector3f& angular,
                               const CVector3f& linear) = 0;
    virtual CVector3f GetDeathBodyPosition(const std::shared_ptr<CGameObject>& body) const = 0;

    // --- The player and the online report ---
    virtual CVector3f GetPlayerPosition() const = 0;
    virtual int32_t GetPlayerStance() const = 0;
    virtual int32_t GetHidingPlace() const = 0;
    virtual void QueueAnimalHit(const SAnimalHitRecordOut& record) = 0;
};

// The game's: the engine's singletons, the player through the clue services.
ICreatureWorld& GetGameCreatureWorld();
