/*
 * Tests how a cutscene object streams its location, reacts to play, enable, disable and stop
 * events, and covers playback with fades. A recording world takes the location requests and never
 * loads anything, so the tests send the ".FinishedLoading" event themselves to move an object from
 * requested to loaded. Events act on the object as they are sent, while range checks, releases and
 * fades need a call to Update. Objects are destroyed before the global managers are cleared,
 * because their destructors still give back locations and loading screens.
 */
#include "Game/WorldObjects/CutsceneObject.h"
#include "Base/EventSystem.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/World/Cutscene/Cutscene.h"
#include "Game/World/Cutscene/CutsceneManager.h"
#include "Game/World/LocationStreaming.h"
#include "Game/World/WorldInterface.h"
#include "Graphics/RenderEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cutscene_object_test
{
// Records the location requests of its objects.
class CRequestLog final : public IGameWorld
{
public:
    // Registers itself as the world, so owning one as a fixture member is enough for the objects
    // to find it.
    CRequestLog() { SetInstance(this); }
    void AddObject(const std::shared_ptr<CGameObject>&) override {}
    void AddToUpdateList(const std::shared_ptr<CGameObject>&) override {}
    void RemoveFromUpdateList(const std::shared_ptr<CGameObject>&) override {}
    std::shared_ptr<CGameObject> CreateObject(const char*, bool) override { return nullptr; }
    std::vector<std::weak_ptr<CGameObject>> GetUpdateList() const override { return {}; }
    void FadeOutObject(const std::shared_ptr<CGameObject>&, float, bool) override {}
    std::shared_ptr<CGameObject> FindObject(uint64_t) const override { return nullptr; }
    void ClearFadeOuts() override {}
    bool RequestLocation(const std::string&) override { return true; }
    // Accepts the request and only notes the name; the object stays in its requested state until a
    // test sends the finished event.
    bool RequestGlobalLocation(const std::string& name) override
    {
        requested.push_back(name);
        return true;
    }
    bool RequestDynamicLocation(const std::string&) override { return true; }
    // Notes each release, so a test can tell a location given back once from one given back twice
    // or never.
    bool RequestUnloadLocation(const std::string& name) override
    {
        released.push_back(name);
        return true;
    }
    bool UnloadLocation(const std::string&) override { return true; }
    bool IsLocationLoaded(const std::string&) const override { return false; }
    void UnloadAllLocations() override {}
    void ClearLocations() override {}
    void CancelLocationLoad(bool) override {}
    void SetLocationDisabled(const std::string&, bool) override {}
    void ForgetLocationObject(const CLocation*) override {}
    bool FindWorldLocation(const std::string&, SLocationInfo**, SLocationInfo**) override { return false; }
    const std::deque<SLocationInfo>& GetWorldLocations() const override { return worldLocations; }
    void SetStreamingMargin(const CVector3f&) override {}
    void UpdateStreaming() override {}
    void PollLocationStreaming() override {}
    bool StartUnloadOutside(const CVector3f&) override { return false; }
    void StartLoadAt(const CVector3f&) override {}

    std::vector<std::string> requested;
    std::vector<std::string> released;
    std::deque<SLocationInfo> worldLocations;
};

uint32_t ObjectKey(const char* name) { return CPropertyContainer::MakeKey(name); }
// Sends by name with no payload. The tests read the object's state right after the call and rely
// on the event having been handled by then.
void SendCutsceneEvent(const std::string& name) { CSendEvent::SendMsg(name.c_str(), "", nullptr); }

// Far from the camera, which stands at the origin without a camera manager.
CPropertyContainer FarCutscene(const char* file)
{
    CPropertyContainer node;
    node.SetString(ObjectKey("filename"), file);
    // With the object at x = 5000, a range of 50 keeps it out of reach of the camera at the
    // origin. Tests that want streaming by distance raise the range to 10000.
    node.SetFloat(ObjectKey("range"), 50.0f);
    CMatrix4f world;
    world.m[3][0] = 5000.0f;
    node.SetMatrix(ObjectKey("world"), world);
    node.SetInt(0x8a2dcfd5u, 0); // hide HUD: overridden by the name
    // The names by which the tests play, enable and disable the object.
    node.SetString(0x1a518747u, "scene.play");
    node.SetString(0x1523c5bfu, "scene.on");
    node.SetString(0xaf2c988fu, "scene.off");
    return node;
}

std::shared_ptr<CCutsceneObject> MakeCutsceneObject(const CPropertyContainer& node)
{
    auto object = std::make_shared<CCutsceneObject>();
    // The object gets its own shared pointer before the properties are read, so that it is
    // available during loading.
    object->SetSelfPointer(object);
    object->SetProperties(node);
    return object;
}
} // namespace cutscene_object_test
using namespace cutscene_object_test;

class CutsceneObjectTest : public testing::Test
{
protected:
    // Objects local to a test body are destroyed before TearDown runs, so their destructors still
    // find the event system.
    void SetUp() override { CEventSystem::SetInstance(&events); }
    void TearDown() override { CEventSystem::SetInstance(nullptr); }
    CEventSystem events;
    CRequestLog world;
};

TEST_F(CutsceneObjectTest, OpeningCutscenesStreamFromAnyDistanceAndKeepTheHud)
{
    // Both objects share position, range and properties, so every difference below comes from the
    // file name alone.
    auto opening = MakeCutsceneObject(FarCutscene("cutscenes/km00_02"));
    auto ordinary = MakeCutsceneObject(FarCutscene("cutscenes/Camp_Intro"));
    EXPECT_FALSE(opening->HidesHud());
    EXPECT_TRUE(ordinary->HidesHud());
    EXPECT_TRUE(opening->HasLoadingScreen());
    opening->Update(0.1f);
    ordinary->Update(0.1f);
    // Comparing the whole list also proves that the ordinary cutscene, 5000 units away with a
    // range of 50, requested nothing.
    EXPECT_EQ(world.requested, std::vector<std::string>{"global/cutscenes/km00_02.location"});
    EXPECT_EQ(opening->GetLocationState(), CCutsceneObject::kLocationRequested);
    EXPECT_EQ(ordinary->GetLocationState(), CCutsceneObject::kLocationNone);
    EXPECT_FALSE(MakeCutsceneObject(FarCutscene("km00_01"))->HasLoadingScreen());
}

TEST_F(CutsceneObjectTest, DisablingALoadedUnrequestedObjectReleasesItsLocation)
{
    CPropertyContainer node = FarCutscene("cutscenes/Camp_Intro");
    // 10000 exceeds the distance of 5000, so the first update requests the location without any
    // play event.
    node.SetFloat(ObjectKey("range"), 10000.0f);
    auto object = MakeCutsceneObject(node);
    object->Update(0.1f);
    ASSERT_EQ(world.requested.size(), 1u);
    // Plays the part of the world: the finished event is the requested location name plus a
    // suffix.
    SendCutsceneEvent(world.requested[0] + ".FinishedLoading");
    EXPECT_EQ(object->GetLocationState(), CCutsceneObject::kLocationLoaded);
    // An update while the object is enabled and in range must keep the loaded location.
    object->Update(0.1f);
    EXPECT_TRUE(world.released.empty());

    // Disabling does not release by itself in this test; the following update does, and the state
    // falls back to none. The location name is in lower case although the property says
    // Camp_Intro.
    SendCutsceneEvent("scene.off");
    object->Update(0.1f);
    EXPECT_EQ(world.released, std::vector<std::string>{"global/cutscenes/camp_intro.location"});
    EXPECT_EQ(object->GetLocationState(), CCutsceneObject::kLocationNone);
}

TEST_F(CutsceneObjectTest, PlayIsIgnoredWhileDisabledAndShowsTheLoadingScreenOnceEnabled)
{
    // The counter is static and shared by all cutscene objects, so the test compares against its
    // starting value instead of zero.
    const int32_t screensBefore = CCutsceneObject::GetLoadingScreenCount();
    {
        CPropertyContainer node = FarCutscene("cutscenes/Camp_Intro");
        // Starts disabled, so the first play event must be dropped and not remembered: the later
        // enable event alone does not start it.
        node.SetInt(ObjectKey("enabled"), 0);
        auto object = MakeCutsceneObject(node);
        SendCutsceneEvent("scene.play");
        EXPECT_FALSE(object->IsPlayRequested());
        EXPECT_EQ(object->GetPlayState(), CCutsceneObject::kIdle);

        SendCutsceneEvent("scene.on");
        SendCutsceneEvent("scene.play");
        EXPECT_TRUE(object->IsPlayRequested());
        EXPECT_EQ(object->GetPlayState(), CCutsceneObject::kLoading);
        EXPECT_EQ(CCutsceneObject::GetLoadingScreenCount(), screensBefore + 1);
        // A requested play streams the location whatever the distance.
        EXPECT_EQ(world.requested.size(), 1u);
        // No update follows, so the location is still held when the scope ends and its release is
        // left to the destructor.
        SendCutsceneEvent("scene.off");
        EXPECT_FALSE(object->IsEnabled());
    }
    // The destructor takes its loading screen down and gives its location back.
    EXPECT_EQ(CCutsceneObject::GetLoadingScreenCount(), screensBefore);
    // Exactly one release matches the single request made above.
    EXPECT_EQ(world.released.size(), 1u);
}

namespace cutscene_object_test
{
// Counts deliveries on its own channel only. It subscribes its own address and must be destroyed
// while the event system still exists.
class CEventCounter final : public NEvent::CEventHandler
{
public:
    explicit CEventCounter(const char* name)
    {
        m_handle.Parse(name);
        m_handle.Subscribe(this);
    }
    ~CEventCounter() override { m_handle.Unsubscribe(this); }
    void HandleEvent(CEventChannel* channel, void*) override { count += m_handle.Contains(channel) ? 1 : 0; }
    int count = 0;

private:
    CSendEvent m_handle;
};
} // namespace cutscene_object_test

// With both fade flags the screen is covered in the fade colour before the
// cutscene starts and again before it ends; camera control is taken away for
// the playback and given back after it, and the end is reported once.
TEST_F(CutsceneObjectTest, BothFadesCoverTheScreenAroundPlaybackAndTheEndIsReportedOnce)
{
    // Local managers are made global for this test. They are declared outside the inner scope so
    // that they outlive the cutscene object.
    CCutsceneManager cutscenes;
    CCutsceneManager::SetInstance(&cutscenes);
    NGraphicsEngine::IRenderEngine engine;
    NGraphicsEngine::IRenderEngine::SetInstance(&engine);
    CCameraControlManager control;
    CCameraControlManager::SetInstance(&control);
    // A reference to the engine's own effects manager, so each check below reads the current fade
    // and not a copy.
    const NGraphicsEngine::CPostEffectsManager& fade = *engine.GetPostEffectsManager();
    // A minimal cutscene with nothing but a duration of 5 seconds, longer than the frames played
    // here, so the stop event and not the natural end finishes it.
    const std::string file = R"(<object name="duration"><value name="duration" type="float">5</value></object>)";
    const auto scene = std::static_pointer_cast<NCutscene::CCutscene>(
        NCutscene::CCutscene::CreateResource("scene.seq", file.data(), uint32_t(file.size())));
    ASSERT_TRUE(scene);
    scene->Update(0.0f); // the registry's step: every track ready
    CEventCounter ends("dbg_end_cutscene_scene");
    {
        CPropertyContainer node = FarCutscene("cutscenes/scene.seq");
        // Brings the object into range, so the update below requests the location before play is
        // sent.
        node.SetFloat(ObjectKey("range"), 10000.0f);
        node.SetString(0x6e334a03u, "scene.stop");
        // The blue part, 0.6, is what the colour check at index 2 looks for.
        node.SetVec4(0x92890535u, CVector4f(0.2f, 0.4f, 0.6f, 1.0f));
        auto object = MakeCutsceneObject(node);
        // The properties set neither fade flag, so with a render engine installed both are on by
        // default.
        ASSERT_TRUE(object->FadesAroundPlayback());
        ASSERT_TRUE(object->FadesBeforeEnd());
        object->Update(0.1f);
        SendCutsceneEvent(world.requested.at(0) + ".FinishedLoading");
        SendCutsceneEvent("scene.play");
        // The location is already loaded, so play goes straight to the playing state without
        // waiting in loading.
        ASSERT_EQ(object->GetPlayState(), CCutsceneObject::kPlaying);

        // The first update covers the screen at once and takes camera control away, before the
        // cutscene itself is running.
        object->Update(0.1f);
        EXPECT_FLOAT_EQ(fade.GetFadeAlpha(), 1.0f);
        EXPECT_FLOAT_EQ(fade.GetFadeColour()[2], 0.6f);
        EXPECT_FALSE(control.IsActive());
        for (int frame = 0; frame < 5; ++frame)
            object->Update(0.1f);
        ASSERT_TRUE(IsCutscenePlaying());
        EXPECT_TRUE(fade.IsFadingOut()) << "the cover lifts once the cutscene runs";
        // An alpha just under 1 shows that the cover has only begun to lift.
        EXPECT_NEAR(fade.GetFadeAlpha(), 0.99f, 1e-5f);

        // The stop does not end playback at once: the next update covers the screen again, and the
        // camera stays taken until the end.
        SendCutsceneEvent("scene.stop");
        object->Update(0.1f);
        EXPECT_FLOAT_EQ(fade.GetFadeAlpha(), 1.0f);
        EXPECT_FALSE(control.IsActive());
        // Ten more frames leave room for the end and for idle updates after it, which must not
        // report the end a second time.
        for (int frame = 0; frame < 10; ++frame)
            object->Update(0.1f);
        EXPECT_EQ(ends.count, 1);
        EXPECT_TRUE(control.IsActive());
        EXPECT_EQ(object->GetPlayState(), CCutsceneObject::kIdle);
        EXPECT_TRUE(fade.IsFadingOut());
    }
    // Cleared only after the object's scope has closed, in the reverse order of installation,
    // while the local managers still exist.
    CCameraControlManager::SetInstance(nullptr);
    NGraphicsEngine::IRenderEngine::SetInstance(nullptr);
    CCutsceneManager::SetInstance(nullptr);
}

// Without a screen-fade controller the fades are switched off and playback
// starts at once.
TEST_F(CutsceneObjectTest, WithoutAFadeControllerTheFadeFlagsAreOff)
{
    // No render engine is installed here, unlike in the test before, so the same file name now
    // gives both flags as off.
    auto object = MakeCutsceneObject(FarCutscene("cutscenes/scene.seq"));
    EXPECT_FALSE(object->FadesAroundPlayback());
    EXPECT_FALSE(object->FadesBeforeEnd());
}
