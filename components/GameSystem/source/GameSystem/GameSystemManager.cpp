/*
 * Creates, initialises and destroys the application's systems in the order of their registration.
 * Core systems go through CreateAndInitializeCoreSystems in one call; game systems are registered
 * later, then created and initialised in time slices, where false means call again. The slices
 * share m_cursor, which indexes m_registered during creation and m_created during initialisation,
 * and m_coreCount marks where the game systems begin in both lists. Teardown works from the back
 * of m_created, and destroying the manager ends the process.
 */
#include "GameSystem/GameSystemManager.h"

#include "Base/Conc.h"
#include "Base/Profiler.h"
#include "Base/TimeBudget.h"
#include "GameSystem/AppSystemCreator.h"
#include "platform/System/Process.h"

#include <algorithm>

namespace
{
int g_exitCode = 0;

void Run(void (*step)())
{
    if (step)
        step();
}
} // namespace

// Without a finder hook no node is ever found, so the sliced steps initialise nothing.
bool CGameSystemManager::FindSystemNode(const CPropertyContainer* systems, const std::string& name,
                                        SSystemNode& node) const
{
    return m_hooks.nodeFinder && m_hooks.nodeFinder(systems, name.c_str(), node);
}

void CGameSystemManager::SetExitCode(int code) { g_exitCode = code; }

CGameSystemManager::CGameSystemManager() = default;
CGameSystemManager::CGameSystemManager(const SHooks& hooks) : m_hooks(hooks) {}

// Uses the code last given to SetExitCode, or 0. ShutdownSystems is not called from here.
CGameSystemManager::~CGameSystemManager() { NPlatform::ExitProcess(g_exitCode); }

void CGameSystemManager::CreateAndInitializeCoreSystems()
{
    RegisterCoreSystems();
    CreateSystems();
    // The scripting is connected while the systems exist but are not yet initialised.
    ConnectGuiScripting();
    InitializeSystems();
    SetUpPostEffects();
}

void CGameSystemManager::RegisterSystem(const char* name, std::unique_ptr<IAppSystemCreator> creator)
{
    // A null name becomes an empty one, since std::string must not be built from null.
    m_registered.push_back(SRegistration{name ? name : "", std::move(creator)});
}

void CGameSystemManager::RegisterCoreSystems()
{
    if (m_hooks.coreTable)
        m_hooks.coreTable(*this);
}

void CGameSystemManager::RegisterGameSystems()
{
    if (m_hooks.gameTable)
        m_hooks.gameTable(*this);
}

void CGameSystemManager::CreateSystems()
{
    // Walks the whole list from its start, so it must run once and before the game systems are
    // registered; otherwise they would be created here too.
    for (const SRegistration& registration : m_registered)
    {
        IAppSystem* system = registration.creator ? registration.creator->Create() : nullptr;
        // A failed creation is stored as null to keep both lists aligned, which lets m_coreCount
        // index either. The creator stays owned by m_registered and is needed again for Destroy.
        m_created.push_back(SCreated{registration.name, system, registration.creator.get()});
        ++m_cursor;
    }
    m_coreCount = m_cursor;
    Run(m_hooks.wiring.startAIMemory);
}

void CGameSystemManager::ConnectGuiScripting() { Run(m_hooks.wiring.connectGuiScripting); }

void CGameSystemManager::InitializeSystems()
{
    for (const SCreated& entry : m_created)
    {
        // A core creation can only fail when memory runs out; skip it rather
        // than crash.
        if (!entry.system)
            continue;
        entry.system->InitializeSystem(nullptr);
        entry.system->SetInitialized(true);
    }
}

namespace
{
// Each worker's own set-up before its first job; the physics layer adds its
// per-thread state here when it arrives.
void SchedulerInit() { PROFILE_SCOPE("SchedulerInit", "GAME"); }
} // namespace

void CGameSystemManager::SetUpPostEffects()
{
    // A scheduler that is already running is kept; SchedulerInit is passed only on the first
    // set-up.
    if (!Conc::IsInitialized())
    {
        Conc::Init(&SchedulerInit);
    }
    Run(m_hooks.wiring.setUpPostEffects);
}

bool CGameSystemManager::CreateSystemsTimeSliced(int64_t budgetMicroseconds)
{
    CTimeBudget budget;
    budget.Start(budgetMicroseconds);
    while (size_t(m_cursor) < m_registered.size())
    {
        const SRegistration& registration = m_registered[size_t(m_cursor)];
        // Failures are left out here, so past the core part m_created may be shorter than
        // m_registered.
        if (IAppSystem* system = registration.creator ? registration.creator->Create() : nullptr)
            m_created.push_back(SCreated{registration.name, system, registration.creator.get()});
        ++m_cursor;
        // Checked after the work, so each call with entries left handles at least one. If the last
        // entry uses up the budget, the result is false and the next call returns true.
        if (budget.IsExhausted())
            return false;
    }
    // Rewound to the first game system for InitializeSystemsTimeSliced. Calling this method again
    // after it returned true would create the game systems a second time.
    m_cursor = m_coreCount;
    return true;
}

void CGameSystemManager::ConnectGameSystems() { Run(m_hooks.wiring.connectGameSystems); }

bool CGameSystemManager::InitializeSystemsTimeSliced(int64_t budgetMicroseconds,
                                                     const CPropertyContainer* systems)
{
    CTimeBudget budget;
    budget.Start(budgetMicroseconds);
    while (size_t(m_cursor) < m_created.size())
    {
        const SCreated& entry = m_created[size_t(m_cursor)];
        SSystemNode node;
        // A system whose node is absent or disabled stays created but uninitialised, and the
        // cursor still moves past it.
        if (entry.system && !entry.system->IsInitialized() && FindSystemNode(systems, entry.name, node) &&
            node.enabled)
        {
            entry.system->InitializeSystem(node.params);
            entry.system->SetInitialized(true);
        }
        ++m_cursor;
        if (budget.IsExhausted())
            return false;
    }
    return true;
}

bool CGameSystemManager::PostInitializeSystemsTimeSliced(int64_t budgetMicroseconds,
                                                         const CPropertyContainer* systems)
{
    // The post-initialisation runs in one piece; the budget is not consulted.
    CTimeBudget budget;
    budget.Start(budgetMicroseconds);
    // Starts at the first entry, so core systems with an enabled node take part too.
    for (const SCreated& entry : m_created)
    {
        SSystemNode node;
        if (entry.system && FindSystemNode(systems, entry.name, node) && node.enabled)
            entry.system->PostInitializeSystem(node.params);
    }
    Run(m_hooks.wiring.finishPostInitialization);
    return true;
}

void CGameSystemManager::DestroyFrom(size_t first)
{
    while (m_created.size() > first)
    {
        SCreated entry = m_created.back();
        // Removed from the list before it is destroyed, so m_created never holds a system already
        // gone. The last created goes first.
        m_created.pop_back();
        if (entry.system && entry.creator)
            entry.creator->Destroy(entry.system);
    }
    // With five systems created, the cursor at 5 and first at 3, the cursor drops to 3.
    // m_registered keeps its entries.
    if (size_t(m_cursor) > m_created.size())
        m_cursor = int(m_created.size());
}

void CGameSystemManager::ShutdownSystems()
{
    const size_t core = std::min(size_t(m_coreCount), m_created.size());
    // Core systems are shut down in reverse order before any system is destroyed, so one that is
    // shutting down can still reach the others.
    for (size_t i = core; i > 0; --i)
        if (IAppSystem* system = m_created[i - 1].system)
            system->ShutdownSystem();
    DestroyFrom(0);
    m_coreCount = 0;
}

// Core systems stay, and the cursor falls back to the core count if it stood beyond it.
void CGameSystemManager::ShutdownGameSystems() { DestroyFrom(size_t(m_coreCount)); }
