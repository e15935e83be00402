#include "Game/AnimalBehaviour/SteeringProbeWorld.h"

#include "Game/AnimalBehaviour/AITerrain.h"
#include "Game/AnimalBehaviour/SteeringProbes.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterManager.h"
#include "Graphics/Model.h"
#include "Graphics/ModelCollection.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "platform/System/Random.h"

#include <cmath>
#include <vector>

namespace
{
class CGameProbeWorld final : public NSteeringProbes::IProbeWorld
{
public:
    const IAITerrain& GetTerrain() const override { return GetLandscapeAITerrain(); }
    // The landscape places no trees with colliders yet.
    void ForEachTree(const CVector3f&, const CVector3f&,
                     const std::function<bool(const NSteeringProbes::STree&)>&) const override
    {
    }
    // The static models of every loaded collection whose sphere comes within
    // the radius of the centre.
    void ForEachModel(const CVector3f& centre, float radius,
                      const std::function<void(const NSteeringProbes::SModelSphere&)>& visit) const override
    {
        std::vector<SSphereHit> hits;
        for (CModelCollection* collection = CModelCollection::GetFirst(); collection;
             collection = collection->GetNext())
            CSphereCallback(collection->GetGrid(), *collection, centre, hits, radius).WalkAll();
        for (const SSphereHit& hit : hits)
        {
            if (!hit.record || !hit.record->instance || !hit.record->instance->model)
                continue;
            NSteeringProbes::SModelSphere sphere;
            sphere.centre = hit.centre;
            sphere.radius = hit.record->instance->model->radius;
            sphere.identity = reinterpret_cast<uintptr_t>(hit.record);
            visit(sphere);
        }
    }
    void ForEachCharacter(const std::function<void(const NSteeringProbes::SCharacter&)>& visit) const override
    {
        const CCharacterManager* manager = CCharacterManager::GetInstance();
        if (!manager)
            return;
        for (const NCharacterSystem::CCharacterBase* character : manager->GetCharacters())
        {
            if (!character)
                continue;
            const CMatrix4f& world = character->GetWorldTransform();
            NSteeringProbes::SCharacter other;
            other.identity = reinterpret_cast<uintptr_t>(character);
            other.position = CVector3f(world.m[3][0], world.m[3][1], world.m[3][2]);
            other.velocity = character->GetWorldVelocity();
            // Characters face along -z.
            CVector3f forward(-world.m[2][0], 0.0f, -world.m[2][2]);
            const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
            other.forward = length > 0.0f ? forward * (1.0f / length) : CVector3f(0.0f, 0.0f, -1.0f);
            visit(other);
        }
    }
    int Random() const override { return NPlatform::Rand(); }
};
} // namespace

const NSteeringProbes::IProbeWorld& GetGameProbeWorld()
{
    static const CGameProbeWorld world;
    return world;
}
