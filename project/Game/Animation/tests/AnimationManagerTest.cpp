/*
 * Exercises the animation manager's caches: how a path becomes a key, when a file is read and what
 * a failed request leaves behind. The fixture writes a clip and a skeleton into a temporary folder
 * and installs its own path manager and animation manager as the global instances. The cases then
 * hold or drop the shared pointers they get, because a cache entry holds its resource weakly and
 * expires once nobody outside owns it.
 */
#include "AnimationTestSupport.h"
#include "FileTestSupport.h"

#include "Base/PathManager.h"
#include "Base/Stream.h"
#include "Game/Animation/Animation.h"
#include "Game/Animation/AnimationInstance.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Animation/StateMachineRegistry.h"
#include "Game/Animation/TrackEvents.h"
#include "GameSystem/Resources/ResourceFactory.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace NAnimationSystem;
using NAnimationTest::Bytes;
using NAnimationTest::MakeClip;
using NAnimationTest::MakeSkeleton;

class AnimationManagerTest : public testing::Test
{
protected:
    // The root is set before the path manager becomes the global instance. The destructor body
    // clears both globals while the members they point to still exist.
    AnimationManagerTest()
    {
        m_paths.SetMasterRoot(m_root.Path() + "/");
        CPathManager::SetInstance(&m_paths);
        IAnimationManager::SetInstance(&m_manager);
        m_walk = Bytes(MakeClip(1.0f, {"Root"}, 1.4f));
        m_root.Write("Animations/Player/walk.ban", m_walk);
        m_root.Write("Characters/Player/player.skel", Bytes(MakeSkeleton({"Root", "Spine"})));
    }
    ~AnimationManagerTest() override
    {
        // The lock is a global that one case sets. Clearing it here covers a case that stops
        // early, which would otherwise block file loads in later cases.
        NLibrary::g_syncLoadLock = false;
        IAnimationManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
    }

    CTempFolder m_root;
    CPathManager m_paths;
    IAnimationManager m_manager;
    std::string m_walk;
};

TEST_F(AnimationManagerTest, OneBaseNameIsOneResourceWhileAlive)
{
    // Slashes and letter case differ from the path written by the fixture, and the file is still
    // found.
    const std::shared_ptr<IAnimation> walk = m_manager.GetAnimation("Animations\\Player\\Walk.BAN");
    ASSERT_TRUE(walk);
    EXPECT_EQ(walk->GetByteSize(), m_walk.size());
    // A live resource touches no file, whatever folder or extension is named.
    std::filesystem::remove(m_root / "Animations/Player/walk.ban");
    EXPECT_EQ(m_manager.GetAnimation("other\\walk.ban"), walk);
    EXPECT_EQ(m_manager.GetAnimation("walk"), walk);
    EXPECT_EQ(m_manager.GetAnimationCache().GetEntries().size(), 1u);
}

TEST_F(AnimationManagerTest, AFreedResourceReloadsIntoItsEntryUnlessTheSyncLockIsSet)
{
    // The temporary shared pointer dies at the end of this statement, so the clip is already freed
    // on the next line.
    std::weak_ptr<IAnimation> first = m_manager.GetAnimation("Animations\\Player\\walk.ban");
    EXPECT_TRUE(first.expired());
    const std::shared_ptr<IAnimation> again = m_manager.GetAnimation("Animations\\Player\\walk.ban");
    ASSERT_TRUE(again);
    EXPECT_EQ(m_manager.GetAnimationCache().GetEntries().size(), 1u);
    // A capacity of 1 shows that the reload refilled the expired entry; appending another would
    // have grown the vector.
    EXPECT_EQ(m_manager.GetAnimationCache().GetEntries().capacity(), 1u);

    const std::weak_ptr<ISkeleton> skeleton = m_manager.GetSkeleton("Characters\\Player\\player.skel");
    EXPECT_TRUE(skeleton.expired());
    NLibrary::g_syncLoadLock = true;
    // The fixture's file is still there, so the empty result comes from the lock and not from the
    // path.
    EXPECT_FALSE(m_manager.GetSkeleton("Characters\\Player\\player.skel"));
    EXPECT_EQ(m_manager.GetAnimation("walk.ban"), again); // alive: no file read needed
}

TEST_F(AnimationManagerTest, StreamedBytesFillTheSameCache)
{
    // Nobody holds it: the entry is left expired.
    EXPECT_TRUE(m_manager.ResourceCreated("Animations\\run.ban", m_walk.data(),
                                          static_cast<uint32_t>(m_walk.size())));
    ASSERT_EQ(m_manager.GetAnimationCache().GetEntries().size(), 1u);
    EXPECT_TRUE(m_manager.GetAnimationCache().GetEntries()[0].resource.expired());

    // The factory's creator for type 16 goes through the manager.
    DeclareAnimationResources();
    CResourceFactory factory;
    factory.RegisterCreators();
    const std::shared_ptr<IResource> created =
        CreateResource("Animations\\run.ban", 16, m_walk.data(), static_cast<uint32_t>(m_walk.size()), 0);
    ASSERT_TRUE(created);
    EXPECT_EQ(m_manager.GetAnimation("RUN.ban"), created);
    // A live one wins over other bytes.
    EXPECT_EQ(m_manager.GetAnimationFromStream("run.ban", "junk", 4), created);
    // The declared classes are not tied to the local factory's lifetime, so they are withdrawn by
    // name before the next case.
    CResourceFactory::SetInstance(nullptr);
    ForgetResourceClass("IAnimation");
    ForgetResourceClass("CStateMachine");
}

TEST_F(AnimationManagerTest, BadRequestsGiveEmptyAndCacheNothing)
{
    CDiagnostics diagnostics;
    m_root.Write("Animations/cut.ban", m_walk.substr(0, m_walk.size() - 1));
    EXPECT_FALSE(m_manager.GetAnimation("Animations\\cut.ban"));
    EXPECT_TRUE(diagnostics.Saw("IAnimation: cannot read"));
    EXPECT_FALSE(m_manager.GetAnimation("Characters\\Player\\player.skel")); // a skeleton, no animation
    EXPECT_TRUE(diagnostics.Saw("holds no animation"));
    EXPECT_FALSE(m_manager.GetAnimation("Animations\\missing.ban"));
    // With nothing before the extension, the base name that would serve as key is empty.
    EXPECT_FALSE(m_manager.GetAnimation("Animations\\.ban"));
    EXPECT_FALSE(m_manager.GetAnimationFromStream("x.ban", nullptr, 0));
    EXPECT_TRUE(m_manager.GetAnimationCache().GetEntries().empty());
    EXPECT_FALSE(m_manager.CreateAnimationInstance("missing.ban"));
    EXPECT_FALSE(m_manager.CreateStateMachineInstance("missing.afsm"));
    EXPECT_FALSE(m_manager.LoadRagdolls("missing.rag", 2, 7, nullptr, 0, 0));
    EXPECT_FALSE(m_manager.AcquireRagdollInstance(7, 0));
}

TEST_F(AnimationManagerTest, TrackEventsReadTheBinaryFileBesideTheName)
{
    // The request says .event_track, but the file read has a trailing b. Its content is junk on
    // purpose: the diagnostic names the file that was opened.
    m_root.Write("Events/walk.event_trackb", "x");
    CDiagnostics diagnostics;
    EXPECT_FALSE(m_manager.GetTrackEvents("Events\\walk.event_track"));
    EXPECT_TRUE(diagnostics.Saw("walk.event_trackb is no readable binary property file"));
}

// Works without the fixture, so the local manager is the one that creates the registry, and
// leaving the inner scope must remove it.
TEST(AnimationManager, OwnsTheStateMachineRegistry)
{
    {
        IAnimationManager manager;
        EXPECT_NE(CStateMachineRegistry::GetInstance(), nullptr);
        EXPECT_STREQ(manager.GetName(), "IAnimationManager");
    }
    EXPECT_EQ(CStateMachineRegistry::GetInstance(), nullptr);
}
