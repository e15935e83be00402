#pragma once
#include "AI/AIHitReports.h"
#include "AI/AutoUpdate.h"
#include "AI/Factory.h"
#include "AI/PlanningScheduler.h"
#include "Base/AppSystem.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NVumAI
{
class CAgent;
class CAIPathfindingSystem;
class IAgentAvatar;
class IRaycastScheduler;
namespace NGlobalPathfinding
{
class CGlobalPathfindingScheduler;
}

// A whole AI settings file, either form; false when it does not open or is
// damaged.
bool ReadAISettingsFile(const std::string& path, CPropertyContainer& root);

// Owns and drives the AI library: the factory of everything made by name,
// the planning budget shared by all agents, the team structures, the shared
// services updated every AI update and on-foot pathfinding. Main thread only.
class CAISystem : public IAppSystem, public CSingle<CAISystem>
{
public:
    static constexpr uint32_t kPlanningBudgetUs = 500;
    static constexpr int32_t kRoadSearchBudgetUs = 200;
    // Content nested deeper is cut off with a diagnostic.
    static constexpr int kMaxContentDepth = 64;

    struct SAutoUpdateEntry
    {
        std::unique_ptr<IAIAutoUpdate> object;
        TFactoryKey key;
    };

    // Microseconds the last update spent in each of its parts, by the
    // performance counter: what the budgets of the parts are held against.
    struct SUpdateTimes
    {
        double teams = 0.0;
        double planning = 0.0;
        double autoUpdates = 0.0;
        double raycasts = 0.0;
        double localPathfinding = 0.0;
    };

    CAISystem();
    ~CAISystem() override;
    CAISystem(const CAISystem&) = delete;
    CAISystem& operator=(const CAISystem&) = delete;

    const char* GetName() const override { return "CAISystem"; }
    // "aisystem.bin" then "aiparams.bin" from the AI folder ("AIPath", else
    // the path manager's), then the shared services' start and the road
    // network ("RoadNetworkFile"). False, naming the file, when a settings
    // file is missing or damaged.
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // One AI update: teams and their agents, plan searches, shared
    // services, ray casts, then on-foot pathfinding.
    virtual void Update(float dt);
    // The on-foot pathfinding's per-update work: tile cache, then path jobs.
    void UpdateLocalPathfinding();
    const SUpdateTimes& GetLastUpdateTimes() const { return m_lastTimes; }

    // Takes the object over and publishes it in every team blackboard.
    void RegisterAutoUpdate(std::unique_ptr<IAIAutoUpdate> object);
    // Not owned: the team that made it unregisters it before destroying it.
    void RegisterTeamStructure(CAITeamStructure* teamStructure);
    void UnregisterTeamStructure(CAITeamStructure* teamStructure);
    // A message reaches an agent through the avatar it is sent to: the member
    // of a registered team that drives that avatar, or null.
    CAgent* FindAgentForMessage(const IAgentAvatar& receiver) const;
    // The first shared service of kind "CAISoundEventSystem", or null.
    IAIAutoUpdate* FindSoundEventSystem() const;

    // Creates and registers the factory objects the content declares. Keys
    // declared by code are never replaced; every agent rebuilds its world
    // state once the outermost walk ends.
    void CreateFactoryObjectsFromProperties(const CPropertyContainer& properties);

    CAIFactory& GetFactory() { return *m_factory; }
    const CAIFactory& GetFactory() const { return *m_factory; }
    CAIPathfindingSystem* GetPathfinding() const { return m_pathfinding.get(); }
    CPlanningScheduler& GetPlanningScheduler() { return m_planningScheduler; }
    IRaycastScheduler* GetRaycastScheduler() const { return m_raycastScheduler.get(); }
    void SetRaycastScheduler(std::unique_ptr<IRaycastScheduler> scheduler);
    // The game's avatar reports projectile hits here.
    CAIHitReports& GetHitReports() { return m_hitReports; }
    NGlobalPathfinding::CGlobalPathfindingScheduler* GetGlobalPathfinding() const
    {
        return m_globalPathfinding;
    }
    const TAITeamStructures& GetTeamStructures() const { return m_teamStructures; }
    const std::vector<SAutoUpdateEntry>& GetAutoUpdates() const { return m_autoUpdates; }
    // The AI folder of the last start-up, as a data path ("AI\").
    const std::string& GetAIDirectory() const { return m_aiDirectory; }

    // Takes over a new factory object (from the AI object pool): the factory's
    // entry becomes its only owner. False, with nothing registered, for null
    // (an exhausted pool).
    static bool RegisterFactoryObject(CAIFactory& factory, CAIFactoryObject* object);
    // Tells the object its self pointer, then enters it under its key; a key
    // registered before loses its object.
    static bool RegisterSharedFactoryObject(CAIFactory& factory,
                                            const std::shared_ptr<CAIFactoryObject>& object);

private:
    struct SFactoryDeleter
    {
        void operator()(CAIFactory* factory) const;
    };

    void WalkContent(const CPropertyContainer& properties);
    void CreateFactoryObject(const CPropertyContainer& properties, const TFactoryKey& key);
    void SyncAgents();
    void PublishAutoUpdate(CAITeamStructure& teamStructure, const SAutoUpdateEntry& entry) const;
    void StartGlobalPathfinding(const std::string& fileName);

    std::unique_ptr<CAIPathfindingSystem> m_pathfinding;
    std::unique_ptr<CAIFactory, SFactoryDeleter> m_factory;
    CPlanningScheduler m_planningScheduler;
    TAITeamStructures m_teamStructures;
    std::vector<SAutoUpdateEntry> m_autoUpdates;
    int m_contentDepth = 0;
    std::unique_ptr<IRaycastScheduler> m_raycastScheduler;
    CAIHitReports m_hitReports;
    NGlobalPathfinding::CGlobalPathfindingScheduler* m_globalPathfinding = nullptr;
    std::string m_aiDirectory;
    SUpdateTimes m_lastTimes;
};
} // namespace NVumAI
