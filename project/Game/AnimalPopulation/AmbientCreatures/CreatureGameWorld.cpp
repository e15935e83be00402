// The creatures' world in the running game: the engine's singletons, each
// tested before use, and the player through the clue services.
#include "Game/AnimalPopulation/AmbientCreatures/CreatureWorld.h"

#include "Base/Clock.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/World/GameWorld.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Weather.h"

namespace
{
// Holds no state of its own. The singletons are looked up again in the call that needs them, so an
// engine part may appear or go between two calls, and a missing one gives a neutral answer instead
// of a crash.
class CGameCreatureWorld final : public ICreatureWorld
{
public:
    bool IsClockPaused() const override
    {
        const Base::CClock* timer = Base::CClock::GetInstance();
        return timer && timer->IsPaused();
    }
    float GetFrameTime() const override
    {
        const Base::CClock* timer = Base::CClock::GetInstance();
        // Zero without a clock, while GetFrameRate still answers 30 then, so the two need not be
        // each other's inverse.
        return timer ? timer->GetFrameTime() : 0.0f;
    }
    float GetFrameRate() const override
    {
        const Base::CClock* timer = Base::CClock::GetInstance();
        // A missing clock, or one whose rate is not above zero, gives 30; the result is therefore
        // positive and a caller may divide by it.
        return timer && timer->GetFps() > 0.0f ? timer->GetFps() : 30.0f;
    }
    uint32_t GetTimeMs() const override
    {
        Base::CClock* timer = Base::CClock::GetInstance();
        return timer ? timer->GetTimeMs() : 0;
    }

    // On false the matrix is left as the caller had it, so the result must be tested before the
    // matrix is read.
    bool GetCamera(CMatrix4f& world) const override
    {
        const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        if (!cameras)
            return false;
        world = cameras->GetActiveCamera().world;
        return true;
    }
    bool IsPointInRange(const CVector3f& point) const override
    {
        const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        if (!cameras)
            return false;
        const NGraphicsEngine::CCamera& camera = cameras->GetActiveCamera();
        // The camera looks along minus its third row.
        const float depth = -CVector3f::Dot(point - camera.world.GetTranslation(), camera.world.GetRow(2));
        // Depth alone is compared, so a point far off to the side still passes. With the camera at
        // the origin and a third row of (0, 0, 1), the point (0, 0, -50) has depth 50 and the
        // point (0, 0, 50) has depth -50, behind the eye.
        return depth >= camera.nearPlane && depth <= camera.farPlane;
    }
    bool IsSphereVisible(const CVector3f& centre, float radius) const override
    {
        const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        return cameras && cameras->GetActiveCamera().IsSphereVisible(centre, radius);
    }
    uint32_t GetRenderFrame() const override { return NGraphicsEngine::GetGraphicsFrameCounter(); }

    void GetWeather(float& severity, float& precipitation) const override
    {
        // Without a weather nothing holds the creatures back.
        const CWeather* weather = CWeather::GetInstance();
        // The manager closes a kind only when the value is greater than its threshold, so this
        // zero still passes a threshold of zero.
        severity = weather ? weather->severity : 0.0f;
        precipitation = weather ? weather->precipitation : 0.0f;
    }

    // The leading :: picks the free function; without it the name would find this member again and
    // recurse without end.
    float GetTerrainHeight(const CVector3f& position) const override { return ::GetTerrainHeight(position); }
    CVector3f GetTerrainNormal(const CVector3f& position) const override { return ::GetTerrainNormal(position); }
    bool IsGrass(const CVector3f& position) const override
    {
        const STerrainMaterial* ground = GetTerrainMaterial(position);
        // A position with no material counts as not grass.
        return ground && ground->name == "Grass";
    }

    bool CastRay(const CVector3f& from, const CVector3f& to, bool& terrain) const override
    {
        // Written before the first early return, so a miss never leaves an old value with the
        // caller.
        terrain = false;
        const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
        if (!physics)
            return false;
        SPfxRayResult result;
        // The direction is the whole way from start to end, not a unit vector, so the limits 0 and
        // 1 below cover exactly the segment. From (0, 10, 0) to the origin it is (0, -10, 0), and
        // fraction 0.5 lies at (0, 5, 0).
        const SPfxRay ray{from, to - from};
        if (!physics->CastRay(ray, 0.0f, 1.0f, result, 0, true, nullptr, 0))
            return false;
        const IPfxInstance* instance = GetPfxInstance(result.hitBody);
        // A hit body without an instance still counts as a hit, just not as terrain.
        terrain = instance && instance->IsOfType(E_PFX_HEIGHT_FIELD);
        return true;
    }

    SGameModelInstance* CreateModel(const std::string& file, const CMatrix4f& transform) override
    {
        // An empty name names no file: nothing is looked up or drawn.
        CModelInstanceManager* models = CModelInstanceManager::GetInstance();
        if (!models || file.empty())
            return nullptr;
        SGameModelInstance* record = models->GetInstance(file, &transform, false, 0, false);
        // A record may come back without its instance. It is returned all the same so that the
        // caller can release it later; PlaceModel and SubmitModel pass over such a record.
        if (record && record->instance)
            record->instance->flags |= NModelSystem::CModelInstance::kVisible;
        return record;
    }
    void ReleaseModel(SGameModelInstance* model) override
    {
        // Null is accepted, so a caller may hand back the result of a failed CreateModel.
        if (CModelInstanceManager* models = CModelInstanceManager::GetInstance(); models && model)
            models->ReleaseInstance(model);
    }
    void PlaceModel(SGameModelInstance* model, const CMatrix4f& transform, float alpha) override
    {
        if (!model || !model->instance)
            return;
        model->instance->SetTransform(transform);
        model->instance->SetAlpha(alpha);
    }
    void SubmitModel(SGameModelInstance* model, bool underWater) override
    {
        // One model list here serves above and under the water.
        (void)underWater;
        if (!model || !model->instance)
            return;
        const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        // Without a camera the level of detail is prepared from a default-built position; the
        // model is still submitted.
        const CVector3f eye = cameras ? cameras->GetActiveCamera().world.GetTranslation() : CVector3f();
        const SModelReceivers& receivers = GetModelReceivers();
        // One receiver is enough to go on, and the other is then passed as null; only when both
        // are missing is there nowhere to submit to.
        if (!receivers.opaque && !receivers.transparent)
            return;
        model->instance->PrepareLod(eye);
        model->instance->Submit(receivers.opaque, receivers.transparent, false, false);
    }

    void PlayEffect(int32_t id, const CMatrix4f& transform) override
    {
        if (CEffectSystem* effects = CEffectSystem::GetInstance())
            effects->PlayEffect(id, &transform);
    }

    std::shared_ptr<CGameObject> CreateDeathBody(const CPropertyContainer* description) override
    {
        CGameWorld* world = CGameWorld::GetInstance();
        std::shared_ptr<CGameObject> body = world ? world->CreateObject("CSimpleRigidObject", false) : nullptr;
        auto* rigid = dynamic_cast<CSimpleRigidObject*>(body.get());
        // This one test covers a missing world, a failed creation and an object of another class,
        // because the cast of a null pointer is null too. In the last case the local pointer lets
        // go of the object on return.
        if (!rigid)
            return nullptr;
        if (description)
            rigid->SetProperties(*description);
        // Out of the world until its rat is shot.
        rigid->Hide();
        return body;
    }
    void DestroyDeathBody(const std::shared_ptr<CGameObject>& body) override
    {
        // Hidden first, then taken off the update list. The caller's own shared pointer is
        // untouched, so the object lives on until that is dropped too.
        if (auto* rigid = dynamic_cast<CSimpleRigidObject*>(body.get()))
            rigid->Hide();
        if (CGameWorld* world = CGameWorld::GetInstance(); world && body)
            world->RemoveFromUpdateList(body);
    }
    void DropDeathBody(const std::shared_ptr<CGameObject>& body, const CMatrix4f& transform) override
    {
        auto* rigid = dynamic_cast<CSimpleRigidObject*>(body.get());
        if (!rigid)
            return;
        // Moved while still hidden, so that it does not show up for a moment at its former place.
        rigid->Teleport(transform);
        rigid->Show();
        if (CGameWorld* world = CGameWorld::GetInstance())
            world->AddToUpdateList(body);
    }
    void PushDeathBody(const std::shared_ptr<CGameObject>& body, const CVector3f& angular,
                       const CVector3f& linear) override
    {
        auto* rigid = dynamic_cast<CSimpleRigidObject*>(body.get());
        // Null when the object is of another class or has no physics body at present; the push is
        // then dropped.
        CPfxRigidBody* physics = rigid ? rigid->GetBody() : nullptr;
        if (!physics)
            return;
        SetAngularVelocity(*physics, angular.x, angular.y, angular.z);
        SetLinearVelocity(*physics, linear);
    }
    CVector3f GetDeathBodyPosition(const std::shared_ptr<CGameObject>& body) const override
    {
        CMatrix4f transform;
        if (body && body->GetTransform(transform))
            return transform.GetTranslation();
        // The origin stands for "unknown", and a caller cannot tell it from a body that really
        // lies there.
        return {};
    }

    CVector3f GetPlayerPosition() const override { return GetGameClueServices().GetPlayerPosition(); }
    int32_t GetPlayerStance() const override { return GetGameClueServices().GetPlayerStance(); }
    int32_t GetHidingPlace() const override { return GetGameClueServices().GetHidingPlace(); }
    void QueueAnimalHit(const SAnimalHitRecordOut& record) override
    {
        GetGameClueServices().QueueAnimalHit(record);
    }
};
} // namespace

ICreatureWorld& GetGameCreatureWorld()
{
    // Built on the first call and kept until the program ends. Callers get a reference to the one
    // shared object and must not delete it.
    static CGameCreatureWorld world;
    return world;
}
