/*
 * Owns the AI's shared services, builds the factory's content from settings files and runs the AI
 * once per update. Construction starts the AI memory and creates the factory in it;
 * InitializeSystem then reads the content, initialises the auto-updates registered so far and may
 * start global pathfinding. Update runs teams, planning, auto-updates, raycasts and local
 * pathfinding in that order and times each part. Auto-updates are owned here and also published on
 * the blackboards of the team structures, which are only listed, not owned.
 */
#include "AI/AISystem.h"

#include "AI/AIFactoryObject.h"
#include "AI/AIMemory.h"
#include "AI/Blackboard.h"
#include "AI/GlobalPathfinding.h"
#include "AI/PathfindingSystem.h"
#include "AI/PlanningAgent.h"
#include "AI/RaycastScheduler.h"
#include "AI/TeamStructure.h"
#include "AI/TileCache.h"
#include "AI/WorldStateKey.h"
#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/TimeBudget.h"
#include "platform/System/Time.h"
#include "GameSystem/Resources/ResourceStreamer.h"

#include <algorithm>
#include <functional>

namespace NVumAI
{
namespace
{
using CAISettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t SystemKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A data path under the master root, when there is one.
std::string FullDataPath(const std::string& relative)
{
    const CPathManager* paths = CPathManager::GetInstance();
    return paths ? paths->GetFullPath(relative) : relative;
}

std::string DefaultAIDirectory()
{
    const CPathManager* paths = CPathManager::GetInstance();
    return paths ? paths->GetDirectory(CPathManager::KeyOf("AIDirectory")) : std::string("AI\\");
}

} // namespace

// Files whose extension maps to format 2 are opened as a stream and read by LoadBinary. For the
// others a successful Load is not enough: the parser must also report that it finished.
bool ReadAISettingsFile(const std::string& path, CPropertyContainer& root)
{
    CAISettingsFile file;
    if (CAISettingsFile::GetFormatFromExtension(path) == 2)
    {
        NLibrary::CFile stream;
        return stream.Open(path, 0, true) && file.LoadBinary(stream, root);
    }
    if (!file.Load(path, root, 0))
        return false;
    return file.GetLastParseResult() == CSimpleXMLParser::PARSE_FINISHED;
}

// The factory was built by MemNew inside the object pool, so a plain delete would hand its memory
// to the wrong heap. The destructor is called by hand and the block goes back to the pool it came
// from.
void CAISystem::SFactoryDeleter::operator()(CAIFactory* factory) const
{
    if (!factory)
        return;
    factory->~CAIFactory();
    MemFree(factory, EMemPool::Object);
}

CAISystem::CAISystem()
{
    PROFILE_SCOPE("CAISystem::CAISystem", "AI");
    // Has to come before MemNew below, which returns null while the memory is not started. The
    // factory can also be null when the pool is exhausted; InitializeSystem reports that.
    MemStartup();
    m_pathfinding = std::make_unique<CAIPathfindingSystem>();
    m_pathfinding->Create(CResourceStreamer::GetInstance(), DefaultAIDirectory());
    m_factory.reset(MemNew<CAIFactory>());
}

CAISystem::~CAISystem()
{
    // Reset by hand because members are destroyed only after this body, when MemShutdown may
    // already have returned the block that holds the factory.
    m_factory.reset();
    m_pathfinding.reset();
    m_raycastScheduler.reset();
    // Only an alias of an object owned by m_autoUpdates, so it is cleared before that list
    // destroys the object.
    m_globalPathfinding = nullptr;
    m_autoUpdates.clear();
    // Teams own their structures: only the list goes.
    m_teamStructures.clear();
    MemShutdown();
}

bool CAISystem::InitializeSystem(const CPropertyContainer* settings)
{
    PROFILE_SCOPE("CAISystem::InitializeSystem", "AI");
    // Settings are optional. File names are appended directly to this directory, so a configured
    // path must end with its separator.
    if (!settings || !settings->GetString(SystemKey("AIPath"), m_aiDirectory))
        m_aiDirectory = DefaultAIDirectory();
    if (!m_factory)
    {
        DebugPrintf("CAISystem: no AI memory for the factory\n");
        return false;
    }

    CPropertyContainer root;
    const std::string systemFile = m_aiDirectory + "aisystem.bin";
    if (!ReadAISettingsFile(FullDataPath(systemFile), root))
    {
        DebugPrintf("CAISystem: cannot read \"%s\"\n", systemFile.c_str());
        return false;
    }
    // World-state keys first, so that everything referring to them finds them.
    const uint32_t keysKey = SystemKey("WorldStateKeys");
    if (root.GetEntryKind(keysKey) == CPropertyContainer::kEntryChild)
        CreateFactoryObjectsFromProperties(root.GetChild(keysKey));
    // This walk starts at the root, so it can come through the world-state key section a second
    // time.
    CreateFactoryObjectsFromProperties(root);

    // Nothing here consumes the parameters, but they must be there.
    CPropertyContainer parameters;
    const std::string parametersFile = m_aiDirectory + "aiparams.bin";
    if (!ReadAISettingsFile(FullDataPath(parametersFile), parameters))
    {
        DebugPrintf("CAISystem: cannot read \"%s\"\n", parametersFile.c_str());
        return false;
    }

    // Reaches only objects registered before this point; RegisterAutoUpdate itself does not call
    // Initialize, so later ones get no call from here.
    for (const SAutoUpdateEntry& entry : m_autoUpdates)
        entry.object->Initialize();

    std::string roads;
    // Global pathfinding is optional: with no settings, no file name or an unreadable file,
    // initialisation still succeeds.
    if (settings && settings->GetString(SystemKey("RoadNetworkFile"), roads))
        StartGlobalPathfinding(m_aiDirectory + roads);
    DebugPrintf("CAISystem: %zu factory objects, global pathfinding %s\n", m_factory->GetSize(),
                m_globalPathfinding ? "on" : "off");
    return true;
}

void CAISystem::StartGlobalPathfinding(const std::string& fileName)
{
    NLibrary::CFile file;
    if (!file.Open(FullDataPath(fileName), 0, true))
    {
        DebugPrintf("CAISystem: road network \"%s\" does not open; global pathfinding stays off\n",
                    fileName.c_str());
        return;
    }
    std::unique_ptr<NGlobalPathfinding::CGlobalPathfindingScheduler> scheduler =
        NGlobalPathfinding::CreateGlobalPathfinding(file);
    if (!scheduler)
        return;
    // The address is taken before the move, which empties the local pointer but leaves the object
    // where it is. From then on m_autoUpdates owns it and updates it with the others.
    m_globalPathfinding = scheduler.get();
    RegisterAutoUpdate(std::move(scheduler));
}

void CAISystem::Update(float dt)
{
    PROFILE_SCOPE("CAISystem::Update", "AI");
    int64_t frequency = 0;
    QueryCounterFrequency(frequency);
    int64_t last = NPlatform::QueryPerformanceCounter();
    // Microseconds since the last part ended.
    const auto lap = [&frequency, &last]() {
        const int64_t now = NPlatform::QueryPerformanceCounter();
        // With 10,000,000 ticks per second, 25,000 ticks make 2,500 microseconds. A frequency of 0
        // gives 0 instead of a division by zero.
        const double micros = frequency > 0 ? double(now - last) * 1.0e6 / double(frequency) : 0.0;
        last = now;
        return micros;
    };
    // By index: a member's update may register or drop team structures.
    for (size_t i = 0; i < m_teamStructures.size(); ++i)
        m_teamStructures[i]->Update(dt);
    m_lastTimes.teams = lap();
    // Mode and budget are set again before each run, so a change made elsewhere does not last
    // beyond the next update.
    m_planningScheduler.SetMode(CPlanningScheduler::kTimeBudget);
    m_planningScheduler.SetTimeBudget(kPlanningBudgetUs);
    m_planningScheduler.Work();
    m_lastTimes.planning = lap();
    for (const SAutoUpdateEntry& entry : m_autoUpdates)
        entry.object->Update(m_teamStructures, dt);
    m_lastTimes.autoUpdates = lap();
    if (m_raycastScheduler)
        m_raycastScheduler->Update(dt);
    m_lastTimes.raycasts = lap();
    UpdateLocalPathfinding();
    m_lastTimes.localPathfinding = lap();
}

void CAISystem::UpdateLocalPathfinding()
{
    if (!m_pathfinding)
        return;
    // The tile cache goes first, so the pathfinding update works with the tiles as they stand
    // after it.
    if (CAITileCache* tiles = m_pathfinding->GetTileCache())
        tiles->Update();
    m_pathfinding->Update();
}

// Destroys the previous scheduler. Passing null is allowed and makes Update skip the raycast step.
void CAISystem::SetRaycastScheduler(std::unique_ptr<IRaycastScheduler> scheduler)
{
    m_raycastScheduler = std::move(scheduler);
}

// The blackboard receives a plain pointer without ownership, stored under the object's class name.
// A team structure without a blackboard is passed over.
void CAISystem::PublishAutoUpdate(CAITeamStructure& teamStructure, const SAutoUpdateEntry& entry) const
{
    if (CBlackboard* blackboard = teamStructure.GetBlackboard())
        blackboard->Set(entry.key, AIAutoUpdatePtr(entry.object.get()), 0.0f);
}

// Publishes the new object to the teams already listed, while RegisterTeamStructure publishes the
// listed objects to a new team. Together they cover both orders of registration.
void CAISystem::RegisterAutoUpdate(std::unique_ptr<IAIAutoUpdate> object)
{
    if (!object)
        return;
    // The key must be read before the push, because the move leaves object null.
    const TFactoryKey key(object->GetClassId()->c_str());
    m_autoUpdates.push_back(SAutoUpdateEntry{std::move(object), key});
    for (CAITeamStructure* teamStructure : m_teamStructures)
        PublishAutoUpdate(*teamStructure, m_autoUpdates.back());
}

void CAISystem::RegisterTeamStructure(CAITeamStructure* teamStructure)
{
    if (!teamStructure ||
        std::find(m_teamStructures.begin(), m_teamStructures.end(), teamStructure) != m_teamStructures.end())
        return;
    m_teamStructures.push_back(teamStructure);
    // Teams are kept in address order, so updates and searches do not follow the order of
    // registration. std::less is used because it orders unrelated pointers reliably, which the
    // plain operator does not promise.
    std::sort(m_teamStructures.begin(), m_teamStructures.end(), std::less<CAITeamStructure*>());
    for (const SAutoUpdateEntry& entry : m_autoUpdates)
        PublishAutoUpdate(*teamStructure, entry);
}

// An unknown pointer is ignored. Removal keeps the rest sorted, and what was published on the
// team's blackboard stays there.
void CAISystem::UnregisterTeamStructure(CAITeamStructure* teamStructure)
{
    auto found = std::find(m_teamStructures.begin(), m_teamStructures.end(), teamStructure);
    if (found != m_teamStructures.end())
        m_teamStructures.erase(found);
}

// Matches by the avatar's address, so the receiver must be the very object a member of a listed
// team uses; otherwise the result is null.
CAgent* CAISystem::FindAgentForMessage(const IAgentAvatar& receiver) const
{
    for (const CAITeamStructure* teamStructure : m_teamStructures)
        for (CPlanningAgent* member : teamStructure->GetMembers())
            if (member && member->GetAvatar() == &receiver)
                return member;
    return nullptr;
}

// Classes derived from the named one match too, and the first registered wins. The pointer stays
// owned by this system.
IAIAutoUpdate* CAISystem::FindSoundEventSystem() const
{
    static const CRtti::TClassId soundEvents("CAISoundEventSystem");
    for (const SAutoUpdateEntry& entry : m_autoUpdates)
    {
        if (entry.object->IsKindOf(soundEvents))
            return entry.object.get();
    }
    return nullptr;
}

// Recurses through WalkContent, with the depth kept in a member. The outermost call runs at depth
// 1, and only when it brings the count back to 0 are the agents synchronised, once for the whole
// tree rather than once per object.
void CAISystem::CreateFactoryObjectsFromProperties(const CPropertyContainer& properties)
{
    ++m_contentDepth;
    if (m_contentDepth <= kMaxContentDepth)
        WalkContent(properties);
    else if (m_contentDepth == kMaxContentDepth + 1)
        DebugPrintf("CAISystem: content nested deeper than %d levels; the rest is skipped\n",
                    kMaxContentDepth);
    --m_contentDepth;
    if (m_contentDepth == 0)
        SyncAgents();
}

void CAISystem::WalkContent(const CPropertyContainer& properties)
{
    std::string key;
    // A container with this key describes an object, and everything below it belongs to that
    // object, so its children are not walked. One without it merely groups others.
    if (properties.GetString(SystemKey("_factory_key"), key))
    {
        CreateFactoryObject(properties, TFactoryKey(key.c_str()));
        return;
    }
    for (auto child = properties.FirstChild(); child != properties.End(); child = properties.NextChild(child))
        CreateFactoryObjectsFromProperties(properties.ChildAt(child));
}

void CAISystem::CreateFactoryObject(const CPropertyContainer& properties, const TFactoryKey& key)
{
    if (!m_factory)
        return;
    std::shared_ptr<CRtti> product = CreateFromFactory(*m_factory, key);
    if (!product)
    {
        DebugPrintf("CAISystem: nothing registered as \"%s\"; its content is skipped\n", key.c_str());
        return;
    }
    // Loading comes before GetFactoryKey below, so the object is registered under the key it holds
    // once its properties are in.
    if (product->IsKindOf(CAIPersistentObject::StaticClassId()))
        static_cast<CAIPersistentObject&>(*product).LoadProperties(properties, *m_factory);
    // Products of other kinds are loaded but not registered; this function's reference to them
    // ends here.
    if (!product->IsKindOf(CAIFactoryObject::StaticClassId()))
        return;
    std::shared_ptr<CAIFactoryObject> object = std::static_pointer_cast<CAIFactoryObject>(product);
    const std::shared_ptr<CAIFactoryObject> registered = m_factory->Find(object->GetFactoryKey());
    // Keys declared by code stay.
    if (registered && registered->IsKindOf(CCodedWorldStateKeyFactory::StaticClassId()))
        return;
    RegisterSharedFactoryObject(*m_factory, object);
}

void CAISystem::SyncAgents()
{
    if (!m_factory)
        return;
    for (CAITeamStructure* teamStructure : m_teamStructures)
    {
        for (CPlanningAgent* agent : teamStructure->GetMembers())
            agent->SyncWorldStateKeys(*m_factory);
    }
}

// Takes ownership of a plain pointer and will release it with delete, so the object must not
// already have an owner.
bool CAISystem::RegisterFactoryObject(CAIFactory& factory, CAIFactoryObject* object)
{
    if (!object)
        return false;
    const std::shared_ptr<CAIFactoryObject> owner(object);
    return RegisterSharedFactoryObject(factory, owner);
}

bool CAISystem::RegisterSharedFactoryObject(CAIFactory& factory,
                                            const std::shared_ptr<CAIFactoryObject>& object)
{
    if (!object)
        return false;
    // The object gets its shared pointer before it enters the factory, so whoever finds it there
    // meets one that already knows its owner.
    object->SetSelf(object);
    factory.Insert(object->GetFactoryKey(), object);
    return true;
}
} // namespace NVumAI
