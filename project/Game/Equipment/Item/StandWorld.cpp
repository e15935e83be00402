/*
 * Answers the stands' questions from the game's own systems: camera, physics, terrain, vegetation,
 * animals, UI and fader. CGameStandWorld looks its managers up on each call and gives a neutral
 * answer, such as false, null or nothing done, when one is absent. A ray hit's shape key leads
 * through FindVegetation to a placed model, which the other vegetation calls then describe. The
 * object's sole state is the last fade target, which serves as the fade level while no fader runs.
 */
#include "Game/Equipment/Item/StandWorld.h"

#include "Base/Key.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Character/Character.h"
#include "Game/Equipment/Item/WeaponServices.h"
#include "Game/Gui/VireoGui.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/RenderEngine.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Landscape/VegetationManager.h"
#include "System/Landscape/VegetationModel.h"
#include "System/Landscape/VegetationModelPatch.h"
#include "System/Landscape/VegetationSet.h"
#include "System/Landscape/WorldGrid.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>

namespace
{
class CGameStandWorld final : public IStandWorld
{
public:
    // The output matrix is left untouched when there is no camera manager.
    bool GetCamera(CMatrix4f& out) const override
    {
        const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        if (!cameras)
            return false;
        out = cameras->GetActiveCamera().world;
        return true;
    }

    bool CastRay(const CVector3f& origin, const CVector3f& direction, float length,
                 SPfxRayResult& result) const override
    {
        const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
        if (!physics)
            return false;
        const SPfxRay ray{origin, direction};
        return physics->CastRay(ray, 0.0f, length, result, 0, true, nullptr, 0);
    }

    bool CollideSphere(const CVector3f& centre, float radius) const override
    {
        const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
        // The centre goes in twice, as both ends of the sphere's path, so this tests for an
        // overlap on the spot.
        return physics && physics->CollideSphere(centre, centre, radius, true, false);
    }

    // Without the leading :: the member of the same name would hide the free function.
    float GetTerrainHeight(float x, float z) const override { return ::GetTerrainHeight(CVector3f(x, 0.0f, z)); }
    CVector3f GetTerrainNormal(float x, float z) const override
    {
        return ::GetTerrainNormal(CVector3f(x, 0.0f, z));
    }

    CVegetationModel* FindVegetation(const CVector3f& point, int32_t shapeKey) const override
    {
        return FindVegetationByShape(point, shapeKey);
    }

    int32_t GetVegetationKind(const CVegetationModel& model) const override
    {
        // A model without a type answers -1, which cannot be mistaken for the tree kind, 3.
        return model.GetType() ? model.GetType()->vegetationType : -1;
    }

    uint32_t GetVegetationModelKey(const CVegetationModel& model) const override
    {
        return model.GetType() ? MakeKeyFromString(model.GetType()->modelFile) : 0u;
    }

    CMatrix4f GetVegetationMatrix(const CVegetationModel& model) const override { return model.GetTransform(); }

    float GetHitShapeRadius(const SPfxRayResult& result) const override
    {
        // The hit's leaf shape goes before its overall shape, which is the fallback when no leaf
        // is named.
        const NPlatform::CPhysicsShape* shape = result.hitLeaf ? result.hitLeaf : result.hitShape;
        if (!shape)
            return 0.0f;
        // These four kinds are measured by their bounding box; any other kind reports 0, which
        // callers must take as no radius.
        switch (shape->GetShapeKind())
        {
        case NPlatform::EPhysicsShapeKind::Sphere:
        case NPlatform::EPhysicsShapeKind::Capsule:
        case NPlatform::EPhysicsShapeKind::Box:
        case NPlatform::EPhysicsShapeKind::ConvexHull:
            break;
        default:
            return 0.0f;
        }
        // The trunk stands along the shape's own y axis: its horizontal
        // half-width is the radius.
        const NPlatform::SPhysicsBox box = shape->GetAabb(NPlatform::SPhysicsTransform{}, 0.0f);
        // The mean of the two half-widths: a box 0.4 wide in x and 0.6 in z gives 0.25 * (0.4 +
        // 0.6) = 0.25. For an upright capsule both widths are equal and the result is its radius.
        return 0.25f * ((box.max.x - box.min.x) + (box.max.z - box.min.z));
    }

    void RaiseThreatNear(const CVector3f& position, float radius, float amount) override
    {
        if (CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance())
            populations->RaiseThreatNear(position, radius, amount);
    }

    // A UI event for the HUD (slot 1), kept until the HUD runs; a game
    // event of that name would reach no presentation.
    void SendUiEvent(const char* name) override
    {
        if (CVireoGui* gui = CVireoGui::GetInstance())
            gui->SendEvent(CVireoGui::kMainSlot, name);
    }

    // Without post effects the fade never runs: the level jumps to its end,
    // so that the stands never wait on a fade that does not come.
    void StartFade(bool toBlack, float rate) override
    {
        // Noted before the early return, since GetFadeLevel falls back on it.
        m_target = toBlack ? 1.0f : 0.0f;
        NGraphicsEngine::CPostEffectsManager* fader = Fader();
        // The negated test also refuses a NaN rate, so the divisions below get a positive number.
        if (!fader || !(rate > 0.0f))
            return;
        // The fader takes a duration, not a rate: 0.5 fades per second become 2 seconds.
        const float black[3] = {0.0f, 0.0f, 0.0f};
        if (toBlack)
            fader->StartFadeToColour(black, 1.0f / rate);
        else
            fader->StartFadeFromColour(black, 1.0f / rate);
    }

    float GetFadeLevel() const override
    {
        const NGraphicsEngine::CPostEffectsManager* fader = Fader();
        // With a fader the level moves gradually; without one it is exactly 0 or 1 as soon as
        // StartFade has run.
        return fader ? fader->GetFadeAlpha() : m_target;
    }

    CCharacter* GetPlayerCharacter() const override
    {
        // The cast gives null both for a missing player and for one that is not a CCharacter.
        return dynamic_cast<CCharacter*>(GetGameWeaponServices().GetPlayerCharacter());
    }

private:
    // A disabled effects manager counts as none. The check is repeated on each call, so switching
    // the effects on or off takes hold at the next question.
    static NGraphicsEngine::CPostEffectsManager* Fader()
    {
        NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
        NGraphicsEngine::CPostEffectsManager* fader = engine ? engine->GetPostEffectsManager() : nullptr;
        return fader && fader->IsEnabled() ? fader : nullptr;
    }

    float m_target = 0.0f;
};
} // namespace

CVegetationModel* FindVegetationByShape(const CVector3f& point, int32_t shapeKey)
{
    // A negative key is refused before the cast to unsigned below, where -1 would turn into
    // 4294967295.
    if (shapeKey < 0 || !GetVegetationRing(CVegetationManager::E_RING_MODELS))
        return nullptr;
    // Only the cell under the point is searched: a model that belongs to a neighbouring cell is
    // not found, even if its branches reach over the point.
    const SGridCell cell = WorldToGridCell(6, point.x, point.z);
    CVegetationModelPatch* patch = GetVegetationCell(cell.x, cell.z);
    // The ring slot may still hold another cell of the same slot.
    if (!patch || patch->x != cell.x || patch->z != cell.z)
        return nullptr;
    return patch->GetModelOfShape(static_cast<uint32_t>(shapeKey));
}

IStandWorld& GetGameStandWorld()
{
    // Built at the first call and shared by all callers from then on, fade target included.
    static CGameStandWorld world;
    return world;
}

CMatrix4f StandLookAt(const CVector3f& eye, const CVector3f& target)
{
    CMatrix4f out;
    // World y is the up reference, so a target straight above or below the eye defines no side
    // direction.
    CMatrix4f::SetLookAtWorld(target, out, eye, CVector3f(0.0f, 1.0f, 0.0f));
    // The position row is set to the eye explicitly, whatever the look-at call leaves there.
    out.SetTranslation(eye);
    return out;
}
