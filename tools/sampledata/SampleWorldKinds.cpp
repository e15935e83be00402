/*
 * Fills the sample world's object tree with one-off objects, each a node with a "_class" and that
 * class's properties. Nested objects are created under their owner and also named in one of its
 * "_child_objects" lists, so the two names must agree. Objects reach each other through text:
 * joints hold a reference made from a crate's name and id, while triggers, the lift and the magnet
 * share event names. WriteSampleEditorRoads is the separate disk step, producing the road file
 * that the loader node from AddSampleSwitches names.
 */
#include "SampleWorldKinds.h"

#include "TerrainTool.h"

#include "Base/Matrix.h"
#include "GameSystem/World/WorldObject.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace NSampleData
{
namespace
{
using CNamedContainer = CPropertyContainerIdString;

PropertyIdString Key(const char* name) { return CNamedContainer::MakeKey(name); }

// Keys the classes know by hash only.
constexpr uint32_t kLoadStateEventsKey = 0x2a15cecau;
constexpr uint32_t kMoverLoopModeKey = 0x342b3f51u;
constexpr uint32_t kMoverSpeedKey = 0x28807252u;
constexpr uint32_t kMoverAtEndKey = 0x952f0bc0u;
constexpr uint32_t kButtonIntervalKey = 0xc05552d9u;
constexpr uint32_t kButtonCompletedKey = 0xbed72630u;
// Paired by index with kSampleButtonActions.
constexpr uint32_t kButtonActionKeys[2] = {0x72868d54u, 0xc7240535u};
constexpr uint32_t kEventNextKey = 0x09cf8b80u;
constexpr uint32_t kRoadFileKey = 0xbf4ec4a0u;
constexpr int32_t kMoverOneWay = 1;
// The text whose key is the force pulse's enable key.
constexpr const char* kPulseEnableText = "xjedio";

CMatrix4f At(const CVector3f& position)
{
    CMatrix4f matrix;
    matrix.SetTranslation(position);
    return matrix;
}

CVector3f OnGround(float x, float z, float above) { return CVector3f(x, NTerrainTool::HeightAt(x, z) + above, z); }

// Gives the text by which a joint names its crate. The instance number 1 here must equal the
// "_instance_id" that SetId writes, and the name and id must be those of the crate's node, or the
// reference names a different object.
std::string Reference(const std::string& name, uint32_t id)
{
    std::string reference;
    MakeObjectIdName(name, name, id, 1, reference);
    return reference;
}

// A crate of the camp's model and body; dynamic unless told.
CNamedContainer& AddCrate(CNamedContainer& parent, const std::string& name, const CMatrix4f& world,
                          bool dynamic = true, bool visible = true)
{
    // The node's key and its "name" start out the same. Callers wanting another name or body set
    // that property again on the returned node, as the lift's platform and the floating crate do.
    CNamedContainer& crate = parent.CreateChild(Key(name.c_str()));
    crate.SetString(Key("_class"), "CSimpleRigidObject");
    crate.SetString(Key("name"), name.c_str());
    crate.SetString(Key("filename"), "Models\\Sample\\crate.lod");
    crate.SetString(Key("collision"), "crate.pfx");
    crate.SetInt(Key("dynamic"), dynamic ? 1 : 0);
    crate.SetInt(Key("visible"), visible ? 1 : 0);
    crate.SetMatrix(Key("world"), world);
    return crate;
}

void SetId(CNamedContainer& node, uint32_t id)
{
    node.SetInt(Key("_object_id"), int32_t(id));
    node.SetInt(Key("_instance_id"), 1);
}

// A joint between a crate and the fixed world; returns the joint kind's node,
// whose pivots are world positions.
CNamedContainer& AddJoint(CNamedContainer& parent, const std::string& name, const std::string& crateReference,
                          const char* kind, const CMatrix4f& world = CMatrix4f())
{
    CNamedContainer& constraint = parent.CreateChild(Key(name.c_str()));
    constraint.SetString(Key("_class"), "CConstraint");
    constraint.SetInt(Key("enabled"), 1);
    constraint.SetInt(Key("object_collision"), 1);
    constraint.SetString(Key("object1"), crateReference.c_str());
    constraint.SetString(Key("object2"), "");
    constraint.SetMatrix(Key("world"), world);
    // The kind's own settings go in this child, not in the constraint. It is returned with only
    // its class set, so the caller must still add the pivot and limits.
    CNamedContainer& data = constraint.CreateChild(Key("joint"));
    data.SetString(Key("_class"), kind);
    return data;
}

// A matrix at the pivot whose third row (the hinge's axis) is the given axis.
CMatrix4f HingeAt(const CVector3f& pivot, bool vertical)
{
    // Left as it is, the matrix has z as its third row, which gives a level hinge axis.
    CMatrix4f matrix;
    if (vertical)
    {
        // Row 1 becomes -z and row 2 becomes +y, a quarter turn about x. Both rows change together
        // so that the three axes stay at right angles and unmirrored.
        matrix.m[1][0] = 0.0f, matrix.m[1][1] = 0.0f, matrix.m[1][2] = -1.0f;
        matrix.m[2][0] = 0.0f, matrix.m[2][1] = 1.0f, matrix.m[2][2] = 0.0f;
    }
    matrix.SetTranslation(pivot);
    return matrix;
}

void SetLimitedHinge(CNamedContainer& node, const CMatrix4f& pivot, float limit)
{
    node.SetMatrix(Key("world"), pivot);
    // The range is symmetric: a limit of 60 allows -60 to 60.
    node.SetFloat(Key("MinAngularLimit"), -limit);
    node.SetFloat(Key("MaxAngularLimit"), limit);
    node.SetFloat(Key("MaxFrictionTorque"), 5.0f);
    node.SetFloat(Key("AngularLimitTauFactor"), 0.5f);
}
} // namespace

PropertyIdString HashedKey(uint32_t hash)
{
    char name[16];
    // Padded to eight digits, so 0x09cf8b80 keeps its leading zero. The text takes ten characters
    // and the terminator, which fits the buffer.
    std::snprintf(name, sizeof(name), "0x%08x", hash);
    return CNamedContainer::MakeKey(name);
}

// In a row north of the rope, 2.5 m apart: a lantern on a ball and socket, a
// gate on a damped limited hinge, a sign on a hinge, a drawer on a limited
// axis, and a crate on a breakable ball and socket with a pulse under it that
// the demo's "camp_crate_knock" fires.
void AddSampleJoints(CNamedContainer& objects, const std::string& archive)
{
    const float z = SampleRopePivot().z + 4.0f;
    // Creates the crate as well as returning its reference, so it may be called just once for an
    // index. Indices 0 to 4 take the ids 7301 to 7305, which must stay free of the other sample
    // ids.
    auto crateAt = [&](int index, const CVector3f& at) {
        const std::string name = archive + "_joint_crate" + std::to_string(index);
        SetId(AddCrate(objects, name, At(at)), kSampleJointCrateFirstId + uint32_t(index));
        return Reference(name, kSampleJointCrateFirstId + uint32_t(index));
    };
    // Index 0 stands at x = -11 and index 4 at x = -1.
    auto x = [](int index) { return -11.0f + 2.5f * float(index); };

    // The crate's middle is 2.5 m above the ground and the pivot 1 m higher, so it hangs below the
    // joint. As crateAt is an argument of AddJoint, the crate's node is created before the
    // joint's.
    const CVector3f lantern = OnGround(x(0), z, 2.5f);
    AddJoint(objects, archive + "_lantern_joint", crateAt(0, lantern), "CConstraintBallAndSocketData")
        .SetMatrix(Key("world"), At(lantern + CVector3f(0.0f, 1.0f, 0.0f)));

    const CVector3f gate = OnGround(x(1), z, 0.6f);
    CNamedContainer& damper =
        AddJoint(objects, archive + "_gate_joint", crateAt(1, gate), "CConstraintDamperDecoratorData");
    // The damper is a wrapper: it holds the strength, while the joint it damps is a child node
    // with its own class, pivot and limits.
    damper.SetFloat(Key("Strength"), 0.5f);
    CNamedContainer& gateHinge = damper.CreateChild(Key("hinge"));
    gateHinge.SetString(Key("_class"), "CConstraintLimitedHingeData");
    // The pivot is 0.6 m to the crate's -x side and the axis is vertical, so the gate swings
    // sideways like a door.
    SetLimitedHinge(gateHinge, HingeAt(gate + CVector3f(-0.6f, 0.0f, 0.0f), true), 60.0f);

    const CVector3f sign = OnGround(x(2), z, 2.5f);
    // Here the axis is level and 0.6 m above the crate's middle, so the sign swings to and fro
    // beneath it.
    AddJoint(objects, archive + "_sign_joint", crateAt(2, sign), "CConstraintHingeData")
        .SetMatrix(Key("world"), HingeAt(sign + CVector3f(0.0f, 0.6f, 0.0f), false));

    const CVector3f drawer = OnGround(x(3), z, 0.6f);
    CNamedContainer& axis = AddJoint(objects, archive + "_drawer_joint", crateAt(3, drawer),
                                     "CConstraintLimitedAxisData");
    axis.SetMatrix(Key("world"), At(drawer));
    // Unlike "world", this pivot does not include the drawer's position. Its length of 1 lies
    // midway between the limits 0.5 and 1.5 set below.
    axis.SetMatrix(Key("pivot2"), At(CVector3f(0.0f, 0.0f, -1.0f)));
    axis.SetFloat(Key("min_length"), 0.5f);
    axis.SetFloat(Key("max_length"), 1.5f);

    const CVector3f hanging = OnGround(x(4), z, 2.5f);
    CNamedContainer& breakable = AddJoint(objects, archive + "_breakable_joint", crateAt(4, hanging),
                                          "CConstraintBreakableDecoratorData");
    // Another wrapper: the threshold and the event sent on breaking belong here, and the ball
    // joint that breaks is the child.
    breakable.SetFloat(Key("BreakThreshold"), 15.0f);
    breakable.SetString(Key("OnBreak"), kSampleJointBrokeEvent);
    CNamedContainer& ball = breakable.CreateChild(Key("ball"));
    ball.SetString(Key("_class"), "CConstraintBallAndSocketData");
    ball.SetMatrix(Key("world"), At(hanging + CVector3f(0.0f, 1.0f, 0.0f)));

    const std::string knockName = archive + "_knock";
    CNamedContainer& knock = objects.CreateChild(Key(knockName.c_str()));
    knock.SetString(Key("_class"), "CForcePulse");
    // With this power at zero, the physics impulse is the pulse's only strength.
    knock.SetFloat(Key("force_power"), 0.0f);
    knock.SetFloat(Key("physic_impulse"), 300.0f);
    // The same event is set for enabling and for exploding, so a single "camp_crate_knock" does
    // both.
    knock.SetString(Key(kPulseEnableText), kSampleJointKnockEvent);
    knock.SetString(Key("explode_event"), kSampleJointKnockEvent);
    CMatrix4f box;
    // The diagonal carries the pulse's size, 1.5 on each axis. Its centre is 0.9 m below the
    // crate's, which is 1.6 m above the ground.
    box.m[0][0] = box.m[1][1] = box.m[2][2] = 1.5f;
    box.SetTranslation(hanging - CVector3f(0.0f, 0.9f, 0.0f));
    knock.SetMatrix(Key("world"), box);
}

// A platform rising 3 m once, west of the door.
void AddSampleLift(CNamedContainer& objects, const std::string& archive)
{
    const std::string liftName = archive + "_lift";
    CNamedContainer& lift = objects.CreateChild(Key(liftName.c_str()));
    lift.SetString(Key("_class"), "CAnimTranslation");
    lift.SetInt(Key("enabled_from_start"), 1);
    lift.SetInt(HashedKey(kMoverLoopModeKey), kMoverOneWay);
    lift.SetFloat(HashedKey(kMoverSpeedKey), 1.0f);
    lift.SetString(HashedKey(kMoverAtEndKey), kSampleLiftTopEvent);
    // A displacement, not a target: the lift starts 0.5 m above the ground and ends at 3.5 m.
    lift.SetVec3(Key("translation"), CVector3f(0.0f, 3.0f, 0.0f));
    lift.SetMatrix(Key("world"), At(OnGround(-16.0f, -4.0f, 0.5f)));
    lift.SetString(Key("_child_objects"), "platform");
    // The identity matrix puts the platform at the lift's own origin, and it is not dynamic, so
    // the mover carries it.
    CNamedContainer& platform = AddCrate(lift, "platform", CMatrix4f(), false);
    // Changes only the "name" property. The node's key stays "platform", the text that
    // "_child_objects" above refers to.
    platform.SetString(Key("name"), "lift_platform");
}

// The shutter hangs on a hinge beside the intact crate in a constraint group,
// which the hut's levels do not drag; the ruin shows instead of the levels
// when a saved game has the hut razed.
void AddSampleHutCompanions(CNamedContainer& hut, const std::string& hutName)
{
    hut.SetInt(Key("save"), 1);
    const std::string groupName = hutName + "_shutters";
    // This function takes the hut's child lists 2 and 3, so code that fills the same hut node must
    // keep its own children out of them.
    hut.SetString(Key("_child_objects2"), groupName.c_str());
    CNamedContainer& group = hut.CreateChild(Key(groupName.c_str()));
    group.SetString(Key("_class"), "CConstraintControl");
    group.SetMatrix(Key("world"), CMatrix4f());
    const std::string shutterName = hutName + "_shutter";
    group.SetString(Key("_child_objects"), shutterName.c_str());
    // Placed in the hut's frame, 1.3 m to the side, so the shutter follows wherever the hut is
    // put.
    SetId(AddCrate(group, shutterName, At(CVector3f(1.3f, 1.5f, 0.0f))), kSampleShutterId);
    const std::string hingeName = hutName + "_shutter_hinge";
    group.SetString(Key("_child_objects1"), hingeName.c_str());
    // The pivot is in the same frame as the crate, 0.55 m above its middle. The reference uses the
    // name and id given to the shutter just before.
    AddJoint(group, hingeName, Reference(shutterName, kSampleShutterId), "CConstraintHingeData")
        .SetMatrix(Key("world"), HingeAt(CVector3f(1.3f, 2.05f, 0.0f), false));

    const std::string stateName = hutName + "_razed";
    hut.SetString(Key("_child_objects3"), stateName.c_str());
    CNamedContainer& state = hut.CreateChild(Key(stateName.c_str()));
    state.SetString(Key("_class"), "CDestroyedLoadState");
    state.SetMatrix(Key("world"), CMatrix4f());
    // Ties the prepared state to the hut's razed event; the property is known by its hash only.
    state.SetString(HashedKey(kLoadStateEventsKey), kSampleHutRazedEvent);
    const std::string ruinName = hutName + "_ruin";
    state.SetString(Key("_child_objects"), ruinName.c_str());
    // Neither dynamic nor visible at first, so the ruin does not show inside the intact hut.
    AddCrate(state, ruinName, At(CVector3f(0.0f, 0.3f, 0.0f)), false, false);
}

void AddSampleExcludedWoodpile(CNamedContainer& objects, CNamedContainer& manager, const std::string& archive)
{
    // Used twice: added to the hut's spot for the pile, and alone for the exclude box, which is a
    // child of the manager. The two coincide only while the manager stands unturned at the hut's
    // spot.
    const CVector3f offset(0.0f, 0.0f, 2.8f);
    const std::string pileName = archive + "_woodpile";
    CNamedContainer& pile = objects.CreateChild(Key(pileName.c_str()));
    pile.SetString(Key("_class"), "CGeometryObject");
    SetId(pile, kSampleWoodpileId);
    pile.SetMatrix(Key("world"), At(SampleHutSpot() + offset));
    const std::string logsName = pileName + "_logs";
    pile.SetString(Key("_child_objects"), logsName.c_str());
    AddCrate(pile, logsName, At(CVector3f(0.0f, 0.55f, 0.0f)));
    // The damage control is a child beside the logs, in the pile's second list, and gives the pile
    // a health of its own.
    const std::string guardName = pileName + "_level0";
    pile.SetString(Key("_child_objects1"), guardName.c_str());
    CNamedContainer& guard = pile.CreateChild(Key(guardName.c_str()));
    guard.SetString(Key("_class"), "CDamageControl");
    guard.SetFloat(Key("max_health"), 100.0f);

    const std::string excludeName = "exclude";
    // Occupies the manager's list 1, which the caller must leave free.
    manager.SetString(Key("_child_objects1"), excludeName.c_str());
    CNamedContainer& exclude = manager.CreateChild(Key(excludeName.c_str()));
    exclude.SetString(Key("_class"), "CExcludeTrigger");
    exclude.SetMatrix(Key("world"), At(offset));
    exclude.SetVec3(Key("size"), CVector3f(0.8f, 0.8f, 0.8f));
}

// A button trigger completing on crouch then stand, and an event trigger
// stepping through its two groups on the tally's fills, then switching off.
void AddSampleSwitches(CNamedContainer& objects, const std::string& archive)
{
    const std::string buttonName = archive + "_button";
    CNamedContainer& button = objects.CreateChild(Key(buttonName.c_str()));
    button.SetString(Key("_class"), "CButtonTrigger");
    button.SetInt(Key("enabled"), 1);
    button.SetFloat(HashedKey(kButtonIntervalKey), kSampleButtonInterval);
    button.SetString(HashedKey(kButtonCompletedKey), kSampleButtonDoneEvent);
    // Key i receives action i, so the order of the two arrays decides the sequence: 16 first, then
    // 17.
    for (size_t i = 0; i < 2; ++i)
        button.SetInt(HashedKey(kButtonActionKeys[i]), kSampleButtonActions[i]);

    const std::string bellName = archive + "_bell";
    CNamedContainer& bell = objects.CreateChild(Key(bellName.c_str()));
    bell.SetString(Key("_class"), "CEventTrigger");
    bell.SetInt(Key("enabled"), 1);
    // Each fill of the tally moves the trigger one step on: the first sends "camp_bell_one", the
    // second the group below.
    bell.SetString(HashedKey(kEventNextKey), kSampleTallyFullEvent);
    bell.SetString(Key("disable_event"), "camp_bell_off");
    bell.SetString(Key("send_event0"), "camp_bell_one");
    // Two events in one text, separated by a space. The second is the trigger's own
    // "disable_event", so the last step also switches it off.
    bell.SetString(Key("send_event1"), (std::string(kSampleBellTwoEvent) + " camp_bell_off").c_str());

    // Turned a quarter about y, south-west of the camp's crossing.
    CMatrix4f turned;
    // A point (x, 0, z) of the road file lands at (z - 30, 0, -x - 40); the spur's (40, 0, 2)
    // comes to (-28, 0, -80).
    turned.m[0][0] = 0.0f, turned.m[0][2] = -1.0f;
    turned.m[2][0] = 1.0f, turned.m[2][2] = 0.0f;
    turned.SetTranslation(CVector3f(-30.0f, 0.0f, -40.0f));
    const std::string loaderName = archive + "_road_loader";
    CNamedContainer& loader = objects.CreateChild(Key(loaderName.c_str()));
    loader.SetString(Key("_class"), "CRoadFileLoader");
    // Only the bare file name is given; WriteSampleEditorRoads puts that file under
    // "Editor/Roads".
    loader.SetString(HashedKey(kRoadFileKey), kSampleEditorRoadFile);
    loader.SetMatrix(Key("world"), turned);

    const std::string pointName = archive + "_restart";
    CNamedContainer& point = objects.CreateChild(Key(pointName.c_str()));
    point.SetString(Key("_class"), "CRestartPoint");
    point.SetInt(Key("_object_id"), 7331);
    point.SetInt(Key("_instance_id"), 1);
    point.SetInt(Key("save"), 1);
    // Starts disabled, so the point takes effect only after the fence's enter event.
    point.SetInt(Key("enabled"), 0);
    point.SetString(Key("enable_event"), kSampleFenceEnterEvent);
    point.SetMatrix(Key("world"), At(OnGround(0.0f, 0.0f, 1.0f)));
}

CVector3f SampleBreakingDoorSpot() { return OnGround(3.0f, 9.0f, 0.0f); }

// Derived from the door's spot, 1 m above its foot, so moving the door moves the shot's aim too.
CVector3f SampleBreakingDoorAim() { return SampleBreakingDoorSpot() + CVector3f(0.0f, 1.0f, 0.0f); }

void AddSampleRigidKinds(CNamedContainer& objects, const std::string& archive)
{
    // The door's frame stands fixed; its panel is a breakable part that a
    // shot's damage knocks out.
    CNamedContainer& door = objects.CreateChild(Key(kSampleBreakingDoorName));
    // Built here and not with AddCrate, because it has its own body and sets no "filename".
    door.SetString(Key("_class"), "CSimpleRigidObject");
    door.SetString(Key("name"), kSampleBreakingDoorName);
    door.SetString(Key("collision"), "door_breaking.pfx");
    door.SetInt(Key("dynamic"), 1);
    door.SetInt(Key("fixed"), 1);
    door.SetInt(Key("visible"), 1);
    door.SetMatrix(Key("world"), At(SampleBreakingDoorSpot()));

    // On the sea beside the water crate's drop, a little above the surface:
    // the floating crate's body carries its own water model.
    const CVector3f drop = SampleWaterCrateSpot();
    // The drop's own z is the fallback, kept when none of the three places tried below is deep
    // enough.
    CVector3f afloat(drop.x + 2.5f, 200.6f, drop.z);
    // Takes the first place whose ground is below 198.5, more than 2.1 m under the crate's height
    // of 200.6. The order matters: the spot level with the drop is preferred, then 2.5 m to either
    // side.
    for (float dz : {0.0f, 2.5f, -2.5f})
        if (NTerrainTool::HeightAt(drop.x + 2.5f, drop.z + dz) < 198.5f)
        {
            afloat.z = drop.z + dz;
            break;
        }
    CNamedContainer& floating = AddCrate(objects, archive + "_floating_crate", At(afloat));
    floating.SetString(Key("collision"), "floating_crate.pfx");

    // East of the joints: a post with a magnet that the clock switches on at
    // each tick; a loose crate 3 m from it is pulled towards the post.
    const CVector3f post = OnGround(6.0f, 12.0f, 0.5f);
    const std::string postName = archive + "_magnet_post";
    // The post must not move, or the magnet would drag it towards the crate instead; hence it is
    // not dynamic and is fixed as well.
    CNamedContainer& postNode = AddCrate(objects, postName, At(post), false);
    postNode.SetInt(Key("fixed"), 1);
    postNode.SetString(Key("_child_objects"), "magnet");
    CNamedContainer& magnet = postNode.CreateChild(Key("magnet"));
    magnet.SetString(Key("_class"), "CMagnet");
    magnet.SetMatrix(Key("world"), CMatrix4f());
    // Off at the start; the clock's event, set as "enable" below, switches it on.
    magnet.SetInt(Key("enabled"), 0);
    magnet.SetFloat(Key("impulse_threshold"), 40.0f);
    magnet.SetString(Key("enable"), kSampleClockEvent);
    magnet.SetString(Key("_child_objects"), "field");
    // Nested one level deeper than the magnet: the trigger lists what is in reach, and its shape
    // is a further child, the box.
    CNamedContainer& field = magnet.CreateChild(Key("field"));
    field.SetString(Key("_class"), "CShapeTrigger");
    field.SetInt(Key("enabled"), 1);
    field.SetInt(HashedKey(0x5bd55f5du), 1); // rigid objects
    field.SetMatrix(Key("world"), CMatrix4f());
    CNamedContainer& box = field.CreateChild(Key("box"));
    box.SetString(Key("_class"), "CShapeTriggerComponent");
    box.SetInt(Key("type"), 0);
    box.SetVec3(Key("size"), CVector3f(4.5f, 2.0f, 2.0f));
    for (int i = 0; i < 2; ++i)
    {
        CNamedContainer& point = magnet.CreateChild(Key(i == 0 ? "low_pole" : "high_pole"));
        point.SetString(Key("_class"), "SMagnetAttractorPoint");
        point.SetFloat(Key("strength"), 60.0f);
        // Both poles are 1.2 m out on the +x side, where the loose crate stands, one 0.4 m above
        // the other.
        point.SetMatrix(Key("world"), At(CVector3f(1.2f, 0.4f * float(i), 0.0f)));
    }
    // Taken from the post's position, so the pair moves together, but with the ground height at
    // the crate's own place.
    AddCrate(objects, kSampleMagnetCrateName, At(OnGround(post.x + 3.5f, post.z, 0.55f)));

    // Its data is no longer read: it only says so and stays in the update list.
    const std::string animatedName = archive + "_animated_rigid";
    objects.CreateChild(Key(animatedName.c_str())).SetString(Key("_class"), "CAnimatedRigidObject");
}

bool WriteSampleEditorRoads(const std::filesystem::path& folder, std::string& error)
{
    // Two tracks in the file's own frame; the loader lays them by its matrix.
    const std::vector<SSampleRoad> roads = {
        {"spur", 2, 0, {{-4, 0, 0, 1}, {0, 0, 0, 1}, {20, 0, 0, 1}, {40, 0, 2, 1}, {44, 0, 2, 1}}},
        {"spur branch", 1, 0, {{20, 0, -4, 1}, {20, 0, 0, 1}, {22, 0, 20, 1}, {22, 0, 24, 1}}},
    };
    // Compares the header's constant with the number 2, not with the list, so adding a road means
    // changing the list, the constant and this line.
    static_assert(kSampleEditorRoads == 2);
    const std::filesystem::path path = folder / "Editor" / "Roads" / kSampleEditorRoadFile;
    std::error_code code;
    // The error code is not looked at, since a missing folder makes the stream fail and the test
    // after the write catches that.
    std::filesystem::create_directories(path.parent_path(), code);
    const std::string bytes = SampleRoadFile(roads);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}
} // namespace NSampleData
