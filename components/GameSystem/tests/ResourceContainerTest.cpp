/*
 * Packs small archives, loads them through a resource container and steps it with Update until it
 * has finished or failed. The world it reports to writes a log, from which the tests read the
 * order of object, completion and model calls. Unloading is checked with a fake clock that makes
 * the work per frame predictable. Other tests cover localised text that comes and goes with its
 * owner, damaged archives, a load replaced by another, and a world that drops the container from
 * within its completion call.
 */
#include "ContainerTestSupport.h"
#include "GameSystem/Text/LocalizedTextResource.h"
#include "GameSystem/Text/Locator.h"

using ResourceContainerTest = CContainerTestBase;

namespace
{
// A failed container stays in the loading state, so its state alone would never end the wait. The
// world's "completed:1" entry marks the failure; a good load logs "completed:2".
bool IsLoadedOrFailed(const CResourceContainer& container)
{
    return container.GetState() == CResourceContainer::STATE_LOADED || ContainerWorldLogged("completed:1");
}
} // namespace

TEST_F(ResourceContainerTest, LoadsPackedFileAndHandsItsObjectsToTheWorld)
{
    Pack("Reserve", {{"objects.blo", "rock\ntree\nhut\n"}, {"trees.batchlod", "batch"}, {"m.cgd", "models"}});
    TRefPtr<CResourceContainer> container = MakeRef<CResourceContainer>(&m_world, m_streamer);
    ASSERT_TRUE(container->Load("Reserve", 0, 3));
    EXPECT_EQ(container->GetState(), CResourceContainer::STATE_LOADING);
    // The last argument of Load ends up as the loader's priority.
    EXPECT_EQ(container->GetLoader()->GetPriority(), 3);
    ASSERT_TRUE(RunFrames([&] { container->Update(); }, [&] { return IsLoadedOrFailed(*container); }));

    EXPECT_EQ(container->GetState(), CResourceContainer::STATE_LOADED);
    // Each object goes through init, add and announce before the next one starts. The models
    // follow the completion call and carry the container's name, Reserve.cgd, not the packed
    // entry's m.cgd.
    EXPECT_EQ(ContainerWorldLog(),
              (std::vector<std::string>{"init:rock", "add:rock", "announce:rock", "init:tree", "add:tree",
                                        "announce:tree", "init:hut", "add:hut", "announce:hut", "completed:2",
                                        "models:Reserve.cgd"}));
    EXPECT_EQ(container->GetObjectList().GetCount(), 3u);
    EXPECT_NE(container->GetModelCollection(), nullptr);
    EXPECT_EQ(container->GetBatches().size(), 1u);

    // Loaded: further frames change nothing.
    ContainerWorldLog().clear();
    for (int i = 0; i < 5; ++i)
        container->Update();
    EXPECT_TRUE(ContainerWorldLog().empty());
    EXPECT_EQ(container->GetState(), CResourceContainer::STATE_LOADED);
}

// The archive's text table joins the localiser while the container is loaded.
TEST_F(ResourceContainerTest, UnloadsInTimeSlicesLastObjectFirst)
{
    CLocator locator;
    // The localiser has to be in place before loading, because no text table is made without one.
    CLocator::SetInstance(&locator);
    // Declaring comes before RegisterCreators, which makes the class known to this test's factory.
    // The class is forgotten again at the end so that it does not reach other tests.
    DeclareLocalizedTextResources();
    m_factory.RegisterCreators();
    Pack("Camp", {{"camp.csv", "00;[camp]#D#-#D#Camp#D#\r\n"},
                  {"objects.blo", "a\nb\nc\nd\ne\nf\ng\n"},
                  {"trees.batchlod", "batch"},
                  {"m.cgd", "models"}});
    TRefPtr<CResourceContainer> container = MakeRef<CResourceContainer>(&m_world, m_streamer);
    ASSERT_TRUE(container->Load("Camp", 0, 3));
    ASSERT_TRUE(RunFrames([&] { container->Update(); }, [&] { return IsLoadedOrFailed(*container); }));
    ASSERT_EQ(container->GetState(), CResourceContainer::STATE_LOADED);
    ASSERT_EQ(container->GetTextTables().size(), 1u);
    ASSERT_EQ(locator.GetText("[camp]"), "Camp");

    // Installed only after loading, so just the unloading runs on fake time.
    CContainerFakeClock clock;
    ContainerWorldLog().clear();
    container->RequestUnload();
    // 2,000 us per frame at 700 us per removal: three objects a frame.
    std::vector<std::pair<size_t, int32_t>> frames;
    // After removals the time spent is 700, 1,400 and 2,100 us, and the third one uses up the
    // frame. Seven objects therefore shrink to 4, 1 and 0, and the frame that removes the last one
    // also reaches idle.
    for (int frame = 0; frame < 3; ++frame)
    {
        container->Update();
        frames.emplace_back(container->GetObjectList().GetCount(), container->GetState());
    }
    EXPECT_EQ(frames, (std::vector<std::pair<size_t, int32_t>>{{4, CResourceContainer::STATE_UNLOADING},
                                                               {1, CResourceContainer::STATE_UNLOADING},
                                                               {0, CResourceContainer::STATE_IDLE}}));
    EXPECT_EQ(ContainerWorldLog(), (std::vector<std::string>{"remove:g", "remove:f", "remove:e", "remove:d",
                                                             "remove:c", "remove:b", "remove:a"}));
    EXPECT_EQ(container->GetModelCollection(), nullptr);
    EXPECT_TRUE(container->GetBatches().empty());
    EXPECT_TRUE(container->GetTextTables().empty());
    EXPECT_EQ(container->GetLoader(), nullptr);
    // A key without a text comes back as itself, which shows that the table has left the
    // localiser.
    EXPECT_EQ(locator.GetText("[camp]"), "[camp]");
    ForgetResourceClass("CLocalizedTextResource");
    // The localiser is a local variable, so the global pointer must be cleared before it goes
    // away.
    CLocator::SetInstance(nullptr);
}

// A text resource no container takes keeps its table until it goes; bytes
// under a name that is no text table, or no localiser, make none.
TEST(LocalizedTextResource, OwnsItsTableUntilAContainerTakesIt)
{
    const std::string row = "00;[hut]#D#-#D#Hut#D#\r\n";
    // No localiser is installed yet, so even a valid table gives null.
    EXPECT_EQ(CLocalizedTextResource::CreateResource("hut.csv", row.data(), uint32_t(row.size())), nullptr);
    CLocator locator;
    CLocator::SetInstance(&locator);
    {
        const std::shared_ptr<IResource> text =
            CLocalizedTextResource::CreateResource("hut.csv", row.data(), uint32_t(row.size()));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(locator.GetText("[hut]"), "Hut");
    }
    // The block above ended the resource's last reference, and its table went with it.
    EXPECT_EQ(locator.GetText("[hut]"), "[hut]");
    // Same bytes and a localiser in place: here the .txt name alone is the reason for null.
    EXPECT_EQ(CLocalizedTextResource::CreateResource("hut.txt", row.data(), uint32_t(row.size())), nullptr);
    CLocator::SetInstance(nullptr);
}

TEST_F(ResourceContainerTest, MissingFileIsReportedAndLeavesTheContainerIdle)
{
    TRefPtr<CResourceContainer> container = MakeRef<CResourceContainer>(&m_world, m_streamer);
    EXPECT_FALSE(container->Load("Nowhere", 0, 3));
    EXPECT_TRUE(m_diagnostics.Contains("Failed to load Resource Container Nowhere\n"));
    EXPECT_EQ(container->GetState(), CResourceContainer::STATE_IDLE);
    EXPECT_EQ(container->GetLoader(), nullptr);
    // Updating an idle container must do nothing, not even report a completion.
    container->Update();
    EXPECT_TRUE(ContainerWorldLog().empty());
}

TEST_F(ResourceContainerTest, DamagedFilesFailWithoutCrashAndStayLoading)
{
    std::string sarc;
    {
        CSarcWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Add("objects.blo", "a\nb\n", error));
        ASSERT_TRUE(writer.Build(sarc, error));
    }
    std::string lying = sarc;
    lying[12] = '\x7f'; // a table length far beyond the data
    // The first two cases fail while unpacking. The last two unpack properly and fail on the
    // archive inside, once through its table and once because it is no archive.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not zlib", StreamTestBytes(3000, 7)},
        {"cut short", Deflate(sarc).substr(0, 20)},
        {"lying table", Deflate(lying)},
        {"not sarc", Deflate(StreamTestBytes(500, 3))},
    };
    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE(what);
        ContainerWorldLog().clear();
        // The file on disk ends in "z", while Load is given the name without it.
        m_folder.Write("Broken.binz", bytes);
        TRefPtr<CResourceContainer> container = MakeRef<CResourceContainer>(&m_world, m_streamer);
        // Load accepts the file, since damage comes to light only in the updates that follow.
        ASSERT_TRUE(container->Load("Broken.bin", 0, 3));
        EXPECT_TRUE(RunFrames([&] { container->Update(); }, [&] { return IsLoadedOrFailed(*container); }));
        // Exactly one completion and no object calls: nothing from a damaged archive may reach the
        // world.
        EXPECT_EQ(ContainerWorldLog(), std::vector<std::string>{"completed:1"});
        EXPECT_EQ(container->GetState(), CResourceContainer::STATE_LOADING);
        EXPECT_EQ(container->GetObjectList().GetCount(), 0u);
    }
}

TEST_F(ResourceContainerTest, SecondLoadReplacesTheRunningOne)
{
    Pack("First", {{"objects.blo", "first\n"}});
    Pack("Second", {{"objects.blo", "second\n"}});
    TRefPtr<CResourceContainer> container = MakeRef<CResourceContainer>(&m_world, m_streamer);
    ASSERT_TRUE(container->Load("First", 0, 3));
    // No update runs between the two loads, so the first is still under way when it is replaced.
    // None of its objects may turn up later.
    ASSERT_TRUE(container->Load("Second", 0, 3));
    ASSERT_TRUE(RunFrames([&] { container->Update(); }, [&] { return IsLoadedOrFailed(*container); }));
    EXPECT_EQ(container->GetName(), "Second");
    ASSERT_EQ(container->GetObjectList().GetCount(), 1u);
    EXPECT_EQ(ContainerObjectName(*container->GetObjectList().GetObjects()[0]), "second");
}

TEST_F(ResourceContainerTest, WorldMayReleaseTheContainerFromItsCompletionCall)
{
    struct CDroppingWorld final : IResourceWorld
    {
        void OnContainerCompleted(CResourceContainer& container) override
        {
            ++calls;
            // Gives up the last reference while the container's own Update is still running, so
            // Update must cope with losing its object during this call.
            container.Unload();
            container.Release();
        }
        int calls = 0;
    } dropping;
    // These bytes are not a packed archive, so the load starts and then fails, which leads to the
    // completion call.
    m_folder.Write("Lost.binz", StreamTestBytes(100, 1));
    TRefPtr<CResourceContainer> container = MakeRef<CResourceContainer>(&dropping, m_streamer);
    ASSERT_TRUE(container->Load("Lost.bin", 0, 3));
    // Detach hands over the reference without releasing it; the Release in the completion call is
    // its counterpart. If the smart pointer kept its share, the container would be released twice.
    CResourceContainer* held = container.Detach(); // now only the world holds it
    EXPECT_TRUE(RunFrames(
        [&] {
            // After the completion call the pointer may be dangling, so both the guard and the end
            // condition ask the world's counter and not the container.
            if (dropping.calls == 0)
                held->Update();
        },
        [&] { return dropping.calls > 0; }));
    EXPECT_EQ(dropping.calls, 1);
}
