/*
 * Checks how a cutscene is built from property text, how the manager shares cutscenes by name, and
 * how one plays from preparation to its end. The fixture registers two track kinds whose factory
 * makes logging tracks and remembers them in creation order. Tests load a scene through Create and
 * then watch its tracks through those remembered pointers. Event system and manager have to be
 * installed before a scene is created. The last test builds a scene directly and follows the post
 * effects it swaps in and out.
 */
#include "Game/World/Cutscene/Cutscene.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/World/Cutscene/CutsceneManager.h"
#include "Graphics/RenderEngine.h"
#include "System/Landscape/LandscapeManager.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cutscene_test
{
// A track kind of the tests: prepares for a number of updates and logs.
class CLoggedTrack final : public NCutscene::CCutsceneTrack
{
public:
    // Keeps the pointer without copying the text, so the text must outlive the track. The kinds
    // used here are string literals and do.
    explicit CLoggedTrack(const char* kind) : m_kind(kind) {}
    const char* GetClassId() const override { return m_kind; }
    void Start() override { ++starts; }
    void Update(float time, float dt) override
    {
        (void)dt;
        times.push_back(time);
    }
    // True means not ready yet. The count is tested before it is lowered, so 2 gives true, true
    // and then false, and the default of 0 gives false from the first call.
    bool Preparing(float dt) override
    {
        (void)dt;
        return preparingUpdates-- > 0;
    }
    void Load(const CPropertyContainer& node) override
    {
        // The tag lets a test tell which entry of the file a track came from.
        node.GetInt(CPropertyContainer::MakeKey("tag"), tag);
    }

    int32_t tag = -1;
    int preparingUpdates = 0;
    int starts = 0;
    std::vector<float> times;

private:
    const char* m_kind;
};

// Subscribes in its constructor, so it has to be created after the event system is installed and
// before the scene sends the event.
class CPreloadCounter final : public NEvent::CEventHandler
{
public:
    CPreloadCounter()
    {
        m_handle.Parse("scene.preloaded");
        m_handle.Subscribe(this);
    }
    void HandleEvent(CEventChannel* channel, void* data) override
    {
        (void)data;
        count += m_handle.Contains(channel) ? 1 : 0;
    }
    int count = 0;

private:
    CSendEvent m_handle;
};

// The duration appears twice, as a plain value of 99 and as 10 inside an object of the same name.
// Among the tracks, number 1 has an unregistered class and number 3 is absent. The links of track
// 0 point at index 1 and at index 5, which is beyond the list.
const char* const kSceneFile = R"(  <value name="preload_event" type="string">scene.preloaded</value>
  <value name="duration" type="float">99</value>
  <object name="duration"><value name="duration" type="float">10</value></object>
  <object name="tracks">
    <object name="track_0"><value name="_class" type="string">CCutsceneTrackCamera</value><value name="tag" type="int">0</value></object>
    <object name="track_1"><value name="_class" type="string">CUnknownTrack</value></object>
    <object name="track_2"><value name="_class" type="string">CCutsceneTrackSound</value><value name="tag" type="int">2</value></object>
    <object name="track_4"><value name="_class" type="string">CCutsceneTrackSound</value></object>
  </object>
  <object name="track_links">
    <object name="track_0">
      <object name="a"><value name="track_index" type="int">1</value><value name="link_type" type="int">7</value></object>
      <object name="b"><value name="track_index" type="int">5</value></object>
    </object>
  </object>
)";
} // namespace cutscene_test
using namespace cutscene_test;

class CutsceneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CEventSystem::SetInstance(&events);
        CCutsceneManager::SetInstance(&manager);
        // The factory captures the fixture and the kind's pointer. The scene owns the track it
        // gets back, while the fixture keeps a plain pointer for looking at it.
        for (const char* kind : {"CCutsceneTrackCamera", "CCutsceneTrackSound"})
            manager.RegisterTrackKind(kind, [this, kind](NCutscene::CCutscene&) {
                auto track = std::make_unique<CLoggedTrack>(kind);
                made.push_back(track.get());
                return track;
            });
    }
    void TearDown() override
    {
        CCutsceneManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }
    // The text is handed over with its length. A failed load gives a null pointer, which passes
    // through the cast as null.
    std::shared_ptr<NCutscene::CCutscene> Create(const std::string& name, const std::string& text)
    {
        return std::static_pointer_cast<NCutscene::CCutscene>(
            NCutscene::CCutscene::CreateResource(name, text.data(), uint32_t(text.size())));
    }

    CEventSystem events;
    CCutsceneManager manager;
    // In creation order and not owned. A pointer in here is good for as long as the scene that
    // owns the track is alive.
    std::vector<CLoggedTrack*> made;
};

// The manager's key is the file name without its folder and without regard to case, so
// "global/cutscenes/Intro.SEQ" and "other\INTRO.seq" both come down to intro.seq. The second
// Create returns the first scene instead of building another.
TEST_F(CutsceneTest, NamesDifferingInFolderAndCaseShareOneEntry)
{
    auto first = Create("global/cutscenes/Intro.SEQ", kSceneFile);
    ASSERT_TRUE(first);
    EXPECT_EQ(Create("other\\INTRO.seq", kSceneFile), first);
    EXPECT_EQ(manager.GetCutscene("intro.seq"), first);
    EXPECT_TRUE(manager.HasCutscene("X/Intro.Seq"));
    // Drops the manager's entry even though the test still holds the scene.
    manager.ReleaseCutscene(first);
    EXPECT_FALSE(manager.HasCutscene("intro.seq"));
}

TEST_F(CutsceneTest, TracksStopAtTheFirstGapAndLinksNameTheFinalList)
{
    NTest::CDiagnostics diagnostics;
    auto scene = Create("scene.seq", kSceneFile);
    ASSERT_TRUE(scene);
    // Track 1 is of no registered kind; track 3 is missing, so 4 is never read.
    ASSERT_EQ(scene->GetTracks().size(), 2u);
    // The unknown class never reached a factory, so made[1] is track 2 of the file.
    EXPECT_EQ(made[0]->tag, 0);
    EXPECT_EQ(made[1]->tag, 2);
    EXPECT_TRUE(scene->HasCameraTrack());
    // The value inside the "duration" object wins over the plain 99.
    EXPECT_FLOAT_EQ(scene->GetDuration(), 10.0f);
    // Index 1 is the sound track of the final list; index 5 is skipped.
    ASSERT_EQ(made[0]->links.size(), 1u);
    EXPECT_EQ(made[0]->links[0].target, made[1]);
    EXPECT_EQ(made[0]->links[0].type, 7);
}

TEST_F(CutsceneTest, PlaysThroughItsDurationOnceEveryTrackIsReady)
{
    CPreloadCounter preload;
    auto scene = Create("scene.seq", kSceneFile);
    ASSERT_TRUE(scene);
    // One track that is not ready holds up the whole scene. The first two updates go into
    // preparing, send no preload event and leave the time at 9.
    made[1]->preparingUpdates = 2;
    scene->Play(9.0f);
    EXPECT_FALSE(scene->Update(0.5f));
    EXPECT_FALSE(scene->Update(0.5f));
    EXPECT_EQ(preload.count, 0);
    EXPECT_FLOAT_EQ(scene->GetTime(), 9.0f);

    // Close to the end of 10, so that one step lands on the duration and the next one goes past
    // it.
    scene->SetTime(9.99f);
    EXPECT_TRUE(scene->Update(0.01f)); // 10.00 is not past the end
    EXPECT_EQ(preload.count, 1);
    EXPECT_FALSE(scene->Update(0.01f));
    EXPECT_FALSE(scene->IsPlaying());
    EXPECT_EQ(preload.count, 1);
    // The third and fourth updates reached the tracks, the last of them included. The two spent on
    // preparing did not.
    EXPECT_EQ(made[0]->times.size(), 2u);
}

TEST_F(CutsceneTest, UnreadableFilesAndAMissingRegistryGiveNoCutscene)
{
    NTest::CDiagnostics diagnostics;
    // The text breaks off inside a tag. The load gives null and leaves no entry behind under that
    // name.
    EXPECT_FALSE(Create("broken.seq", "<object name=\"x\"><value"));
    EXPECT_FALSE(manager.HasCutscene("broken.seq"));
    // Without a manager, loading gives null and the question whether a cutscene is playing is
    // answered with false.
    CCutsceneManager::SetInstance(nullptr);
    EXPECT_FALSE(Create("scene.seq", kSceneFile));
    EXPECT_FALSE(IsCutscenePlaying());
}

// While it plays, the cutscene's own look replaces the one in force and the
// landscape's flag byte is cleared; stopping puts both back. Without a
// landscape neither is touched.
TEST_F(CutsceneTest, PlayingSwapsInItsLookAndStoppingPutsTheOldOneBack)
{
    using M = NGraphicsEngine::CPostEffectsManager;
    NGraphicsEngine::IRenderEngine engine;
    NGraphicsEngine::IRenderEngine::SetInstance(&engine);
    M& effects = *engine.GetPostEffectsManager();
    effects.Set(M::E_BLUR, 0.7f);
    effects.Set(M::E_SATURATION, 0.3f);
    // Built directly, without a file or the manager, since Play and Stop are all that this test
    // needs.
    NCutscene::CCutscene scene;
    scene.GetPostEffectSettings().saturation = 0.9f;

    scene.Play(0.0f);
    scene.Stop();
    EXPECT_FLOAT_EQ(effects.Get(M::E_SATURATION), 0.3f) << "no landscape, no swap";

    CLandscapeManager landscape(nullptr);
    CLandscapeManager::SetInstance(&landscape);
    // Set to 1 so that both the clearing and the putting back can be seen.
    landscape.SetCutsceneFlagByte(1);
    scene.Play(0.0f);
    EXPECT_FLOAT_EQ(effects.Get(M::E_SATURATION), 0.9f);
    // The scene set just its saturation. Blur falls from 0.7 to 0 because the whole look is
    // replaced, not merged with the old one.
    EXPECT_FLOAT_EQ(effects.Get(M::E_BLUR), 0.0f);
    EXPECT_EQ(landscape.GetCutsceneFlagByte(), 0);
    scene.Stop();
    EXPECT_FLOAT_EQ(effects.Get(M::E_SATURATION), 0.3f);
    EXPECT_FLOAT_EQ(effects.Get(M::E_BLUR), 0.7f);
    EXPECT_EQ(landscape.GetCutsceneFlagByte(), 1);
    // Both global pointers refer to locals of this test, so they are cleared before those go out
    // of scope.
    CLandscapeManager::SetInstance(nullptr);
    NGraphicsEngine::IRenderEngine::SetInstance(nullptr);
}
