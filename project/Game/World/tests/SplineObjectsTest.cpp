/*
 * Tests splines, junctions and teleports through the properties they read and the events they
 * answer. MakeSplineObject builds an object and loads it from a node; events sent by name then
 * drive it, while CRecordingCharacterManager and CArrivalCounter record what comes out. The
 * fixture installs an event system for each test, which the handles and sends rely on. The last
 * test creates a whole set of sample objects through the factory and follows the chain from a
 * clock to a teleport's arrival.
 */
#include "Base/ConvertToHashedKeys.h"
#include "Base/EventSystem.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyValue.h"
#include "Base/SendEvent.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Gui/VireoGui.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/Splines/JunctionObject.h"
#include "Game/World/Splines/SplineObject.h"
#include "Game/WorldObjects/Teleport.h"
#include "Game/WorldObjects/Triggers/TimeTrigger.h"
#include "SampleData.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace spline_objects_test
{
uint32_t SplineKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The self pointer is set before the properties are read, because reading them registers a spline
// under its name, and FindSpline must then give back this same shared object.
template <class T> std::shared_ptr<T> MakeSplineObject(const CPropertyContainer& node)
{
    auto object = std::make_shared<T>();
    object->SetSelfPointer(object);
    object->SetProperties(node);
    return object;
}

CPropertyContainer NamedSpline(const char* name)
{
    CPropertyContainer node;
    node.SetString(SplineKey("register_name"), name);
    return node;
}

std::shared_ptr<CSplineObject> FindSpline(const char* name)
{
    // The lookup yields a weak reference, so the result is null when no living spline holds the
    // name. A non-null result keeps the spline alive only as long as the caller holds it.
    return CSplineObject::Find(CSplineObject::MakeNameKey(name)).lock();
}

CMatrix4f SplineAt(float x, float y, float z)
{
    // The translation sits in row 3; the other elements stay as CMatrix4f constructs them.
    CMatrix4f matrix;
    matrix.m[3][0] = x;
    matrix.m[3][1] = y;
    matrix.m[3][2] = z;
    return matrix;
}

// Records the player teleports it is asked for.
class CRecordingCharacterManager final : public CCharacterManager
{
public:
    // Becomes the current character manager on construction, so a test has to create it before it
    // sends an event that should teleport.
    CRecordingCharacterManager() { SetInstance(this); }
    void TeleportPlayer(const CMatrix4f& transform, int32_t flag,
                        const NAnimationSystem::StateIdString* state) override
    {
        targets.push_back(transform);
        flags.push_back(flag);
        // A null state is kept as nullopt, which tells "no state passed" apart from a state with
        // an empty name. The text is copied, so the record doesn't depend on the caller's pointer.
        states.push_back(state ? std::optional<std::string>(state->c_str()) : std::nullopt);
    }
    std::vector<CMatrix4f> targets;
    std::vector<int32_t> flags;
    std::vector<std::optional<std::string>> states;
};

class CArrivalCounter final : public NEvent::CEventHandler
{
public:
    // Subscribes right away, so it has to be created while the fixture's event system is
    // installed, that is, inside a test body.
    explicit CArrivalCounter(const char* name)
    {
        m_handle.Parse(name);
        m_handle.Subscribe(this);
    }
    void HandleEvent(CEventChannel* channel, void* data) override
    {
        (void)data;
        if (m_handle.Contains(channel))
            ++count;
    }
    int count = 0;

private:
    CSendEvent m_handle;
};
} // namespace spline_objects_test
using namespace spline_objects_test;

class SplineObjectsTest : public testing::Test
{
protected:
    // A test body's locals are destroyed before TearDown runs, so objects and handles go away
    // while the event system is still in place.
    void SetUp() override { CEventSystem::SetInstance(&events); }
    void TearDown() override { CEventSystem::SetInstance(nullptr); }
    CEventSystem events;
};

TEST_F(SplineObjectsTest, FirstSplineOfANameStaysFoundWhateverTheDuplicateDoes)
{
    // The two names differ only in case and give the same key, so the second spline is a true
    // duplicate of the first.
    auto first = MakeSplineObject<CSplineObject>(NamedSpline("Ridge_Path"));
    auto second = MakeSplineObject<CSplineObject>(NamedSpline("RIDGE_path"));
    EXPECT_EQ(first->GetRegisteredKey(), second->GetRegisteredKey());
    EXPECT_EQ(FindSpline("ridge_path"), first);

    // Destroying the duplicate must not remove the entry, although it carries the same key as the
    // first spline's.
    second.reset();
    EXPECT_EQ(FindSpline("ridge_path"), first);

    // Re-reading its own name re-registers it.
    first->SetProperties(NamedSpline("ridge_path"));
    EXPECT_EQ(FindSpline("Ridge_Path"), first);

    // Renaming frees the old name; destruction frees the new one.
    first->SetProperties(NamedSpline("valley_path"));
    EXPECT_FALSE(FindSpline("ridge_path"));
    EXPECT_EQ(FindSpline("valley_path"), first);
    first.reset();
    EXPECT_FALSE(FindSpline("valley_path"));
}

TEST_F(SplineObjectsTest, SplineReadsPointsAndPlacementOnlyFromTheirKeys)
{
    CPropertyContainer node = NamedSpline("points_path");
    CPropertyValue points;
    points.SetFloatList({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f});
    node.SetValue(SplineKey("spline_points"), points);
    node.SetMatrix(SplineKey("world"), SplineAt(4.0f, 0.0f, 2.0f));
    auto spline = MakeSplineObject<CSplineObject>(node);
    // The size counts floats, not points: eight values were put in.
    EXPECT_EQ(spline->GetControlPoints().size(), 8u);

    // Not a float list: the points stay; no "register_name": still found.
    CPropertyContainer other;
    other.SetString(SplineKey("spline_points"), "1 2 3 4");
    spline->SetProperties(other);
    EXPECT_EQ(spline->GetControlPoints().size(), 8u);
    EXPECT_EQ(FindSpline("points_path"), spline);

    // Neither a move of the parent nor a teleport places it.
    spline->Teleport(SplineAt(9.0f, 9.0f, 9.0f));
    CMatrix4f world;
    ASSERT_TRUE(spline->GetTransform(world));
    // Still the 4 and 2 read from "world", not the 9 passed to Teleport.
    EXPECT_FLOAT_EQ(world.m[3][0], 4.0f);
    EXPECT_FLOAT_EQ(world.m[3][2], 2.0f);
}

TEST_F(SplineObjectsTest, TeleportFollowsEnableAndDisableAndPassesItsState)
{
    CRecordingCharacterManager characters;
    CArrivalCounter arrived("camp.arrived");
    CPropertyContainer node;
    node.SetMatrix(SplineKey("world"), SplineAt(10.0f, 1.0f, -3.0f));
    node.SetString(CTeleport::kEnableKey, "camp.on");
    node.SetString(CTeleport::kDisableKey, "camp.off");
    node.SetString(CTeleport::kTeleportKey, "camp.go");
    node.SetString(CTeleport::kArrivalKey, "camp.arrived");
    // Starts disabled, so the first "camp.go" below has to be ignored.
    node.SetInt(SplineKey("enabled"), 0);
    auto teleport = MakeSplineObject<CTeleport>(node);
    EXPECT_FALSE(teleport->IsEnabled());

    // The first go meets the initial disabled state; on followed by off disables it again before
    // the second go. Neither may move the player or report an arrival.
    CSendEvent::SendMsg("camp.go", "", nullptr);
    CSendEvent::SendMsg("camp.on", "", nullptr);
    CSendEvent::SendMsg("camp.off", "", nullptr);
    CSendEvent::SendMsg("camp.go", "", nullptr);
    EXPECT_TRUE(characters.targets.empty());
    EXPECT_EQ(arrived.count, 0);

    CSendEvent::SendMsg("camp.on", "", nullptr);
    CSendEvent::SendMsg("camp.go", "", nullptr);
    // An assertion rather than an expectation, since the lines below index the first element.
    ASSERT_EQ(characters.targets.size(), 1u);
    EXPECT_FLOAT_EQ(characters.targets[0].m[3][0], 10.0f);
    EXPECT_EQ(characters.flags[0], 1);
    // The node has no "state" yet, so a null state was passed.
    EXPECT_FALSE(characters.states[0]);
    EXPECT_EQ(arrived.count, 1);

    // With a state text the state's id goes along; "enabled" absent enables.
    node.SetString(SplineKey("state"), "S_CROUCH_IDLE");
    // The node still holds the 0 set above; an empty value takes its place, so the same node can
    // be loaded again.
    node.SetValue(SplineKey("enabled"), CPropertyValue());
    teleport->SetProperties(node);
    EXPECT_TRUE(teleport->IsEnabled());
    CSendEvent::SendMsg("camp.go", "", nullptr);
    // One go adds exactly one teleport to the earlier one, so loading the properties a second time
    // must not leave a doubled subscription.
    ASSERT_EQ(characters.states.size(), 2u);
    EXPECT_EQ(characters.states[1], std::optional<std::string>("S_CROUCH_IDLE"));
    EXPECT_EQ(arrived.count, 2);
}

TEST_F(SplineObjectsTest, JunctionBoxFollowsItsPlacement)
{
    CPropertyContainer node;
    node.SetString(SplineKey("name"), "crossing");
    node.SetMatrix(SplineKey("world"), SplineAt(5.0f, 0.0f, 5.0f));
    node.SetVec3(SplineKey("size"), CVector3f(2.0f, 4.0f, 6.0f));
    auto junction = MakeSplineObject<CJunctionObject>(node);
    EXPECT_EQ(junction->GetName(), "crossing");
    // "size" is the full extent around the centre: 2, 4, 6 at (5, 0, 5) spans x 4 to 6, y -2 to 2
    // and z 2 to 8. The first point lies just inside on all three axes, the second is out by 0.1
    // on x.
    EXPECT_FLOAT_EQ(junction->GetBox().centre.x, 5.0f);
    EXPECT_TRUE(junction->GetBox().ContainsPoint(CVector3f(5.9f, 1.9f, 7.9f)));
    EXPECT_FALSE(junction->GetBox().ContainsPoint(CVector3f(6.1f, 0.0f, 5.0f)));

    // The box keeps its size and moves along: x now spans -6 to -4 and z -3 to 3, so the old
    // centre falls outside.
    junction->SetTransform(SplineAt(-5.0f, 0.0f, 0.0f));
    EXPECT_TRUE(junction->GetBox().ContainsPoint(CVector3f(-5.9f, 0.0f, 2.9f)));
    EXPECT_FALSE(junction->GetBox().ContainsPoint(CVector3f(5.0f, 0.0f, 5.0f)));
}

TEST_F(SplineObjectsTest, SampleTeleportArrivesOnceTheTallyIsFullAfterItIsEnabled)
{
    CPropertyContainerIdString named;
    NSampleData::AddSampleGlobalObjects(named, "camp");
    CPropertyContainer objects;
    // The sample objects are written with text keys, while the objects read hashed ones.
    ConvertToHashedKeys(named, objects);
    NTest::CDiagnostics diagnostics;
    // Declared ahead of `created`, so the bridge outlives the objects made below.
    CVireoGui bridge;
    CVireoGui::SetInstance(&bridge); // the destructor clears it
    CRecordingCharacterManager characters;
    CArrivalCounter arrived(NSampleData::kSampleTeleportArrivedEvent);
    CGameObjectFactory factory;
    factory.RegisterCreators();
    std::vector<std::shared_ptr<CGameObject>> created;
    std::shared_ptr<CTimeTrigger> clock;
    for (auto it = objects.FirstChild(); it != objects.End(); it = objects.NextChild(it))
    {
        CPropertyContainer node(objects.ChildAt(it));
        std::string className;
        ASSERT_TRUE(node.GetString(SplineKey("_class"), className));
        auto object = std::dynamic_pointer_cast<CGameObject>(factory.CreateObject(className));
        ASSERT_TRUE(object) << className;
        // Set before SetProperties, as in MakeSplineObject.
        object->SetSelfPointer(object);
        // The text form cannot name the teleport's hashed event keys.
        if (className == "CTeleport")
        {
            // Joins the chain: the tally's full event triggers the teleport, and its arrival event
            // is the one `arrived` counts.
            node.SetString(CTeleport::kEnableKey, "camp_teleport_on");
            node.SetString(CTeleport::kTeleportKey, NSampleData::kSampleTallyFullEvent);
            node.SetString(CTeleport::kArrivalKey, NSampleData::kSampleTeleportArrivedEvent);
        }
        object->SetProperties(node);
        created.push_back(object);
        // Kept apart because the test itself has to advance the clock.
        if (auto asClock = std::dynamic_pointer_cast<CTimeTrigger>(object))
            clock = asClock;
    }
    ASSERT_TRUE(clock);
    EXPECT_TRUE(FindSpline(NSampleData::kSampleSplineName));

    // Placed disabled; the test enables it before the tally fills.
    for (int tick = 0; tick < NSampleData::kSampleTallyMaximum - 1; ++tick)
        clock->Update(NSampleData::kSampleClockSeconds);
    // One tick short of a full tally. Enabling must not teleport by itself, so the arrival count
    // is still 0 afterwards.
    CSendEvent::SendMsg("camp_teleport_on", "", nullptr);
    EXPECT_EQ(arrived.count, 0);
    // This tick fills the tally. The events run inside Update, so the arrival is already counted
    // when it returns.
    clock->Update(NSampleData::kSampleClockSeconds);
    EXPECT_EQ(arrived.count, 1);
    ASSERT_EQ(characters.targets.size(), 1u);
    EXPECT_FLOAT_EQ(characters.targets[0].m[3][2], 30.0f);
}
