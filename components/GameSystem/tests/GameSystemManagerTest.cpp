#include "GameSystem/GameSystemManager.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"
#include "TestSupport/KeepForever.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> g_log;

// A system that records its construction and initialisations.
template <int N> class TSystem : public IAppSystem, public CSingle<TSystem<N>>
{
public:
    TSystem() { g_log.push_back("create " + Name()); }
    const char* GetName() const override { return "TSystem"; }
    bool InitializeSystem(const CPropertyContainer*) override
    {
        g_log.push_back("init " + Name());
        return false; // the manager ignores results
    }
    bool PostInitializeSystem(const CPropertyContainer*) override
    {
        g_log.push_back("post " + Name());
        return true;
    }
    static std::string Name() { return "S" + std::to_string(N); }
};

template <int N> void Register(IGameSystemManager& manager)
{
    manager.RegisterSystem(TSystem<N>::Name().c_str(), std::make_unique<CAppSystemCreator<TSystem<N>>>());
}

void CoreTable(IGameSystemManager& manager)
{
    Register<1>(manager);
    Register<2>(manager);
}

void GameTable(IGameSystemManager& manager)
{
    Register<3>(manager);
    Register<1>(manager); // already exists as a core system
    Register<4>(manager);
    Register<5>(manager);
}

// The "systems" node: S3 enabled, S4 listed but disabled, S5 missing.
bool FindNode(const CPropertyContainer*, const char* name, SSystemNode& node)
{
    const std::string text(name);
    if (text == "S3" || text == "S1")
    {
        node.enabled = true;
        return true;
    }
    if (text == "S4")
    {
        node.enabled = false;
        return true;
    }
    return false;
}

class GameSystemManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        CGameSystemManager::SHooks hooks;
        hooks.coreTable = &CoreTable;
        hooks.gameTable = &GameTable;
        hooks.nodeFinder = &FindNode;
        m_manager = std::make_unique<CGameSystemManager>(hooks);
    }

    void TearDown() override
    {
        m_manager->ShutdownSystems();
        // The destructor ends the process; the death test covers it.
        NTest::KeepForever(std::move(m_manager));
    }

    void CreateEverything()
    {
        m_manager->CreateAndInitializeCoreSystems();
        m_manager->RegisterGameSystems();
        while (!m_manager->CreateSystemsTimeSliced(4000))
        {
        }
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : m_manager->GetCreated())
            names.push_back(entry.name + (entry.system ? "" : "(null)"));
        return names;
    }

    NTest::CDiagnostics m_diagnostics;
    std::unique_ptr<CGameSystemManager> m_manager;
};

TEST_F(GameSystemManagerTest, CoreStepCreatesAndInitialisesInTableOrder)
{
    m_manager->CreateAndInitializeCoreSystems();
    EXPECT_EQ(g_log, (std::vector<std::string>{"create S1", "create S2", "init S1", "init S2"}));
    EXPECT_EQ(m_manager->GetCoreCount(), 2);
    EXPECT_EQ(m_manager->GetCursor(), 2);
    EXPECT_TRUE(TSystem<1>::GetInstance()->IsInitialized());
}

TEST_F(GameSystemManagerTest, GameSystemsFollowTheCoreAndSkipDuplicates)
{
    CreateEverything();
    EXPECT_EQ(Names(), (std::vector<std::string>{"S1", "S2", "S3", "S4", "S5"}));
    EXPECT_NE(m_diagnostics.Text().find("AppSystem's singleton is already created"), std::string::npos);
    // The cursor returns to the first game system for the initialisation.
    EXPECT_EQ(m_manager->GetCursor(), 2);
    EXPECT_EQ(m_manager->GetRegisteredCount(), 6u);
}

TEST_F(GameSystemManagerTest, SecondCreationReturnsNullAndKeepsTheFirst)
{
    CAppSystemCreator<TSystem<7>> creator;
    IAppSystem* first = creator.Create();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(creator.Create(), nullptr);
    EXPECT_EQ(static_cast<IAppSystem*>(TSystem<7>::GetInstance()), first);
    creator.Destroy(first);
    EXPECT_EQ(TSystem<7>::GetInstance(), nullptr);
}

TEST_F(GameSystemManagerTest, TimeSlicesCreateAtLeastOneSystemEach)
{
    m_manager->CreateAndInitializeCoreSystems();
    m_manager->RegisterGameSystems();
    // Every counter read advances the clock by one millisecond.
    NTest::CFakeTime time;
    time.SetTickStep(1000);
    // A 1 us budget is exhausted by the first counter read after a creation.
    int calls = 0;
    while (!m_manager->CreateSystemsTimeSliced(1))
    {
        ++calls;
        ASSERT_LT(calls, 10);
    }
    EXPECT_EQ(calls, 4); // four registrations, one per slice, then the closing call
    EXPECT_EQ(Names(), (std::vector<std::string>{"S1", "S2", "S3", "S4", "S5"}));

    // The initialisation is sliced the same way, one entry per call.
    g_log.clear();
    int initCalls = 0;
    while (!m_manager->InitializeSystemsTimeSliced(1, nullptr))
        ++initCalls;
    EXPECT_EQ(initCalls, 3);
    EXPECT_EQ(g_log, (std::vector<std::string>{"init S3"}));
}

TEST_F(GameSystemManagerTest, OnlyEnabledSystemsAreInitialisedAndPostInitialised)
{
    CreateEverything();
    g_log.clear();
    EXPECT_TRUE(m_manager->InitializeSystemsTimeSliced(4000, nullptr));
    // S4 is disabled and S5 has no node: both exist uninitialised.
    EXPECT_EQ(g_log, (std::vector<std::string>{"init S3"}));
    EXPECT_FALSE(TSystem<4>::GetInstance()->IsInitialized());
    EXPECT_NE(TSystem<5>::GetInstance(), nullptr);

    g_log.clear();
    EXPECT_TRUE(m_manager->PostInitializeSystemsTimeSliced(4000, nullptr));
    // Core systems follow the node too; the initialised flag is not consulted.
    EXPECT_EQ(g_log, (std::vector<std::string>{"post S1", "post S3"}));
}

TEST_F(GameSystemManagerTest, ShutdownDestroysGameSystemsAndKeepsTheCore)
{
    CreateEverything();
    m_manager->ShutdownGameSystems();
    EXPECT_EQ(TSystem<3>::GetInstance(), nullptr);
    EXPECT_NE(TSystem<1>::GetInstance(), nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"S1", "S2"}));
}

TEST(GameSystemManagerDeathTest, DestroyingTheManagerEndsTheProcess)
{
    EXPECT_EXIT(
        {
            auto manager = std::make_unique<CGameSystemManager>();
            manager.reset();
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            CGameSystemManager::SetExitCode(1);
            auto manager = std::make_unique<CGameSystemManager>();
            manager.reset();
        },
        testing::ExitedWithCode(1), "");
}
} // namespace
