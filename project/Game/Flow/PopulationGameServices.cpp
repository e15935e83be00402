/*
 * Connects the animal population to the running game: world queries, the characters its animals
 * are shown by, and their spawning and release. An animal's body is reached through its team agent
 * and looked up again on each use, so a wrapper also answers while the agent has no body.
 * SpawnCharacter asks the spawn system for an agent and wraps it; the population then drives the
 * wrapper, and ReleaseCharacter hands the same agent back. Threat, nervousness and health have
 * local copies for the time without a planning agent or a body.
 */
#include "AI/ActionPlanner.h"
#include "AI/PlanningAgent.h"
#include "Base/Debug.h"
#include "Game/AI/AIPatchManager.h"
#include "Game/AI/AITeam.h"
#include "Game/AI/SpawnSystem.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/ThreatenedSense.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/Character/AgentBody.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Game.h"
#include "GameSystem/World/WorldTime.h"
#include "Graphics/CameraManager.h"
#include "Graphics/CharacterPDVariant.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/PDManager.h"
#include "System/Landscape/TerrainMap.h"

#include <algorithm>

namespace
{
// Holds no state; what depends on a singleton looks it up at the time of the call and has an
// answer for when it does not exist.
class CGamePopulationWorld final : public IPopulationWorld
{
public:
    float GetHourOfDay() const override
    {
        const CWorldTime* time = CWorldTime::GetInstance();
        return time ? time->timeOfDay : 12.0f;
    }
    bool GetCameraPosition(CVector3f& position) const override
    {
        const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        if (!cameras)
            return false;
        position = cameras->GetActiveCamera().world.GetRow(3);
        return true;
    }
    // The :: is needed here and in GetTerrainNormal: the unqualified name would find this member
    // first, and the method would call itself without end.
    float GetTerrainHeight(const CVector3f& position) const override { return ::GetTerrainHeight(position); }
    CVector3f GetTerrainNormal(const CVector3f& position) const override
    {
        return ::GetTerrainNormal(position);
    }
    int32_t GetGroundKind(const CVector3f& position) const override
    {
        const STerrainMaterial* material = GetTerrainMaterial(position);
        return material ? int32_t(material->metaMaterial) : 0;
    }
    bool IsRunning() const override { return g_gameState == E_GAME_RUN; }
    bool GetPlayerPosition(CVector3f& position) const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        const std::shared_ptr<CGameObject> character = player ? player->GetCharacter() : nullptr;
        CMatrix4f transform;
        if (!character || !character->GetTransform(transform))
            return false;
        position = transform.GetRow(3);
        return true;
    }
    void ResetPlayerDevices() override
    {
        if (CPlayer::GetInstance())
            ResetPlayerTervokMate();
    }
};

// An animal team agent as the population sees it. The mirrored values live
// in the agent's world state; without a planning agent they are kept here.
class CAgentPopulationCharacter final : public IPopulationCharacter
{
public:
    // Places the character at once. m_agent is filled before this block runs, and GameObject and
    // Body read it from there; the parameter has been moved from by then.
    CAgentPopulationCharacter(std::shared_ptr<NAITeam::CAIAgent> agent, const CMatrix4f& transform)
        : m_agent(std::move(agent)), m_transform(transform)
    {
        if (const std::shared_ptr<CGameObject> object = GameObject())
            object->SetTransform(transform);
        if (CAnimalCharacter* body = Body())
        {
            body->SetTransform(transform);
            body->FollowProxyBody();
        }
    }

    // An animal body keeps the health, the hits reach it.
    bool IsDead() const override { return GetHealth() <= 0.0f; }
    // The world state wins when there is one; m_threatLevel, the last level given to SetThreat,
    // answers otherwise. GetThreatState and IsNervous choose the same way.
    float GetThreatLevel() const override
    {
        const NVumAI::TWorldStateVector* states = States();
        return states ? NThreatKeys::GetThreatLevel(*states) : m_threatLevel;
    }
    int32_t GetThreatState() const override
    {
        const NVumAI::TWorldStateVector* states = States();
        return states ? NThreatKeys::GetThreatState(*states) : m_threatState;
    }
    bool IsNervous() const override
    {
        const NVumAI::TWorldStateVector* states = States();
        return states ? NThreatKeys::IsNervous(*states) : m_nervous;
    }
    bool GetTransform(CVector3f& position, CVector3f& forward) const override
    {
        // Sources in order: the game object, the animal body, then m_transform, which keeps the
        // transform given at construction and does not follow later movement.
        CMatrix4f transform = m_transform;
        if (const std::shared_ptr<CGameObject> object = GameObject())
            object->GetTransform(transform);
        else if (const CAnimalCharacter* body = Body())
            transform = body->GetWorldMatrix();
        position = transform.GetRow(3);
        forward = transform.GetRow(2);
        return true;
    }
    // Writes both places: the local values, so that they hold the last threat if there is no
    // planning agent, and the world state that the getters prefer.
    void SetThreat(float level, int32_t state) override
    {
        m_threatLevel = level;
        m_threatState = state;
        if (NVumAI::TWorldStateVector* states = States())
        {
            NThreatKeys::SetThreatLevel(*states, level);
            NThreatKeys::SetThreatState(*states, state);
        }
    }
    void SetNervous(bool nervous) override
    {
        m_nervous = nervous;
        if (NVumAI::TWorldStateVector* states = States())
            NThreatKeys::SetNervous(*states, nervous);
    }
    // With a body its health is the one that counts. m_health may differ from it, since a hit on
    // the body itself does not pass through here.
    float GetHealth() const override
    {
        const CAnimalCharacter* body = Body();
        return body ? body->GetHealth() : m_health;
    }
    void SetHealth(float health) override
    {
        // Capped by the maximum as it stands now, so the maximum has to be raised first: with the
        // starting maximum of 1, SetHealth(2.5) stores 1, and a later SetMaximumHealth(3) leaves
        // it at 1.
        m_health = std::min(health, m_maximumHealth);
        if (CAnimalCharacter* body = Body())
            body->SetHealth(m_health);
    }
    void SetAntlerBuilder(IAntlerBuilder* builder) override
    {
        if (CAnimalCharacter* body = Body())
            body->SetAntlerBuilder(builder);
    }
    bool AttachFeature(const SFeatureAttachment& feature) override
    {
        CAnimalCharacter* body = Body();
        return body && body->AttachFeatures(feature.kind, feature.bone, feature.model, feature.mirrored, false,
                                            feature.value, feature.baseScore);
    }
    void AttachScaleFeatures(const std::vector<SAnimalFeatureEntry>& features) override
    {
        CAnimalCharacter* body = Body();
        if (!body || features.empty())
            return;
        std::vector<CAnimalCharacter::SNamedBoneOffset> offsets;
        for (const SAnimalFeatureEntry& feature : features)
            offsets.push_back({feature.scale, feature.offset, feature.bones});
        body->AttachBoneOffsets(offsets);
    }
    void DetachFeatures() override
    {
        if (CAnimalCharacter* body = Body())
            body->DetachFeatures();
    }
    void SetMaximumHealth(float health) override
    {
        m_maximumHealth = health;
        // Lowering the maximum pulls the stored health down; raising it does not heal. Health 1
        // under a maximum of 0.6 becomes 0.6 and stays there when the maximum returns to 1.
        m_health = std::min(m_health, health);
        if (CAnimalCharacter* body = Body())
            body->SetMaxHealth(health);
    }
    void ApplyDamage(float damage) override
    {
        // Not clamped, so this copy can fall below 0, which IsDead also takes as dead: 0.3 less
        // 0.5 gives -0.2.
        m_health -= damage;
        // Through the body's damage, so that its death follows.
        if (CAnimalCharacter* body = Body())
            body->TakeDamage(damage, 0, nullptr);
    }
    void LieDead() override
    {
        // Without a body this zero is what makes IsDead true; with one, the answer comes from the
        // body's health.
        m_health = 0.0f;
        if (CAnimalCharacter* body = Body())
            body->LieDead();
    }
    // The body hears of its record before it is activated.
    void SetRecord(CPopulationAnimal* animal) override
    {
        if (CAnimalCharacter* body = Body())
            body->SetPopulationEntry(animal);
    }
    bool GetBonePosition(const char* bone, CVector3f& position) const override
    {
        const CAnimalCharacter* body = Body();
        return body && body->GetBonePosition(bone, position);
    }
    bool CanCall() const override
    {
        const CAnimalCharacter* body = Body();
        return body && body->CanCall();
    }
    bool PlayCall() override
    {
        CAnimalCharacter* body = Body();
        // Asked again here, so a caller need not go through CanCall first; true means that the
        // call was passed to the body.
        if (!body || !body->CanCall())
            return false;
        body->Call();
        return true;
    }
    // A fading corpse fades its body and the body's features.
    void SetFade(float fade) override
    {
        if (CAnimalCharacter* body = Body())
            body->SetAlpha(fade);
    }
    // The body's animation sends its track events with the body's base.
    bool IsSender(const void* sender) const override
    {
        // Null has to be turned away first: without a game object, object.get() is null too, and
        // the comparison below would take a null sender for this animal.
        if (!sender)
            return false;
        const std::shared_ptr<CGameObject> object = GameObject();
        const CAnimalCharacter* body = Body();
        // The wrapper, the game object, the body and the body's base count as this animal. The
        // base is compared separately because, as an untyped pointer, its address need not equal
        // the body's.
        return sender == this || sender == object.get() ||
               (body && (sender == body || sender == &body->GetBase()));
    }
    // The planner runs while it executes a plan; its running action is the
    // plan's last step.
    const char* GetRunningAction() const override
    {
        const NVumAI::CAIPlanningAction* action = RunningAction();
        return action ? action->GetClassId()->c_str() : nullptr;
    }
    // An executing planner whose plan has no steps counts as not running, since RunningAction then
    // has no last step to return.
    bool IsPlannerRunning() const override { return RunningAction() != nullptr; }
    NVumAI::CAgent* GetPlanningAgent() const override
    {
        return m_agent && m_agent->planningAgent ? m_agent->planningAgent.get() : nullptr;
    }
    bool IsAnimationDead() const override
    {
        const CAnimalCharacter* body = Body();
        return body && body->GetBaseLayerState() == NAnimalAIKeys::S_DEAD();
    }
    void SetActive(bool active) override
    {
        if (CAnimalCharacter* body = Body())
            body->SetActive(active);
    }
    bool IsAirborne() const override
    {
        const CAnimalCharacter* body = Body();
        return body && body->IsAirborne();
    }
    bool IsInBed() const override
    {
        const CAnimalCharacter* body = Body();
        // An animal still on its way down counts as in bed, not just one that already lies.
        return body && (body->IsLying() || body->IsLayingDown());
    }
    bool IsGettingUp() const override
    {
        const CAnimalCharacter* body = Body();
        return body && body->IsGettingUp();
    }
    bool IsInDyingState() const override
    {
        const CAnimalCharacter* body = Body();
        return body && body->IsDying();
    }
    int32_t GetActivityCode() const override
    {
        const CAnimalCharacter* body = Body();
        // The qualified name calls the interface's default directly; without it the method would
        // call itself.
        return body ? body->GetActivityCode() : IPopulationCharacter::GetActivityCode();
    }
    // Below 1 while the body's base layer blends into its state: a body
    // falling or lying down flattens the grass under it until it is there.
    float GetAnimationBlend() const override
    {
        const CAnimalCharacter* body = Body();
        return body ? body->GetBaseLayerBlend() : 1.0f;
    }
    // The occlusion queries of the body's model; none without one.
    float GetVisiblePixelCount() const override
    {
        const CAnimalCharacter* body = Body();
        SGameModelInstance* model = body ? body->GetBase().GetModelInstance() : nullptr;
        uint32_t pixels = 0;
        if (model && model->instance)
            model->instance->QueryOcclusion(&pixels);
        return float(pixels);
    }
    const std::shared_ptr<NAITeam::CAIAgent>& GetAgent() const { return m_agent; }

private:
    const NVumAI::CAIPlanningAction* RunningAction() const
    {
        NVumAI::CActionPlanner* planner =
            m_agent && m_agent->planningAgent ? m_agent->planningAgent->GetPlanner() : nullptr;
        if (!planner)
            return nullptr;
        const int state = planner->GetState();
        // Steps are looked at in these two states only; in another state the last step of a stored
        // plan would be taken for a running action.
        if (state != NVumAI::CActionPlanner::kExecuting &&
            state != NVumAI::CActionPlanner::kExecutingAndSearching)
            return nullptr;
        const std::vector<NVumAI::CAIPlanningNode>& steps = planner->GetCurrentPlan().steps;
        return steps.empty() ? nullptr : steps.back().action;
    }
    NVumAI::TWorldStateVector* States() const
    {
        return m_agent && m_agent->planningAgent ? &m_agent->planningAgent->GetWorldState() : nullptr;
    }
    CRtti* GetBodyObject() const override { return Body(); }

    // Two ways lead to the animal: the agent body's character, if its class id says it is a
    // CAnimalCharacter, otherwise the game object, tried with dynamic_cast. The result is a plain
    // pointer that owns nothing and may be null, so callers test it and use it at once.
    CAnimalCharacter* Body() const
    {
        const std::shared_ptr<CRtti> character =
            m_agent && m_agent->body ? m_agent->body->GetCharacter() : nullptr;
        if (!character || !character->IsKindOf(CAnimalCharacter::StaticClassId()))
            return dynamic_cast<CAnimalCharacter*>(GameObject().get());
        // The agent's body keeps the character alive.
        return static_cast<CAnimalCharacter*>(character.get());
    }
    std::shared_ptr<CGameObject> GameObject() const
    {
        return m_agent && m_agent->body ? m_agent->body->GetGameObject() : nullptr;
    }

    // May be null: Body, GameObject and States test it first, and the local values below then
    // answer.
    std::shared_ptr<NAITeam::CAIAgent> m_agent;
    CMatrix4f m_transform;
    float m_threatLevel = 0.0f;
    int32_t m_threatState = 0;
    bool m_nervous = false;
    float m_health = 1.0f;
    float m_maximumHealth = 1.0f;
};

class CGameAnimalCharacterSpawner final : public IAnimalCharacterSpawner
{
public:
    explicit CGameAnimalCharacterSpawner(CAnimalPopulationManager& manager) : m_manager(manager) {}

    std::shared_ptr<IPopulationCharacter> SpawnCharacter(const SAnimalSpawnRequest& request) override
    {
        CSpawnSystem* spawn = CSpawnSystem::GetInstance();
        if (!spawn || !request.type || !request.animal)
            return nullptr;
        const CAnimalType& type = *request.type;
        // The seed passed here is the one GameAnimalTexture uses for the animal's paper doll.
        std::shared_ptr<NAITeam::CAIAgent> agent = spawn->GetAnimalSpawner().SpawnAnimalAgent(
            type.agentType, request.paperDollFile, type.GetName(), type.animalClass, 0,
            request.animal->sizePercent, request.animal->variationSeeds[0], request.animal->sizePercent);
        if (!agent)
            return nullptr;
        return std::make_shared<CAgentPopulationCharacter>(std::move(agent), request.transform);
    }
    void ReleaseCharacter(const std::shared_ptr<IPopulationCharacter>& character) override
    {
        // The cast turns away null and characters of another kind; for the rest, the wrapped agent
        // is given back. The wrapper keeps its own share of the agent until it is destroyed.
        const auto* agent = dynamic_cast<const CAgentPopulationCharacter*>(character.get());
        CSpawnSystem* spawn = CSpawnSystem::GetInstance();
        if (agent && spawn)
            spawn->GetAnimalSpawner().DespawnAnimalAgent(agent->GetAgent());
    }
    bool FindNavigablePosition(CVector3f& position, int32_t layer) override
    {
        CAIPatchManager* patches = m_manager.GetPatchManager();
        // Without a patch manager the answer is false and position stays as the caller gave it.
        return patches && patches->FindFreePosition(layer, position, 8);
    }
    // The 1 cm is taken off beforehand so that the lift cancels out: a centre at y 5.00 is passed
    // as 4.99 and tested at 5.00.
    bool IsSphereBlocked(const CVector3f& centre, float radius) override
    {
        // The probe lifts the sphere 1 cm above the point it is given.
        return GetGameSpawnPositionProbe().IsBlocked(CVector3f(centre.x, centre.y - 0.01f, centre.z), radius);
    }

private:
    CAnimalPopulationManager& m_manager;
};
} // namespace

IPopulationWorld& GetGamePopulationWorld()
{
    static CGamePopulationWorld world;
    return world;
}

// Builds a paper doll variant for the animal and asks for its first material's texture. The result
// is empty without a doll manager, and also, after a log line, when there is no variant or no
// texture.
std::string GameAnimalTexture(const CPopulationAnimal& animal)
{
    NPaperDoll::CPDManager* dolls = NPaperDoll::CPDManager::GetInstance();
    if (!dolls)
        return {};
    const CAnimalPopulation& population = animal.GetPopulation();
    const CAnimalType& type = population.GetType();
    const std::string& file =
        animal.sex == CPopulationAnimal::E_FEMALE ? type.femalePaperDollFile : type.malePaperDollFile;
    const auto& variants = population.GetManager().GetPaperDollVariants();
    const int32_t seed = animal.variationSeeds[0];
    // A valid paperDoll index picks one of the manager's variants; another value leaves the choice
    // to the file and the seed. With 3 variants, 0 to 2 are valid, while -1 and 3 go to
    // CreateCharacterVariant.
    const std::shared_ptr<NPaperDoll::CCharacterPDVariant> variant =
        animal.paperDoll >= 0 && size_t(animal.paperDoll) < variants.size()
            ? dolls->CreateSpecifiedCharacterVariant(file, *variants[size_t(animal.paperDoll)], seed)
            : dolls->CreateCharacterVariant(file, seed);
    std::string texture = variant ? dolls->GetFirstMaterialTexture(*variant) : std::string();
    if (texture.empty())
        DebugPrintf("CAnimalPopulationManager: %s %d's paper doll \"%s\" has no material to ask: texture id 0\n",
                    type.GetName(), animal.serialNumber, file.c_str());
    return texture;
}

// For an agent that already exists: it gets the same wrapper as one from SpawnCharacter, is moved
// to the transform, and is accepted by ReleaseCharacter.
std::shared_ptr<IPopulationCharacter> MakeAgentPopulationCharacter(std::shared_ptr<NAITeam::CAIAgent> agent,
                                                                   const CMatrix4f& transform)
{
    return std::make_shared<CAgentPopulationCharacter>(std::move(agent), transform);
}

// The spawner keeps a reference to the manager and uses it to find navigable positions, so the
// manager must outlive it.
std::unique_ptr<IAnimalCharacterSpawner> MakeGameAnimalCharacterSpawner(CAnimalPopulationManager& manager)
{
    return std::make_unique<CGameAnimalCharacterSpawner>(manager);
}
