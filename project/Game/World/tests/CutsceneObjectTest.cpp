/*
 * Checks when a cutscene object requests the location of its cutscene, when it gives it back, and
 * how the play, enable and disable events act on it. Each object is built from a property node and
 * then driven by Update calls and named events. A fake world takes the place of the real one and
 * logs the names requested and released. It loads nothing, so a test that needs a loaded location
 * sends the finishing event itself. The event system is installed before the objects are made,
 * because they react to events named in their properties.
 */
#include "Game/World/Cutscene/CutsceneObject.h"
#include "Base/EventSystem.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/World/LocationStreaming.h"
#include "Game/World/WorldInterface.h"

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
    // Makes itself the global world, so having one as a fixture member is enough for the objects'
    // requests to arrive here.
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
    // Accepts each request and notes its name in call order. True is the whole answer: no loading
    // follows from it.
    bool RequestGlobalLocation(const std::string& name) override
    {
        requested.push_back(name);
        return true;
    }
    bool RequestDynamicLocation(const std::string&) override { return true; }
    // Notes the name without comparing it with the requests, so a release that had no request
    // would show in the log as well.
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
    // GetWorldLocations returns a reference, so the list has to be a member. Nothing fills it.
    std::deque<SLocationInfo> worldLocations;
};

uint32_t ObjectKey(const char* name) { return CPropertyContainer::MakeKey(name); }
void SendCutsceneEvent(const std::string& name) { CSendEvent::SendMsg(name.c_str(), "", nullptr); }

// Far from the camera, which stands at the origin without a camera manager.
CPropertyContainer FarCutscene(const char* file)
{
    CPropertyContainer node;
    node.SetString(ObjectKey("filename"), file);
    node.SetFloat(ObjectKey("range"), 50.0f);
    CMatrix4f world;
    // Row 3 of the matrix holds the position. 5000 units along x against a range of 50 puts the
    // object well out of reach.
    world.m[3][0] = 5000.0f;
    node.SetMatrix(ObjectKey("world"), world);
    node.SetInt(0x8a2dcfd5u, 0); // hide HUD: overridden by the name
    // These three keys name the events that the tests send to play, enable and disable the object.
    node.SetString(0x1a518747u, "scene.play");
    node.SetString(0x1523c5bfu, "scene.on");
    node.SetString(0xaf2c988fu, "scene.off");
    return node;
}

// Made without a creator, so the object is given its own shared pointer by hand before it reads
// its properties.
std::shared_ptr<CCutsceneObject> MakeCutsceneObject(const CPropertyContainer& node)
{
    auto object = std::make_shared<CCutsceneObject>();
    object->SetSelfPointer(object);
    object->SetProperties(node);
    return object;
}
} // namespace cutscene_object_test
using namespace cutscene_object_test;

// The cutscene objects are locals of the test bodies. Their destructors therefore run before
// TearDown, while the event system and the log are still in place.
class CutsceneObjectTest : public testing::Test
{
protected:
    void SetUp() override { CEventSystem::SetInstance(&events); }
    void TearDown() override { CEventSystem::SetInstance(nullptr); }
    CEventSystem events;
    CRequestLog world;
};

// Both objects stand 5000 away with a range of 50 and carry the same hide-HUD value of 0, so the
// file name alone accounts for the differences between them.
TEST_F(CutsceneObjectTest, OpeningCutscenesStreamFromAnyDistanceAndKeepTheHud)
{
    auto opening = MakeCutsceneObject(FarCutscene("cutscenes/km00_02"));
    auto ordinary = MakeCutsceneObject(FarCutscene("cutscenes/Camp_Intro"));
    EXPECT_FALSE(opening->HidesHud());
    EXPECT_TRUE(ordinary->HidesHud());
    EXPECT_TRUE(opening->HasLoadingScreen());
    opening->Update(0.1f);
    ordinary->Update(0.1f);
    // The request is the file name with "global/" in front and ".location" behind. A single entry
    // also shows that the ordinary cutscene asked for nothing.
    EXPECT_EQ(world.requested, std::vector<std::string>{"global/cutscenes/km00_02.location"});
    EXPECT_EQ(opening->GetLocationState(), CCutsceneObject::kLocationRequested);
    EXPECT_EQ(ordinary->GetLocationState(), CCutsceneObject::kLocationNone);
    // The bare name km00_01 gets no loading screen, unlike km00_02 above.
    EXPECT_FALSE(MakeCutsceneObject(FarCutscene("km00_01"))->HasLoadingScreen());
}

TEST_F(CutsceneObjectTest, DisablingALoadedUnrequestedObjectReleasesItsLocation)
{
    CPropertyContainer node = FarCutscene("cutscenes/Camp_Intro");
    // Raised above the distance of 5000, so the first Update finds the object in range and
    // requests the location.
    node.SetFloat(ObjectKey("range"), 10000.0f);
    auto object = MakeCutsceneObject(node);
    object->Update(0.1f);
    ASSERT_EQ(world.requested.size(), 1u);
    // The end of loading is announced by an event named after the requested location with
    // ".FinishedLoading" added. The object moves to the loaded state on hearing it.
    SendCutsceneEvent(world.requested[0] + ".FinishedLoading");
    EXPECT_EQ(object->GetLocationState(), CCutsceneObject::kLocationLoaded);
    // Still enabled and in range, so another Update must keep the location.
    object->Update(0.1f);
    EXPECT_TRUE(world.released.empty());

    SendCutsceneEvent("scene.off");
    object->Update(0.1f);
    // The name is in lower case although the property says "Camp_Intro". It is the same form in
    // which the location was requested, which the event above depends on.
    EXPECT_EQ(world.released, std::vector<std::string>{"global/cutscenes/camp_intro.location"});
    EXPECT_EQ(object->GetLocationState(), CCutsceneObject::kLocationNone);
}

TEST_F(CutsceneObjectTest, PlayIsIgnoredWhileDisabledAndShowsTheLoadingScreenOnceEnabled)
{
    // The count is shared by all cutscene objects, so the test compares with the value found here
    // and not with zero.
    const int32_t screensBefore = CCutsceneObject::GetLoadingScreenCount();
    {
        // The inner scope ends the object's life before the last two checks, which look at what
        // its destructor leaves behind.
        CPropertyContainer node = FarCutscene("cutscenes/Camp_Intro");
        node.SetInt(ObjectKey("enabled"), 0);
        auto object = MakeCutsceneObject(node);
        // The object starts disabled, so this play event is dropped, not kept for later: after
        // enabling, the event has to be sent again.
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
        // Disabled in the middle of loading, so the object goes into its destructor with a play
        // already begun.
        SendCutsceneEvent("scene.off");
        EXPECT_FALSE(object->IsEnabled());
    }
    // The destructor takes its loading screen down and gives its location back.
    EXPECT_EQ(CCutsceneObject::GetLoadingScreenCount(), screensBefore);
    // One request is matched by one release. Disabling the object and then destroying it must not
    // give the location back twice.
    EXPECT_EQ(world.released.size(), 1u);
}
