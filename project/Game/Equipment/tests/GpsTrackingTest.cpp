/*
 * Drives a handheld tracking device over a population of three animals and checks what it reports,
 * shows and remembers. The fixture joins a real event system, animal manager, clue manager and
 * device, while the world, the spawner, the view check and the outside services are simple fakes.
 * Tests on visual clues mostly place one with Add and let Identify focus it, refresh the tracking
 * and use the device; sounds come in through Call instead. Results are read from the device, its
 * map and clue view, and from the calls the services recorded. The animal manager and event system
 * are installed before the device is created, and the device is released before either goes.
 */
#include "FakeSoundInstance.h"
#include "PopulationTestSupport.h"

#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/AnimalPopulation/AnimalCalls.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpawn.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/Equipment/Item/TervokMate/MapView.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/Equipment/Item/TervokMate/TervokMateServices.h"
#include "Game/Equipment/Item/TervokMate/TervokMateViews.h"
#include "Game/World/Scenario/ScnPlayerSpawn.h"
#include "ScenarioTestSupport.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <map>

namespace GpsTrackingTests
{
// Settings below are written by readable name, but the containers are indexed by the key made from
// it.
uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

// Queries answer from plain fields that a test sets beforehand; notifications are appended to
// vectors that it compares afterwards. The skill and offset queries ignore their arguments, so one
// value serves whatever the device asks about.
class CRecordingMateServices final : public ITervokMateServices
{
public:
    int32_t GetTrackingSkill(int32_t) const override { return trackingSkill; }
    int32_t GetGenderTrackingSkillLevel() const override { return genderLevel; }
    float GetTrackingRangeOffset(int32_t) const override { return rangeOffset; }
    float GetTrackingAudioOffset(int32_t, float) const override { return audioOffset; }
    bool IsOnlineConnected() const override { return online; }
    // Keeps the individual and the track type only. The two vectors and the second argument are
    // dropped, so no test here can check them.
    void QueueTrack(const CVector3f&, int32_t, int32_t individual, const CVector3f&, int32_t trackType) override
    {
        tracks.emplace_back(individual, trackType);
    }
    void ReportTimeTaken(int32_t individual, float seconds) override { timesTaken.emplace_back(individual, seconds); }
    void QueueConfirmKill(const CVector3f&, int32_t individual) override { kills.push_back(individual); }
    // Stores the address rather than a copy, which lets a test compare it with the fixture's own
    // animal.
    void GiveToTrophyCamera(CPopulationAnimal& animal) override { trophies.push_back(&animal); }
    void SendUiEvent(const std::string& name) override { events.push_back(name); }
    // Shares one list with the UI events, so their relative order can be checked; the prefix tells
    // the two kinds apart.
    void SendGameEvent(const char* name) override { events.push_back(std::string("game:") + name); }
    // An unknown key comes back unchanged. With no texts set, a page line therefore contains the
    // key itself, such as "[tvk_unit_meter]".
    std::string GetText(const std::string& key) const override
    {
        const auto found = texts.find(key);
        return found != texts.end() ? found->second : key;
    }

    int32_t trackingSkill = -1;
    int32_t genderLevel = 0;
    float rangeOffset = 0.0f;
    float audioOffset = 0.0f;
    bool online = true;
    // Pairs of individual and track type in the order reported: {100, 12} is animal 0 with the
    // second clue type of ClueFile.
    std::vector<std::pair<int32_t, int32_t>> tracks;
    std::vector<std::pair<int32_t, float>> timesTaken;
    std::vector<int32_t> kills;
    std::vector<CPopulationAnimal*> trophies;
    std::vector<std::string> events;
    std::map<std::string, std::string> texts;
};

// Every box is in view; entity clues have one.
class CInViewClueServices final : public IClueServices
{
public:
    bool IsBoxInView(const CVector3f&, const CVector3f&) const override { return inView; }
    // Cleared to make a clue fail the view check although it is near enough.
    bool inView = true;
};

// Offers a fixed cube from -1 to 1 on each axis and ignores highlighting, so a clue has bounds to
// be checked without a model being loaded.
class CBoxEntity final : public IClueEntity
{
public:
    void SetHighlight(const uint8_t*, int32_t, bool) override {}
    bool GetBounds(CVector3f& min, CVector3f& max) const override
    {
        min = CVector3f(-1.0f, -1.0f, -1.0f);
        max = CVector3f(1.0f, 1.0f, 1.0f);
        return true;
    }
};

// Clue types "tracks" (direction), "droppings" (range) and "bed"
// (direction and range, category 4), all placed as entities so that a box
// stands for their view test.
CPropertyContainer ClueFile()
{
    CPropertyContainer root;
    // Stays empty, since the three clue types below are all shown as entities and none refers to a
    // decal.
    root.CreateChild(Key("decal_types"));
    CPropertyContainer& types = root.CreateChild(Key("clue_types"));
    // Counts up in list order, giving tracks 11, droppings 12 and bed 13. Reordering or inserting
    // a type changes the ids that the trail test expects.
    int32_t quilm = 11;
    for (const auto& [name, indicator] : {std::pair{"tracks", "dir"}, std::pair{"droppings", "range"},
                                          std::pair{"bed", "dir_and_range"}})
    {
        CPropertyContainer& node = types.CreateChild(Key(name));
        node.SetString(Key("clue_type_id_name"), name);
        node.SetString(Key("indicator"), indicator);
        node.SetString(Key("visual"), "entity");
        node.SetString(Key("entity"), "entities\\clue.eez");
        node.SetInt(Key("quilm_id"), quilm++);
    }
    return root;
}

// A deer population of three (the first male), a device reading 25 m as
// its identify distance and 100 m as its hearing range, and the player at
// the world's centre.
class GpsTrackingTest : public ::testing::Test
{
protected:
    GpsTrackingTest() : manager(nullptr, &world, &spawner, &clueServices) {}

    void SetUp() override
    {
        // Installed before the device exists. Tests later send "use_item" through CSendEvent,
        // which is given no event system and so depends on this instance.
        CEventSystem::SetInstance(&eventSystem);
        CAnimalPopulationManager::SetInstance(&manager);
        CPropertyContainer types;
        CPropertyContainer& deer = types.CreateChild(Key("animal_types")).CreateChild(Key("deer"));
        deer.SetString(Key("type_id_name"), "deer");
        deer.SetString(Key("class_name"), "quadruped");
        deer.SetInt(Key("quilm_id"), 0);
        manager.LoadAnimalTypeFiles(types, CPropertyContainer());
        manager.LoadClueTypes(ClueFile());
        CAnimalType& type = *manager.EditAnimalTypes()[0];
        // The range ring test builds on this speed: a clue 5 s old stands for 5 * 2 = 10 m of
        // roaming.
        type.roamSpeed = 2.0f;
        type.fleeSpeed = 9.0f;
        type.animalCallVolume = 1.0f;
        type.speciesNameEnglish = "[deer]";
        population = std::make_unique<CAnimalPopulation>(manager, 1, type, 1, 2, "", std::vector<SPaperDollShare>(),
                                                         std::vector<SPaperDollShare>());
        // A confirmed kill is passed to the services only for a population that may report; the
        // last test clears this to show it.
        population->SetMayReport(true);
        // Gives the animals 100, 101 and 102. The services receive these numbers as the
        // individual, so animal 0 appears as 100 in the recorded tracks, times and kills.
        for (size_t i = 0; i < population->GetAnimals().size(); ++i)
            population->GetAnimals()[i]->serialNumber = int32_t(100 + i);
        clues().AllocateClues();

        device = std::make_shared<CTervokMate>();
        device->SetSelfPointer(device);
        // Set before the settings are read and the device is equipped, so that the recorder is in
        // place for those steps too.
        device->SetServices(services);
        CPropertyContainer settings;
        settings.SetFloat(Key("clue_id_distance"), 25.0f);
        settings.SetFloat(Key("animal_sound_range"), 100.0f);
        settings.SetFloat(Key("range_clue_max_radius"), 100.0f);
        device->ReadSettings(settings);
        device->Equip(CItem::kDefaultAttachPoint);
        map = device->GetMapView();
        // The cast is unchecked and relies on the clue slot of the device holding a CClueView.
        view = static_cast<CClueView*>(device->GetViewObject(CTervokMate::VIEW_CLUE));
    }

    // The device goes first, while the manager and the event system are still installed. The event
    // system's instance is cleared last, before the member it points to is destroyed.
    void TearDown() override
    {
        device.reset();
        manager.ShutdownSystem();
        CEventSystem::SetInstance(nullptr);
    }

    CClueManager& clues() { return manager.GetClueManager(); }
    CPopulationAnimal& Animal(size_t i) { return *population->GetAnimals()[i]; }
    // The index found is used without a check, so the name has to be one that ClueFile defines.
    const SClueType& Type(const char* name) { return *clues().GetClueTypes()[size_t(clues().FindClueType(name))]; }

    // A clue of the animal at world (x, z), placed and ready to be seen.
    SClue* Add(size_t animal, float x, float z, const char* type = "tracks", float age = 0.0f)
    {
        // The position is given in world units and converted to the grid's u and v, so with the
        // player at the origin a clue at (3, 0) lies 3 m away.
        SClue* clue = clues().AddClue(Animal(animal), Type(type), NWorldGrid::ToU(x), NWorldGrid::ToV(z), 1.0f,
                                      0.0f, age, false, false);
        // The manager may return no clue; null is then handed on to the caller.
        if (clue)
        {
            // No test updates the clue manager, so the clue is marked as placed and given its box
            // by hand.
            clue->placed = true;
            clue->entity = std::make_shared<CBoxEntity>();
        }
        return clue;
    }

    // The player looks at the clue and uses the device.
    void Identify(SClue* clue)
    {
        // Focus alone is not enough: UpdateTracking turns the focused clue into the clue in range,
        // and OnUse then acts on that one. The step lasts 0 s, so identifying a clue lets no time
        // pass for a sound heard earlier.
        clues().SetFocusedClue(clue);
        device->UpdateTracking(0.0f, CVector3f());
        // A failing ASSERT leaves only this helper. The use is skipped, but the calling test goes
        // on.
        ASSERT_EQ(device->GetClueInRange(), clue);
        device->OnUse();
    }

    // The animal calls from where it stands, its sound still playing.
    std::shared_ptr<NSoundTest::CFakeSoundInstance> Call(size_t animal)
    {
        CPopulationAnimal& caller = Animal(animal);
        // At 20 m from the player the call is well inside the 100 m hearing range, with a volume
        // of 1 - 20 / 100 = 0.8.
        caller.u = NWorldGrid::ToU(20.0f);
        caller.v = NWorldGrid::ToV(0.0f);
        manager.StartAnimalCall(caller);
        // Added to the animal's own sounds and also returned, so a test can end the call by
        // clearing playing and resume it by setting it again.
        auto sound = std::make_shared<NSoundTest::CFakeSoundInstance>(0);
        sound->playing = true;
        caller.callSounds.Add(sound);
        caller.callSoundPlaying = true;
        return sound;
    }

    // The order of these members matters. The manager is given the addresses of the world, spawner
    // and clue services, so they are declared before it and outlive it; the population, built from
    // the manager, comes after it and is destroyed first.
    CEventSystem eventSystem;
    // Clues need ground above 200.5 m.
    NPopulationTest::CLevelPopulationWorld world{300.0f};
    NPopulationTest::CBodilessSpawner spawner;
    CInViewClueServices clueServices;
    CAnimalPopulationManager manager;
    std::unique_ptr<CAnimalPopulation> population;
    CRecordingMateServices services;
    std::shared_ptr<CTervokMate> device;
    // This and the view below are borrowed from the device and must not be used once TearDown has
    // reset it.
    CMapView* map = nullptr;
    CClueView* view = nullptr;
};

TEST_F(GpsTrackingTest, AFocusedClueIsInRangeStrictlyInsideTheIdDistanceAndInView)
{
    struct SCase
    {
        float distance;
        bool inView;
        bool inRange;
    };
    // Exactly 25.0 already fails, so the limit itself is outside. The third clue is near enough at
    // 10 m and fails through the view check alone.
    for (const SCase c : {SCase{24.9f, true, true}, SCase{25.0f, true, false}, SCase{10.0f, false, false}})
    {
        SClue* clue = Add(0, c.distance, 0.0f);
        ASSERT_NE(clue, nullptr);
        clueServices.inView = c.inView;
        clues().SetFocusedClue(clue);
        device->UpdateTracking(0.1f, CVector3f());
        EXPECT_EQ(device->GetClueInRange() == clue, c.inRange) << c.distance;
        // The clue is focused in all three cases, so its aimed mark has to follow the range result
        // and not the focus.
        EXPECT_EQ(clue->aimed, c.inRange) << c.distance;
    }
}

TEST_F(GpsTrackingTest, AVisualClueBeatsASoundWhichStaysUsableFiveSeconds)
{
    // The call comes from animal 1 and the clue belongs to animal 0, so the checks can tell which
    // of the two won.
    const auto sound = Call(1);
    SClue* clue = Add(0, 5.0f, 0.0f);
    clues().SetFocusedClue(clue);
    device->UpdateTracking(0.1f, CVector3f());
    EXPECT_EQ(device->GetClueInRange(), clue) << "seen and heard in one frame";
    // Losing to the visual clue must not drop the sound: it stays active in the background and
    // takes over as soon as the focus is gone.
    EXPECT_TRUE(device->IsSoundActive());
    EXPECT_EQ(device->GetHeardAnimal(), &Animal(1));

    clues().SetFocusedClue(nullptr);
    sound->playing = false;
    // The sound has stopped, and 4.8 s of silence is still less than the 5 s for which it remains
    // usable.
    device->UpdateTracking(4.8f, CVector3f());
    EXPECT_EQ(device->GetClueInRange(), &device->GetSoundClue());
    EXPECT_EQ(device->GetSoundClue().animal, &Animal(1));
    // Cleared by hand, so that finding it set further down proves that the expiry did it.
    map->GetAudioClue().relocate = false;
    // Brings the silence to 4.8 + 0.2 = 5 s, the point at which the sound is dropped.
    device->UpdateTracking(0.2f, CVector3f());
    EXPECT_EQ(device->GetClueInRange(), nullptr) << "5 s after it was last heard";
    EXPECT_FALSE(device->IsSoundActive());
    EXPECT_TRUE(map->GetAudioClue().relocate) << "the next trigger picks a new spot";

    sound->playing = true;
    device->UpdateTracking(0.1f, CVector3f());
    sound->playing = false;
    device->UpdateTracking(4.8f, CVector3f());
    EXPECT_EQ(device->GetClueInRange(), &device->GetSoundClue()) << "hearing it again restarts the 5 s";

    // Beyond the hearing range (volume 1 - d / 100 reaches 0) nothing is heard.
    device->UpdateTracking(5.0f, CVector3f());
    // The 5 s step above has let the sound lapse, so an active sound at the end could only come
    // from this last update. The player stands 100 m from the sound clue along x, exactly at the
    // limit.
    sound->playing = true;
    device->UpdateTracking(0.1f, CVector3f(NWorldGrid::ToX(device->GetSoundClue().u) + 100.0f, 0.0f,
                                           NWorldGrid::ToZ(device->GetSoundClue().v)));
    EXPECT_FALSE(device->IsSoundActive());
}

// Follows one trail from its first clue to completion, then repeats the last clue and resets the
// device. All three clues lie within the 25 m identify distance, so no step fails for range.
TEST_F(GpsTrackingTest, ThreeCluesOfOneAnimalCompleteItsTrailOnce)
{
    SClue* first = Add(0, 3.0f, 0.0f);
    SClue* second = Add(0, 6.0f, 0.0f, "droppings");
    SClue* third = Add(0, 9.0f, 0.0f);
    Identify(first);
    // The only time that passes on the trail. It comes after the first clue, so the time reported
    // on completion must be exactly these 30 s.
    device->AgeTrails(30.0f);
    Identify(second);

    // After the second clue: its state text and two dots, the newest pulsing.
    EXPECT_EQ(device->GetView(), CTervokMate::VIEW_CLUE);
    EXPECT_TRUE(view->GetQuad(CClueView::QUAD_ROAMING).visible);
    EXPECT_FALSE(view->GetQuad(CClueView::QUAD_FLEEING).visible);
    EXPECT_TRUE(view->GetQuad(CClueView::QUAD_DOT_1).visible);
    EXPECT_FALSE(view->GetQuad(CClueView::QUAD_DOT_1).pulsing);
    EXPECT_TRUE(view->GetQuad(CClueView::QUAD_DOT_2).visible);
    EXPECT_TRUE(view->GetQuad(CClueView::QUAD_DOT_2).pulsing);
    EXPECT_FALSE(view->GetQuad(CClueView::QUAD_DOT_3).visible);
    // The newest clue chooses the indicator: droppings tell a range, so the range ring is active
    // and not the direction of the first clue.
    EXPECT_EQ(map->GetActiveIndicator(), &map->GetRangeClue());

    // Used twice on purpose. The second use must not count a fourth clue, complete the trail again
    // or report another track.
    Identify(third);
    Identify(third);
    ASSERT_EQ(device->GetTrails().size(), 1u);
    EXPECT_EQ(device->GetTrails()[0]->clueCount, 3);
    EXPECT_EQ(device->GetGuiSoundCount(9), 1) << "completed once";
    // Four uses give four sounds: 4 for the first and second clue, 9 for the one that completes
    // the trail, and 4 again for the repeat.
    EXPECT_EQ(device->GetGuiSoundCount(4), 3) << "two first clues and the repeat";
    ASSERT_EQ(services.timesTaken.size(), 1u);
    EXPECT_EQ(services.timesTaken[0].first, 100);
    EXPECT_FLOAT_EQ(services.timesTaken[0].second, 30.0f);
    const std::vector<std::pair<int32_t, int32_t>> tracks = {{100, 11}, {100, 12}, {100, 11}};
    EXPECT_EQ(services.tracks, tracks) << "each clue reported once, with its type's quilm id";
    EXPECT_EQ(manager.GetTrackedAnimal(), &Animal(0));
    EXPECT_EQ(map->GetActiveIndicator(), &map->GetDirectionRangeClue()) << "a complete trail";
    // Relies on the three dot quads having consecutive values in the enum.
    for (int32_t dot = CClueView::QUAD_DOT_1; dot <= CClueView::QUAD_DOT_3; ++dot)
        EXPECT_TRUE(view->GetQuad(CClueView::EQuad(dot)).pulsing);

    // A reset reaches beyond the trails: it also clears the tracked animal in the manager and the
    // memory of identified clues.
    device->Reset();
    EXPECT_TRUE(device->GetTrails().empty());
    EXPECT_EQ(device->GetFollowedTrail(), nullptr);
    EXPECT_EQ(manager.GetTrackedAnimal(), nullptr);
    EXPECT_FALSE(device->IsClueKnown(first));
}

TEST_F(GpsTrackingTest, AClueOfAnotherAnimalIsAskedForAndKeepsTheOldTrail)
{
    Identify(Add(0, 3.0f, 0.0f));
    // Kept as a pointer so that the later comparisons prove that the same trail object is found
    // and followed again, not an equal one made anew.
    STrail* first = device->GetFollowedTrail();
    SClue* other = Add(1, 4.0f, 0.0f);
    Identify(other);
    EXPECT_EQ(device->GetView(), CTervokMate::VIEW_NEW_TRAIL);
    EXPECT_TRUE(static_cast<CNewTrailView*>(device->GetViewObject(CTervokMate::VIEW_NEW_TRAIL))->isNew);
    EXPECT_EQ(device->GetGuiSoundCount(8), 1);

    // The question is answered through the event system: "use_item" accepts it, which makes the
    // other animal's trail the followed one.
    CSendEvent use;
    use.Parse("use_item");
    use.Send();
    EXPECT_EQ(device->GetView(), CTervokMate::VIEW_CLUE);
    ASSERT_EQ(device->GetTrails().size(), 2u);
    EXPECT_EQ(device->GetFollowedTrail()->animal, &Animal(1));
    EXPECT_EQ(device->FindTrail(&Animal(0)), first);

    // Back to the first animal: the question is about its earlier trail.
    SClue* back = Add(0, 5.0f, 0.0f);
    Identify(back);
    EXPECT_FALSE(static_cast<CNewTrailView*>(device->GetViewObject(CTervokMate::VIEW_NEW_TRAIL))->isNew);
    use.Send();
    EXPECT_EQ(device->GetFollowedTrail(), first);
    // The clue that raised the question is added to the old trail once accepted: one from before
    // plus this one.
    EXPECT_EQ(first->clueCount, 2);

    // With no trail followed, an animal with a trail from before starts another.
    device->RemoveTrail(&Animal(0));
    EXPECT_EQ(device->GetFollowedTrail(), nullptr);
    Identify(Add(1, 6.0f, 0.0f));
    // Of two trails one was removed and one is new, so there are two again, and both belong to
    // animal 1. Its earlier trail is neither resumed nor replaced.
    EXPECT_EQ(device->GetTrails().size(), 2u);
    EXPECT_EQ(device->GetTrails()[0]->animal, &Animal(1));
    EXPECT_EQ(device->GetTrails()[1]->animal, &Animal(1));
}

// The scenario hears of the clues of its spawn's animals examined, whether
// identified at once or asked about first, and of the way back from the
// clue view to the map.
TEST_F(GpsTrackingTest, TheScenarioHearsOfExaminedCluesAndTheWayBackToTheMap)
{
    NScenarioTest::CActiveScenario scenario;
    using NScenario::CScnPlayerSpawn;
    const std::string examined =
        NScenarioTest::CActiveScenario::PlayerEvent(CScnPlayerSpawn::E_CLUE_EXAMINED);
    const std::string mainPage =
        NScenarioTest::CActiveScenario::PlayerEvent(CScnPlayerSpawn::E_GPS_MAIN_PAGE);
    NScenarioTest::CEventLog log;
    for (const std::string& name : {examined, mainPage, std::string("t.spawn_examined")})
        log.Listen(name);
    CPropertyContainer node;
    node.SetString(NScenario::CScnAnimalSpawn::kExaminedEventKey, "t.spawn_examined");
    const auto spawn = NScenarioTest::MakeObject<NScenario::CScnAnimalSpawn>(node);
    // Animals 0 and 1 share one spawn, while animal 2 stays without a link and serves below as the
    // animal whose clues no scenario hears of.
    Animal(0).SetScenarioLink(spawn);
    Animal(1).SetScenarioLink(spawn);

    // No trail is followed yet, so this clue is identified at once and the question view does not
    // appear.
    Identify(Add(0, 3.0f, 0.0f));
    EXPECT_EQ(log.Count("t.spawn_examined"), 1);
    EXPECT_EQ(log.Count(examined), 1);
    CSendEvent alt;
    alt.Parse("alt_use_item");
    alt.Send();
    EXPECT_EQ(device->GetView(), CTervokMate::VIEW_MAP);
    EXPECT_EQ(log.Count(mainPage), 1);

    // Other animals' clues while a trail is followed are asked about first;
    // declining is no way back from the clue view.
    Identify(Add(2, 4.0f, 0.0f));
    ASSERT_EQ(device->GetView(), CTervokMate::VIEW_NEW_TRAIL);
    EXPECT_EQ(log.Count(examined), 1) << "an animal no spawn watches";
    // Here the same event declines the question. The main page count stays at 1, since only
    // leaving the clue view raises it.
    alt.Send();
    EXPECT_EQ(log.Count(mainPage), 1);
    Identify(Add(1, 5.0f, 0.0f));
    // No answer has been sent yet, so the examined events are raised when the question appears and
    // do not wait for it to be accepted.
    EXPECT_EQ(log.Count("t.spawn_examined"), 2);
    EXPECT_EQ(log.Count(examined), 2);
}

// Identifies an animal by its call alone, then follows the ring that marks it on the map. No
// visual clue exists, so the sound is the clue in range.
TEST_F(GpsTrackingTest, AHeardAnimalIsIdentifiedOnceAndItsRingFadesInTenSeconds)
{
    // The ring is set 30 m away from the true position in a random direction, so the test can
    // check the distance but not the spot.
    services.audioOffset = 30.0f;
    Call(1);
    device->UpdateTracking(0.1f, CVector3f());
    ASSERT_EQ(device->GetClueInRange(), &device->GetSoundClue());
    device->OnUse();
    EXPECT_TRUE(device->IsHeardAnimal(&Animal(1)));
    EXPECT_TRUE(view->IsSound());
    EXPECT_EQ(device->GetGuiSoundCount(4), 1);
    CAudioClue& ring = map->GetAudioClue();
    EXPECT_FLOAT_EQ(ring.fade, 1.0f);
    const CVector3f heard(NWorldGrid::ToX(device->GetSoundClue().u), 0.0f, NWorldGrid::ToZ(device->GetSoundClue().v));
    const float dx = ring.position.x - heard.x;
    const float dz = ring.position.z - heard.z;
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 30.0f, 1e-2f) << "a random spot at the skill's distance";

    // The same animal heard again is known: no second trail entry.
    device->SwitchView(CTervokMate::VIEW_MAP);
    device->OnUse();
    EXPECT_EQ(device->GetFollowedTrail()->clueCount, 1);

    // Starts the fade afresh, so the steps of 9.9 s and 0.1 s add up to the full 10 s whatever
    // happened to the ring before.
    ring.Trigger();
    ring.Update(9.9f, CVector3f(), CVector3f(0.0f, 0.0f, 1.0f));
    EXPECT_GT(ring.icon.colour[3], 0.0f);
    ring.Update(0.1f, CVector3f(), CVector3f(0.0f, 0.0f, 1.0f));
    EXPECT_NEAR(ring.icon.colour[3], 0.0f, 1e-6f) << "gone 10 s after its trigger";
    EXPECT_NEAR(ring.ring.colour[3], 0.0f, 1e-6f);
}

TEST_F(GpsTrackingTest, TheSexShowsOnlyFromTheGenderSkillLevel)
{
    struct SCase
    {
        int32_t skill;
        int32_t sex;
        bool gender, male, female;
    };
    services.genderLevel = 3;
    Animal(1).sex = CPopulationAnimal::E_FEMALE;
    SClue* clue = Add(1, 3.0f, 0.0f);
    // Skill 2 lies below the level of 3 and hides label and symbols alike; 3 is already enough,
    // and 5 shows the male sign.
    for (const SCase c : {SCase{2, CPopulationAnimal::E_FEMALE, false, false, false},
                          SCase{3, CPopulationAnimal::E_FEMALE, true, false, true},
                          SCase{5, CPopulationAnimal::E_MALE, true, true, false}})
    {
        Animal(1).sex = c.sex;
        services.trackingSkill = c.skill;
        // The same clue is shown again for the next case, so the view has to read the skill and
        // the sex at each call and may not keep them from the last one.
        view->Show(clue, nullptr, false);
        EXPECT_EQ(bool(view->GetQuad(CClueView::QUAD_GENDER_LABEL).visible), c.gender) << c.skill;
        EXPECT_EQ(bool(view->GetQuad(CClueView::QUAD_MALE).visible), c.male) << c.skill;
        EXPECT_EQ(bool(view->GetQuad(CClueView::QUAD_FEMALE).visible), c.female) << c.skill;
    }
}

TEST_F(GpsTrackingTest, TheClueViewAlertsOnceUntilNoClueIsInRange)
{
    SClue* shown = Add(0, 3.0f, 0.0f);
    SClue* next = Add(0, 6.0f, 0.0f);
    Identify(shown);
    const CVector3f forward(0.0f, 0.0f, 1.0f);
    // The clue in range is set directly from here on, so each update of the view sees exactly the
    // chosen state and no tracking step interferes.
    device->SetClueInRange(nullptr);
    view->Update(0.1f, CVector3f(), forward);
    EXPECT_TRUE(view->IsAlertArmed());
    // The first frame plays the alert and disarms it; the second, with the same clue still in
    // range, must stay silent.
    for (int frame = 0; frame < 2; ++frame)
    {
        device->SetClueInRange(next);
        view->Update(0.1f, CVector3f(), forward);
    }
    EXPECT_EQ(device->GetGuiSoundCount(7), 1);
    EXPECT_TRUE(device->GetQuad(CTervokMate::QUAD_IDENTIFY_LIT).visible);
    device->SetClueInRange(shown);
    view->Update(0.1f, CVector3f(), forward);
    EXPECT_FALSE(view->IsAlertArmed()) << "the shown clue in range does not arm it";
    // Only a frame with nothing in range arms the alert again, which is why the next clue is then
    // announced a second time.
    device->SetClueInRange(nullptr);
    view->Update(0.1f, CVector3f(), forward);
    device->SetClueInRange(next);
    view->Update(0.1f, CVector3f(), forward);
    EXPECT_EQ(device->GetGuiSoundCount(7), 2);
}

// Follows the ring's radius, in metres divided by 512: it starts at 20, grows by 2 per second and
// stops at the maximum of 30 passed to SetClue.
TEST_F(GpsTrackingTest, ARangeRingGrowsToItsMaximumAndTurnsDashed)
{
    services.rangeOffset = 10.0f;
    SClue* clue = Add(0, 3.0f, 0.0f, "droppings", 5.0f);
    CRangeClue& range = map->GetRangeClue();
    range.SetClue(clue, 30.0f);
    // An age of 5 s at roaming speed 2 gives 10 m, and the skill's offset adds 10: 20 / 512.
    EXPECT_FLOAT_EQ(range.radius, (5.0f * 2.0f + 10.0f) / 512.0f);
    EXPECT_FLOAT_EQ(range.growth, 2.0f / 512.0f);
    // After 4 s the radius is 20 + 4 * 2 = 28 m, still below the maximum, so the ring stays solid.
    range.Update(4.0f, CVector3f(), CVector3f(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(range.ring.visible);
    EXPECT_FALSE(range.dashedRing.visible);
    // One more second reaches 30 m, and the dashed ring replaces the solid one.
    range.Update(1.0f, CVector3f(), CVector3f(0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(range.radius, 30.0f / 512.0f);
    EXPECT_FALSE(range.ring.visible);
    EXPECT_TRUE(range.dashedRing.visible);
    range.Update(10.0f, CVector3f(), CVector3f(0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(range.radius, 30.0f / 512.0f) << "stops growing";
    // The width is the diameter, twice the radius of 30 m.
    EXPECT_FLOAT_EQ(range.dashedRing.width, 2.0f * 30.0f / 512.0f);
}

// --- Kill confirmation ---

SAnimalHitRecord Hit(int32_t id, float distance, std::vector<std::string> names, std::vector<int32_t> ids)
{
    // Names and ids are separate lists that may differ in length. The line on the page uses the
    // names, the body part flags use the ids.
    SAnimalHitRecord hit;
    hit.id = id;
    hit.distance = distance;
    hit.bodyPartNames = std::move(names);
    hit.bodyPartIds = std::move(ids);
    return hit;
}

TEST_F(GpsTrackingTest, SevenHitsShowTheLastFiveButFlagThePartsOfAll)
{
    // Created before the kill is confirmed, so that it catches the messages about invalid ids.
    NTest::CDiagnostics diagnostics;
    CPopulationAnimal& deer = Animal(0);
    // Seven hits at 10 to 70 m with one part each; an eighth at 80 m follows. It mixes the valid
    // id 20 with 31 and -1, which lie outside the range of body parts.
    for (int32_t i = 0; i < 7; ++i)
        deer.hits.push_back(Hit(i, float(10 * (i + 1)), {"part" + std::to_string(i)}, {i}));
    deer.hits.push_back(Hit(7, 80.0f, {"a", "b"}, {31, -1, 20}));
    device->ConfirmKill(&deer);
    const SConfirmKillInfo& page = device->GetConfirmKillInfo();
    // The newest hit comes first, and five lines reach back from 80 m to 40 m. Feet are metres
    // times 3.2808, so 80 m reads 262.5.
    EXPECT_EQ(page.hitLines[0], "80.0 [tvk_unit_meter] (262.5 [tvk_unit_feet]) a b");
    EXPECT_EQ(page.hitLines[1], "70.0 [tvk_unit_meter] (229.7 [tvk_unit_feet]) part6");
    EXPECT_EQ(page.hitLines[4], "40.0 [tvk_unit_meter] (131.2 [tvk_unit_feet]) part3");
    // Parts 0 to 2 belong to hits that no longer fit on the page, yet they are flagged. Part 20
    // counts although its neighbours in the same hit are rejected.
    for (int32_t i = 0; i < SConfirmKillInfo::kBodyParts; ++i)
        EXPECT_EQ(page.bodyPartsHit[size_t(i)], i < 7 || i == 20 ? 1 : 0) << i;
    EXPECT_EQ(diagnostics.CountContaining("body part id 31"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("body part id -1"), 1u);
}

TEST_F(GpsTrackingTest, TheKillPageReadsWeightAndDistanceInBothUnits)
{
    // The weight label has no space at its end and the species label has one: the page adds a
    // space after the first and joins the second directly to the name.
    services.texts = {{"[tvk_unit_meter]", "m"},
                      {"[tvk_unit_feet]", "ft"},
                      {"[tvk_unit_kg]", "kg"},
                      {"[tvk_unit_pound]", "lb"},
                      {"[tvk_gui_tervokmate_weight]", "Weight:"},
                      {"[tvk_gui_tervokmate_species]", "Species: "},
                      {"[deer]", "Deer"},
                      {"[tvk_gui_tervokmate_gender_female]", "%s%n female"}};
    CPopulationAnimal& deer = Animal(1);
    deer.weight = 100.0f;
    deer.sex = CPopulationAnimal::E_FEMALE;
    device->ConfirmKill(&deer);
    const SConfirmKillInfo& page = device->GetConfirmKillInfo();
    for (const std::string& line : page.hitLines)
        EXPECT_EQ(line, "-") << "no hits";
    EXPECT_EQ(page.bodyPartsHit, (std::array<int32_t, SConfirmKillInfo::kBodyParts>{}));
    // 100 kg times 2.2046 is 220.46, rounded to one decimal.
    EXPECT_EQ(page.weightLine, "Weight: 100.0 kg (220.5 lb)");
    EXPECT_EQ(page.speciesLine, "Species: Deer");
    EXPECT_EQ(page.sexLine, "%s%n female") << "a text is never a format";
    EXPECT_FALSE(page.isMale);
    EXPECT_EQ(page.spareLines[0], "-");

    // A hit without part names ends after the closing bracket, with no trailing space.
    deer.hits.push_back(Hit(1, 50.0f, {}, {}));
    device->ConfirmKill(&deer);
    EXPECT_EQ(device->GetConfirmKillInfo().hitLines[0], "50.0 m (164.0 ft)");
}

TEST_F(GpsTrackingTest, AConfirmedKillEndsItsTrailReportsOnceAndAsksTheMenus)
{
    EXPECT_EQ(device->GetLastKillScore(), -1);
    SClue* clue = Add(0, 3.0f, 0.0f);
    Identify(clue);
    // Checked first, so that the missing indicator after the kill is known to be the kill's doing.
    ASSERT_NE(map->GetActiveIndicator(), nullptr);
    device->ConfirmKill(&Animal(0));
    EXPECT_EQ(device->FindTrail(&Animal(0)), nullptr);
    EXPECT_EQ(device->GetFollowedTrail(), nullptr);
    EXPECT_EQ(map->GetActiveIndicator(), nullptr);
    // The value is the animal's serial number: 100 here and 102 for animal 2 at the end. Before a
    // first kill it is -1.
    EXPECT_EQ(device->GetLastKillScore(), 100);
    EXPECT_TRUE(device->IsConfirmedKill(&Animal(0)));
    EXPECT_EQ(services.kills, std::vector<int32_t>{100});
    EXPECT_EQ(services.trophies, std::vector<CPopulationAnimal*>{&Animal(0)});
    // The order is part of the check: two UI events, then the game event that pauses.
    const std::vector<std::string> events = {"gui_hide_spotting_info", "gui_show_confirmed_kill", "game:pause_game"};
    EXPECT_EQ(services.events, events);

    // Offline, or for a population that may not report, no kill event.
    services.online = false;
    device->ConfirmKill(&Animal(1));
    population->SetMayReport(false);
    services.online = true;
    device->ConfirmKill(&Animal(2));
    EXPECT_EQ(services.kills.size(), 1u);
    // The last kill moves on even when nothing was reported to the services.
    EXPECT_EQ(device->GetLastKillScore(), 102);
}
} // namespace GpsTrackingTests
