/*
 * Builds sample physics files from hand-filled records and prints what such a file holds.
 * BuildSample picks a builder by name, has a Build function add records and set the root objects,
 * and lets SavePfxFile turn the result into bytes; WriteSamples does this for each listed name.
 * BuildStaticCollision composes placed samples into an instance block and a tree file, while
 * PrintInfo goes from bytes back to text. Records refer to each other by the index AddObject
 * returns, so a record is added before the ones that point at it. Code that needs a physics system
 * makes a temporary one and then reinstalls the one that was running.
 */
#include "PfxTool.h"

#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Physics/PfxBoat.h"
#include "Physics/PfxBoyancy.h"
#include "Physics/PfxSeaVehicle.h"
#include "Physics/PfxBreakableBuilder.h"
#include "Physics/PfxCar.h"
#include "Physics/PfxCarBuilder.h"
#include "Physics/AirVehicle.h"
#include "Physics/PfxHelicopter.h"
#include "Physics/PfxHelicopterBuilder.h"
#include "Physics/PfxMotorBike.h"
#include "Physics/PfxBuilder.h"
#include "Physics/PfxInstanceComposer.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxMoppComposer.h"
#include "Physics/PfxRigidBodyBuilder.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/VehicleSetup.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace NPfxTool
{
namespace
{
// Sizes are half extents, so 0.5 on each axis makes a box one unit wide. The shape's kind isn't
// set here and keeps the record's default.
SPfxShapeRecord Box(float x, float y, float z, uint32_t userWord)
{
    SPfxShapeRecord box;
    box.halfExtents = {x, y, z};
    box.userWord = userWord;
    return box;
}

// Finishes a sample that has a single body: stores the body, then a physics data record listing
// it, and makes that record the builder's root. The shape must already be in the builder, since
// only its index is passed. Samples built this way share one friction and restitution, and the
// fixed ones pass a mass of 0.
void AddSingleBody(CPfxRigidBodyBuilder& builder, uint32_t shape, float mass, NPlatform::EMotionType motion)
{
    SPfxRigidBodyRecord body;
    body.shape = shape;
    body.mass = mass;
    body.motion = motion;
    body.friction = 0.6f;
    body.restitution = 0.2f;
    const uint32_t bodyIndex = builder.AddObject(body);
    SPfxPhysicsDataRecord data;
    data.bodies = {bodyIndex};
    builder.SetPhysicsDataObject(builder.AddObject(data));
}

void BuildCrate(CPfxRigidBodyBuilder& builder)
{
    AddSingleBody(builder, builder.AddObject(Box(0.5f, 0.5f, 0.5f, 1)), 25.0f,
                  NPlatform::EMotionType::Dynamic);
}

// A 100 kg crate that floats on eight sample spheres at its corners.
void BuildFloatingCrate(CPfxRigidBodyBuilder& builder)
{
    // Filled in by hand rather than through AddSingleBody, because the buoyancy record needs the
    // body's index and the body needs angular damping.
    SPfxRigidBodyRecord body;
    body.shape = builder.AddObject(Box(0.5f, 0.5f, 0.5f, 1));
    body.mass = 100.0f;
    body.friction = 0.6f;
    body.restitution = 0.2f;
    body.angularDamping = 0.3f;
    const uint32_t bodyIndex = builder.AddObject(body);
    SPfxBoyancyRecord boyancy;
    boyancy.body = bodyIndex;
    boyancy.sphereRadius = 0.25f;
    boyancy.boyancy = 2.0f;
    boyancy.drag = 1.0f;
    // The three low bits of i pick the signs of x, y and z, so the eight values cover the eight
    // corners: i = 5 (binary 101) gives (0.25, -0.25, 0.25). With a radius of 0.25 each sphere
    // just reaches the box faces at 0.5.
    for (int i = 0; i < 8; ++i)
        boyancy.spheres.push_back({i & 1 ? 0.25f : -0.25f, i & 2 ? 0.25f : -0.25f, i & 4 ? 0.25f : -0.25f});
    // The returned index isn't needed: the buoyancy record points at its body, and the physics
    // data doesn't list it.
    builder.AddObject(boyancy);
    SPfxPhysicsDataRecord data;
    data.bodies = {bodyIndex};
    builder.SetPhysicsDataObject(builder.AddObject(data));
}

// A 1.2 t motorbike without a vehicle instance: the default set-up completes it.
void BuildMotorBike(CPfxMotorBikeBuilder& builder)
{
    SPfxRigidBodyRecord body;
    body.shape = builder.AddObject(Box(0.3f, 0.3f, 1.0f, 0));
    body.mass = 1200.0f;
    body.angularDamping = 0.1f;
    const uint32_t bodyIndex = builder.AddObject(body);
    SPfxPhysicsDataRecord data;
    data.bodies = {bodyIndex};
    builder.SetPhysicsDataObject(builder.AddObject(data));
}

// A thrown clay target: a light flat disc, as a box.
void BuildClay(CPfxRigidBodyBuilder& builder)
{
    // Half extents again: the disc is 0.11 across and 0.025 thick, and weighs 105 g.
    AddSingleBody(builder, builder.AddObject(Box(0.055f, 0.0125f, 0.055f, 1)), 0.105f,
                  NPlatform::EMotionType::Dynamic);
}

// A bench: a top and two legs, the legs under a filter word of their own.
void BuildProp(CPfxRigidBodyBuilder& builder)
{
    const uint32_t top = builder.AddObject(Box(1.0f, 0.05f, 0.3f, 2));
    // One leg shape serves both sides; the two translate records below place it.
    const uint32_t leg = builder.AddObject(Box(0.05f, 0.2f, 0.25f, 2));
    SPfxShapeRecord left, right;
    left.kind = right.kind = EPfxShapeKind::ConvexTranslate;
    left.child = right.child = leg;
    // The leg's centre at -0.25 plus its half height of 0.2 puts its upper end at -0.05, exactly
    // the underside of the top.
    left.a = {-0.8f, -0.25f, 0.0f};
    right.a = {0.8f, -0.25f, 0.0f};
    SPfxShapeRecord list;
    list.kind = EPfxShapeKind::List;
    // Each entry pairs a shape index with its filter word. Braced lists are evaluated left to
    // right, so the left leg is added before the right one and object order stays the same from
    // run to run.
    list.children = {
        {top, 0}, {builder.AddObject(left), 0x00020000u}, {builder.AddObject(right), 0x00020000u}};
    AddSingleBody(builder, builder.AddObject(list), 15.0f, NPlatform::EMotionType::Dynamic);
}

// A fixed bush of the foliage material (5), marked for projectiles to pass
// (bit 5).
void BuildBush(CPfxRigidBodyBuilder& builder)
{
    // The user word is 5 | 0x20 = 0x25: the material sits in the low bits and the projectile mark
    // above it, so the two don't overlap.
    AddSingleBody(builder, builder.AddObject(Box(0.6f, 0.6f, 0.6f, 5u | 0x20u)), 0.0f,
                  NPlatform::EMotionType::Fixed);
}

// A fixed rock: a low pyramid of four triangles over a square, two materials.
void BuildRock(CPfxRigidBodyBuilder& builder)
{
    SPfxShapeRecord mesh;
    mesh.kind = EPfxShapeKind::TriangleMesh;
    mesh.userWord = 3;
    // Vertices 0 to 3 are the corners of the square and vertex 4 is the tip at height 0.8.
    mesh.vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {0, 0.8f, 0}};
    // Each group of three is one sloping side, wound so that its normal points up and outwards: 0,
    // 4, 1 faces -z. The square underneath gets no triangles, so the mesh is open at the bottom.
    mesh.indices = {0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0};
    // One material per triangle, in index order, so this list must grow along with the indices:
    // the first two sides use 1, the last two 2.
    mesh.materials = {1, 1, 2, 2};
    AddSingleBody(builder, builder.AddObject(mesh), 0.0f, NPlatform::EMotionType::Fixed);
}

// Makes a flat square grid that can be dented. Every vertex has a rest position, a target straight
// below it at kPaneDentDepth and a morph value, here 0, so the pane starts undented. The three
// lists are filled in the same step and must stay equal in length and order.
void BuildPane(CPfxRigidBodyBuilder& builder)
{
    SPfxShapeRecord mesh;
    mesh.kind = EPfxShapeKind::MorphMesh;
    mesh.userWord = 1;
    mesh.indexWidth = 16;
    // A row of cells has one more vertex than it has cells.
    const uint32_t row = kPaneCells + 1;
    for (uint32_t z = 0; z < row; ++z)
        for (uint32_t x = 0; x < row; ++x)
        {
            // Column 0 lands at minus half the pane size and column kPaneCells at plus half, so
            // the pane is centred on its origin.
            const float px = kPaneSize * (float(x) / float(kPaneCells) - 0.5f);
            const float pz = kPaneSize * (float(z) / float(kPaneCells) - 0.5f);
            mesh.vertices.push_back({px, 0.0f, pz});
            mesh.targets.push_back({px, -kPaneDentDepth, pz});
            mesh.morphValues.push_back(0.0f);
        }
    for (uint32_t z = 0; z < kPaneCells; ++z)
        for (uint32_t x = 0; x < kPaneCells; ++x)
        {
            // The cell's first corner in row-major order; the next row starts row vertices later.
            // With four cells a side, row would be 5 and the cell at x 1, z 2 would start at 11,
            // giving triangles 11, 16, 17 and 11, 17, 12. Both are wound to face up.
            const uint32_t a = z * row + x;
            mesh.indices.insert(mesh.indices.end(), {a, a + row, a + row + 1, a, a + row + 1, a + 1});
            mesh.materials.insert(mesh.materials.end(), {1u, 1u});
        }
    AddSingleBody(builder, builder.AddObject(mesh), 0.0f, NPlatform::EMotionType::Fixed);
}

// A fixed door frame whose panel is a breakable part on a limited hinge at
// its left edge: the panel hangs from it at DmgHealth and, by breakAt, stays
// (-1) or comes off when its health is gone (0).
void BuildDoor(CPfxBreakableBuilder& builder, int32_t breakAt)
{
    const uint32_t post = builder.AddObject(Box(0.1f, 1.1f, 0.1f, 4));
    const uint32_t lintel = builder.AddObject(Box(0.7f, 0.1f, 0.1f, 4));
    const uint32_t panel = builder.AddObject(Box(0.5f, 1.0f, 0.04f, 4));
    // Wraps a shape in a translation and returns the wrapper's index. This lets both posts share
    // one box, and leaves the bare panel box free for the panel's own body further down.
    const auto placed = [&](uint32_t child, float x, float y) {
        SPfxShapeRecord translate;
        translate.kind = EPfxShapeKind::ConvexTranslate;
        translate.child = child;
        translate.a = {x, y, 0.0f};
        return builder.AddObject(translate);
    };
    // The posts stand from 0 to 2.2 and the lintel lies on them from 2.2 to 2.4, as wide as their
    // outer edges at 0.7. The panel, 0.5 to each side, fills the width between the posts and rises
    // to 2.0.
    const uint32_t leftPost = placed(post, -0.6f, 1.1f);
    const uint32_t rightPost = placed(post, 0.6f, 1.1f);
    const uint32_t top = placed(lintel, 0.0f, 2.3f);
    const uint32_t door = placed(panel, 0.0f, 1.0f);
    SPfxShapeRecord frame;
    frame.kind = EPfxShapeKind::List;
    // The order counts: the door is the fourth child, and the part's shapeKey of 3 below is its
    // position in this list. Inserting a child before it means changing that key too.
    frame.children = {{leftPost, 0}, {rightPost, 0}, {top, 0}, {door, 0}};
    SPfxRigidBodyRecord body;
    body.shape = builder.AddObject(frame);
    body.mass = 0.0f;
    body.motion = NPlatform::EMotionType::Fixed;
    const uint32_t bodyIndex = builder.AddObject(body);
    SPfxPhysicsDataRecord data;
    data.bodies = {bodyIndex};
    builder.SetPhysicsDataObject(builder.AddObject(data));

    // The panel's own body, centred on its origin, and its hinge: frame A at
    // the panel's left edge, the axis (row 0) upwards.
    SPfxRigidBodyRecord panelBody;
    panelBody.shape = panel;
    panelBody.mass = 20.0f;
    SPfxHingeRecord hinge;
    // Only the first two entries of rows 0 and 1 are written, making row 0 point along +y and row
    // 1 along -x. Both change together so that the axes stay at right angles.
    hinge.frameA.m[0] = 0.0f;
    hinge.frameA.m[1] = 1.0f;
    hinge.frameA.m[4] = -1.0f;
    hinge.frameA.m[5] = 0.0f;
    hinge.frameA.SetPosition({-0.5f, 0.0f, 0.0f});
    hinge.frameB = hinge.frameA;
    // The same hinge point seen from the frame's body: the panel's centre sits at height 1 there,
    // so (-0.5, 0, 0) in the panel becomes (-0.5, 1, 0). If the panel's placement changes, this
    // and the two offsets in the part description must follow.
    hinge.frameB.SetPosition({-0.5f, 1.0f, 0.0f});
    hinge.minAngle = -1.5f;
    hinge.maxAngle = 1.5f;
    hinge.maxFriction = 2.0f;
    SPfxPartResourceRecord desc;
    desc.partId = 1;
    desc.pfxName = "door_panel.pfx";
    desc.rbmName = "door_panel.rbm";
    desc.dmgRbmName = "door_panel_dmg.rbm";
    desc.rigidBodyPrototype = builder.AddObject(panelBody);
    desc.constraintPrototype = builder.AddObject(hinge);
    // This is the placed panel as it appears in the frame's list, not the bare box that the
    // panel's own body uses.
    desc.childShapes = {door};
    desc.maxHealth = 100;
    desc.dmgHealth = 50;
    desc.center = {0.0f, 1.0f, 0.0f};
    desc.breakAt = breakAt;
    desc.mass = 20.0f;
    desc.shouldBreak = true;
    desc.localOffset.SetPosition({0.0f, 1.0f, 0.0f});
    SPfxPartInstanceRecord part;
    part.health = 100;
    // Index of the door among the frame's children.
    part.shapeKey = 3;
    part.resource = builder.AddObject(desc);
    SPfxPartListRecord parts;
    parts.parts = {part};
    builder.SetPartListObject(builder.AddObject(parts));
}

// A 1.2 t four-wheel car: a box chassis, its vehicle instance with an
// anti-roll bar on each axle (half the springs' strength), the friction
// wheel collide and the default AI driving data.
void BuildCar(CPfxCarBuilder& builder)
{
    constexpr NPlatform::SPhysicsVector kHalf{0.9f, 0.4f, 2.0f};
    SPfxRigidBodyRecord body;
    body.shape = builder.AddObject(Box(kHalf.x, kHalf.y, kHalf.z, 0));
    body.mass = 1200.0f;
    body.angularDamping = 0.1f;
    const uint32_t bodyIndex = builder.AddObject(body);
    SPfxPhysicsDataRecord data;
    data.bodies = {bodyIndex};
    builder.SetPhysicsDataObject(builder.AddObject(data));
    SPfxVehicleInstanceRecord car = MakeFourWheelCarRecord(kHalf);
    car.antiRollBars = true;
    // Both bars take half of wheel 0's spring strength, so the springs of the other wheels don't
    // affect them.
    const float barStrength = car.suspension.wheelSpringParams[0].strength * 0.5f;
    // Each bar gives its strength and the two wheels it joins: 0 with 1, and 2 with 3.
    car.bars = {{barStrength, 0, 1}, {barStrength, 2, 3}};
    // Added before the car record is stored, because that record carries the collide object's
    // index.
    car.wheelCollide = builder.AddObject(SPfxWheelCollideRecord{});
    builder.SetVehicleInstanceObject(builder.AddObject(car));
    builder.SetAiData(std::make_shared<pfxAiData>());
}

uint32_t Key(const char* text) { return CPropertyContainer::MakeKey(text); }

// The set-up description of a helicopter (a main rotor, two tail rotors,
// three wheels) or an aeroplane (a propeller, two wings and an elevator, a
// rudder, no wheels), as a vehicle designer would write it.
CPropertyContainer AirVehicleSetup(bool airplane)
{
    // Fills a tree of named modules, each holding its own values. Both kinds of vehicle go through
    // the same steps, and the flag picks numbers, part counts and whether a wheel is described.
    CPropertyContainer c;
    CPropertyContainer& engine = c.CreateChild(Key("CHelicopterEngineModule"));
    engine.SetFloat(Key("min_trust"), 0.0f);
    engine.SetFloat(Key("max_trust"), airplane ? 30000.0f : 60000.0f);
    engine.SetFloat(Key("max_trust_acc"), 20000.0f);
    engine.SetFloat(Key("run_trust"), airplane ? 15000.0f : 0.0f);
    CPropertyContainer& steering = c.CreateChild(Key("CHelicopterSteeringModule"));
    steering.SetFloat(Key("angular_roll_speed"), 0.4f);
    steering.SetFloat(Key("angular_pitch_speed"), 0.3f);
    steering.SetFloat(Key("angular_yaw_speed"), 0.5f);
    steering.SetFloat(Key("max_steer_angle"), 0.5f);
    c.CreateChild(Key("CHelicopterGlobalModule")).SetFloat(Key("air_density"), 1.2f);
    c.CreateChild(Key("CHelicopterPhysicalBaseModule")).SetFloat(Key("chassi_mass"), airplane ? 1500.0f : 3000.0f);
    // Repeated parts sit in a "CGroupModule_" child that states their number, and the part helper
    // below names them by module and index, for example "CHelicopterRotorModule_0". Every caller
    // has to create as many parts as it announces here.
    const auto group = [&c](const char* module, int parts) -> CPropertyContainer& {
        CPropertyContainer& g = c.CreateChild(Key((std::string("CGroupModule_") + module).c_str()));
        g.SetInt(Key("num_parts"), parts);
        return g;
    };
    const auto part = [](CPropertyContainer& g, const char* module, int i) -> CPropertyContainer& {
        return g.CreateChild(Key((std::string(module) + "_" + std::to_string(i)).c_str()));
    };
    const int rotors = airplane ? 1 : 3;
    CPropertyContainer& rotorGroup = group("CHelicopterRotorModule", rotors);
    for (int i = 0; i < rotors; ++i)
    {
        CPropertyContainer& r = part(rotorGroup, "CHelicopterRotorModule", i);
        const bool main = i == 0;
        // The aeroplane's single propeller turns about z, at the nose (z 3). For the helicopter,
        // part 0 is the main rotor, turning about y above the hull, and the others are tail rotors
        // turning about x at z -6. Only part 0 is given torque.
        const CVector3f axis = airplane ? CVector3f(0, 0, 1) : (main ? CVector3f(0, 1, 0) : CVector3f(1, 0, 0));
        r.SetFloat(Key("rotation_speed"), 1.0f);
        r.SetFloat(Key("torque"), main ? 1.0f : 0.0f);
        r.SetVec3(Key("rotor_axis"), axis);
        r.SetVec3(Key("rotor_direction"), axis);
        r.SetVec3(Key("rotor_position"), airplane ? CVector3f(0, 0, 3) : (main ? CVector3f(0, 1.5f, 0)
                                                                                 : CVector3f(0.3f, 1.0f, -6.0f)));
    }
    const int wings = airplane ? 3 : 1;
    CPropertyContainer& wingGroup = group("CHelicopterAerodynamicModule", wings);
    for (int i = 0; i < wings; ++i)
    {
        CPropertyContainer& w = part(wingGroup, "CHelicopterAerodynamicModule", i);
        w.SetFloat(Key("drag_coeff"), 0.05f);
        // For the aeroplane, parts 0 and 1 are the wings with an area of 8 each, and part 2 is the
        // smaller elevator with 3.
        w.SetFloat(Key("frontal_area"), airplane ? (i < 2 ? 8.0f : 3.0f) : 4.0f);
        w.SetFloat(Key("height_coeff"), 2.0f);
        w.SetFloat(Key("lift_coeff"), airplane ? 1.0f : 0.1f);
        // Part 2 sits on the centre line at z -4; parts 0 and 1 sit at x -3 and 3.
        w.SetVec3(Key("center_point"), i == 2 ? CVector3f(0, 0, -4) : CVector3f(i == 0 ? -3.0f : 3.0f, 0, 0));
        w.SetVec3(Key("normal"), CVector3f(0, 1, 0));
    }
    // Made for both kinds of vehicle. Its normal points along x, so the surface stands upright,
    // and it turns about y.
    CPropertyContainer& rudder = part(group("CHelicopterRudderModule", 1), "CHelicopterRudderModule", 0);
    rudder.SetFloat(Key("drag_coeff"), 1.0f);
    rudder.SetFloat(Key("frontal_area"), 1.5f);
    rudder.SetFloat(Key("height_coeff"), 0.0f);
    rudder.SetFloat(Key("lift_coeff"), 1.0f);
    rudder.SetVec3(Key("center_point"), CVector3f(0, 0.5f, -5));
    rudder.SetVec3(Key("normal"), CVector3f(1, 0, 0));
    rudder.SetVec3(Key("rotation_axis"), CVector3f(0, 1, 0));
    if (!airplane)
    {
        CPropertyContainer& wheel = c.CreateChild(Key("CWheelModule_0_0"));
        // These three share one value; the ones that differ are set singly below.
        for (const char* k : {"width", "mass", "viscosity"})
            wheel.SetFloat(Key(k), 0.2f);
        wheel.SetFloat(Key("radius"), 0.3f);
        wheel.SetFloat(Key("friction"), 1.0f);
        wheel.SetFloat(Key("max_friction"), 1.0f);
        CPropertyContainer& spring = wheel.CreateChild(Key("CSuspensionModule"));
        spring.SetFloat(Key("length"), 0.3f);
        spring.SetFloat(Key("strength"), 30.0f);
        spring.SetFloat(Key("compression"), 3.0f);
        spring.SetFloat(Key("relaxation"), 3.0f);
    }
    return c;
}

// An air vehicle set up from its description, stored with its box chassis;
// the helicopter's chassis floats.
void BuildAirVehicle(CPfxHelicopterBuilder& builder, bool airplane)
{
    const NPlatform::SPhysicsVector half = airplane ? NPlatform::SPhysicsVector{1.0f, 0.8f, 4.0f}
                                                    : NPlatform::SPhysicsVector{1.0f, 1.0f, 3.0f};
    SPfxRigidBodyRecord body;
    body.shape = builder.AddObject(Box(half.x, half.y, half.z, 0));
    // The same figures appear as chassi_mass in AirVehicleSetup. Nothing links the two, so change
    // them together.
    body.mass = airplane ? 1500.0f : 3000.0f;
    body.angularDamping = 0.5f;
    SPfxPhysicsDataRecord data;
    data.bodies = {builder.AddObject(body)};
    builder.SetPhysicsDataObject(builder.AddObject(data));
    if (!airplane)
    {
        // The helicopter's chassis floats: six spheres along its underside.
        SPfxBoyancyRecord boyancy;
        boyancy.body = data.bodies.front();
        boyancy.sphereRadius = 0.7f;
        boyancy.boyancy = 2.0f;
        boyancy.drag = 1.0f;
        // Two columns of three, at y -0.5. With a radius of 0.7 the spheres reach down to -1.2, a
        // little below the hull's underside at -1.0.
        for (const float x : {-0.6f, 0.6f})
            for (const float z : {-2.0f, 0.0f, 2.0f})
                boyancy.spheres.push_back({x, -0.5f, z});
        builder.AddObject(boyancy);
    }
    // The components need a world only to fly, not to be set up and stored;
    // the system made for them leaves the running one installed.
    CPhysicsSystem* const running = CPhysicsSystem::GetInstance();
    SPfxAirVehicleRecord record;
    {
        // Declared first in the block, so it is destroyed last, after the vehicle and chassis made
        // with it. Only the record, declared outside, outlives the block.
        CPhysicsSystem system;
        auto chassis = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox(half), body.mass, {},
                                                       NPlatform::EMotionType::Dynamic);
        std::shared_ptr<pfxAiData> ai;
        const auto vehicle =
            CPfxHelicopter::CreateDefaultVehicle(system, AirVehicleSetup(airplane), chassis, airplane, ai);
        record = MakeAirVehicleRecord(*vehicle);
    }
    // Has to come after the block: a system clears the instance pointer when it goes, which would
    // undo an earlier restore.
    CPhysicsSystem::SetInstance(running);
    builder.SetAirVehicleObject(builder.AddObject(record));
}

// The set-up description of a boat or submarine as a vehicle designer
// writes it: a propeller and rudder at the stern (forward is -z), and
// buoyancy spheres in two rows along the underside, strong enough to carry
// the hull and the water the model adds to its mass.
CPropertyContainer SeaVehicleSetup(const NPlatform::SPhysicsVector& half, float mass)
{
    CPropertyContainer c;
    CPropertyContainer& engine = c.CreateChild(Key("CBoatEngineModule"));
    // Engine figures scale with the hull: for the 2000 kg boat they are 4000 here, then a turn
    // force of 1000 and a maximum of 2000.
    engine.SetFloat(Key("max_acceleration"), mass * 2.0f);
    engine.SetFloat(Key("turn_force"), mass * 0.5f);
    engine.SetFloat(Key("max_turn_force"), mass);
    engine.SetFloat(Key("propulsion_displimit"), 0.5f);
    engine.SetVec3(Key("engine_axis"), CVector3f(0, 0, -1));
    engine.SetVec3(Key("engine_pos"), CVector3f(0, -half.y, half.z));
    engine.SetVec3(Key("graphical_offset"), CVector3f(0, 0, 0));
    c.CreateChild(Key("CBoatRudderModule")).SetVec3(Key("rudder_pos"), CVector3f(0, -half.y, half.z));
    CPropertyContainer& hull = c.CreateChild(Key("CBoatGeneralModule"));
    hull.SetFloat(Key("boyancy"), 3.0f);
    hull.SetFloat(Key("chassi_mass"), mass);
    // Full width times full height, (2 * x) * (2 * y). The boat's half extents of 1.0 and 0.6 give
    // 2.4.
    hull.SetFloat(Key("frontal_area"), 4.0f * half.x * half.y);
    hull.SetFloat(Key("drag"), 0.5f);
    constexpr int kRows = 2, kPerRow = 4;
    CPropertyContainer& spheres = c.CreateChild(Key("CGroupModule_CBoyancyModule"));
    spheres.SetInt(Key("num_parts"), kRows * kPerRow);
    // Three quarters of the smaller half extent: 0.45 for the boat and 0.6 for the submarine.
    const float radius = std::min(half.x, half.y) * 0.75f;
    for (int i = 0; i < kRows * kPerRow; ++i)
    {
        CPropertyContainer& sphere = spheres.CreateChild(Key(("CBoyancyModule_" + std::to_string(i)).c_str()));
        // The remainder picks the side and the integer division below picks the place along the
        // hull, so spheres 0 and 1 form the first pair.
        const float x = (i % kRows == 0 ? -0.5f : 0.5f) * half.x;
        // Spreads the four pairs evenly from end to end, pulled in by one radius so that the outer
        // spheres stop at the hull's ends. For the boat the reach is 3.0 - 0.45 = 2.55, giving z
        // of -2.55, -0.85, 0.85 and 2.55.
        const float z = (float(i / kRows) / float(kPerRow - 1) * 2.0f - 1.0f) * (half.z - radius);
        sphere.SetVec3(Key("position"), CVector3f(x, -half.y * 0.5f, z));
        // Only sphere 0 carries radius and drag; the others give just a position.
        if (i != 0)
            continue;
        sphere.SetFloat(Key("radius"), radius);
        sphere.SetFloat(Key("drag"), 1.0f);
    }
    return c;
}

// A boat's or submarine's box chassis and the sea vehicle its set-up makes
// on it, stored so that loading reads no description.
void BuildSeaVehicle(CPfxBoatBuilder& builder, const NPlatform::SPhysicsVector& half, float mass)
{
    SPfxRigidBodyRecord body;
    body.shape = builder.AddObject(Box(half.x, half.y, half.z, 0));
    body.mass = mass;
    body.angularDamping = 0.3f;
    SPfxPhysicsDataRecord data;
    data.bodies = {builder.AddObject(body)};
    builder.SetPhysicsDataObject(builder.AddObject(data));
    // Kept for the restore after the block, as in BuildAirVehicle.
    CPhysicsSystem* const running = CPhysicsSystem::GetInstance();
    SPfxSeaVehicleRecord record;
    {
        CPhysicsSystem system;
        auto chassis = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox(half), mass, {},
                                                       NPlatform::EMotionType::Dynamic);
        std::shared_ptr<pfxAiData> ai;
        const auto vehicle = CPfxBoat::CreateDefaultBoat(system, SeaVehicleSetup(half, mass), chassis, ai);
        // Both components are optional. Without one, the record keeps its default index for it.
        // They are turned into records here, while the vehicle that owns them is still alive.
        if (vehicle->BoyancyComponent)
            record.boyancy = builder.AddObject(MakeBoyancyRecord(*vehicle->BoyancyComponent, data.bodies.front()));
        if (vehicle->EngineComponent)
            record.engine = builder.AddObject(MakeBoatEngineRecord(*vehicle->EngineComponent));
        // The hull's values are copied out one by one, so the stored record needs nothing from the
        // temporary vehicle.
        record.chassis = data.bodies.front();
        record.unitInertiaYawFactor = vehicle->UnitInertiaYawFactor;
        record.unitInertiaPitchFactor = vehicle->UnitInertiaPitchFactor;
        record.unitInertiaRollFactor = vehicle->UnitInertiaRollFactor;
        record.chassiMass = vehicle->ChassiMass;
        record.frontArea = vehicle->FrontArea;
        record.drag = vehicle->Drag;
    }
    // Done only after the temporary system has gone, since its end clears the instance pointer.
    CPhysicsSystem::SetInstance(running);
    builder.SetSeaVehicleObject(builder.AddObject(record));
}

// Prints one line per object: index and class name, then a few figures picked by the record type
// the variant holds. A type without a branch here still gets its index and class name.
void PrintObject(const SPfxObject& object, size_t index, std::ostream& out)
{
    out << "  [" << index << "] " << object.className;
    // The braces are needed: without them the else below would attach to the inner if on the
    // indices.
    if (const auto* shape = std::get_if<SPfxShapeRecord>(&object.record))
    {
        out << " user word " << shape->userWord;
        if (!shape->children.empty())
            out << ", " << shape->children.size() << " children";
        // Three indices make a triangle, so the sample rock with 12 indices prints 5 vertices and
        // 4 triangles.
        if (!shape->indices.empty())
            out << ", " << shape->vertices.size() << " vertices, " << shape->indices.size() / 3
                << " triangles";
    }
    else if (const auto* body = std::get_if<SPfxRigidBodyRecord>(&object.record))
        out << " shape " << body->shape << ", mass " << body->mass << ", motion "
            << static_cast<int>(body->motion);
    else if (const auto* data = std::get_if<SPfxPhysicsDataRecord>(&object.record))
        out << " " << data->bodies.size() << " bodies, " << data->constraints.size() << " constraints";
    else if (const auto* code = std::get_if<SPfxMoppCodeRecord>(&object.record))
        out << " " << code->leaves.size() << " tree leaves";
    else if (const auto* parts = std::get_if<SPfxPartListRecord>(&object.record))
        out << " " << parts->parts.size() << " parts";
    else if (const auto* desc = std::get_if<SPfxPartResourceRecord>(&object.record))
        out << " part " << desc->partId << ", health " << desc->maxHealth << ", damaged at " << desc->dmgHealth
            << ", breaks at " << desc->breakAt;
    else if (const auto* vehicle = std::get_if<SPfxVehicleInstanceRecord>(&object.record))
        out << " " << vehicle->data.numWheels << " wheels, wheel collide " << vehicle->wheelCollide;
    else if (const auto* sea = std::get_if<SPfxSeaVehicleRecord>(&object.record))
        out << " mass " << sea->chassiMass << ", buoyancy model " << sea->boyancy;
    else if (const auto* air = std::get_if<SPfxAirVehicleRecord>(&object.record))
        out << " " << air->numRotors << (air->propeller ? " propellers, " : " rotors, ") << air->numWheels
            << " wheels, " << air->aerodynamics.numParts << " surfaces";
    else if (const auto* boyancy = std::get_if<SPfxBoyancyRecord>(&object.record))
        out << " " << boyancy->spheres.size() << " spheres of radius " << boyancy->sphereRadius << ", body "
            << boyancy->body;
    else if (const auto* ai = std::get_if<SPfxAiDataRecord>(&object.record))
        out << " turning p " << ai->turning[0] << ", speeds " << ai->speedForward << " / " << ai->speedBackwards;
    else if (const auto* collide = std::get_if<SPfxWheelCollideRecord>(&object.record))
        out << " friction type " << collide->wheelFrictionType;
    else if (const auto* opaque = std::get_if<SPfxOpaqueRecord>(&object.record))
        out << " (" << opaque->bytes.size() << " bytes, not read)";

    out << "\n";
}
} // namespace

// The list is made on the first call and shared by reference afterwards. Each name needs a branch
// in BuildSample, or WriteSamples stops there with an error.
const std::vector<std::string>& GetSampleNames()
{
    static const std::vector<std::string> names = {"crate", "prop", "rock", "bush", "glass_pane",
                                                   "door", "door_breaking", "clay", "car", "motorbike",
                                                   "floating_crate", "helicopter", "aeroplane", "boat",
                                                   "submarine"};
    return names;
}

// Samples that need a builder type of their own are handled first and return at once; the rest
// share one rigid body builder at the end. An unknown name returns false and leaves out as it was.
// The format goes both to the builder and to SavePfxFile, so the two have to agree.
bool BuildSample(const std::string& name, uint32_t format, std::vector<uint8_t>& out)
{
    if (name == "door" || name == "door_breaking")
    {
        CPfxBreakableBuilder door(nullptr, nullptr, format);
        BuildDoor(door, name == "door" ? -1 : 0);
        return SavePfxFile(door, format, out);
    }
    if (name == "car")
    {
        CPfxCarBuilder car(nullptr, nullptr, format);
        BuildCar(car);
        return SavePfxFile(car, format, out);
    }
    if (name == "boat")
    {
        CPfxBoatBuilder boat(nullptr, nullptr, format);
        // The braces hold the hull's half extents, so the boat is 2 wide, 1.2 high and 6 long.
        BuildSeaVehicle(boat, {1.0f, 0.6f, 3.0f}, 2000.0f);
        return SavePfxFile(boat, format, out);
    }
    if (name == "submarine")
    {
        CPfxSubmarineBuilder submarine(nullptr, nullptr, format);
        BuildSeaVehicle(submarine, {0.8f, 0.8f, 3.5f}, 3000.0f);
        return SavePfxFile(submarine, format, out);
    }
    if (name == "helicopter")
    {
        CPfxHelicopterBuilder helicopter(nullptr, nullptr, format);
        BuildAirVehicle(helicopter, false);
        return SavePfxFile(helicopter, format, out);
    }
    if (name == "aeroplane")
    {
        CPfxAirPlaneBuilder aeroplane(nullptr, nullptr, format);
        BuildAirVehicle(aeroplane, true);
        return SavePfxFile(aeroplane, format, out);
    }
    if (name == "motorbike")
    {
        CPfxMotorBikeBuilder bike(nullptr, nullptr, format);
        BuildMotorBike(bike);
        return SavePfxFile(bike, format, out);
    }
    // From here on the samples are rigid bodies without a vehicle or part list, so one builder
    // type is enough and only the filling step differs.
    CPfxRigidBodyBuilder builder(nullptr, nullptr, format);
    if (name == "floating_crate")
        BuildFloatingCrate(builder);
    else if (name == "crate")
        BuildCrate(builder);
    else if (name == "prop")
        BuildProp(builder);
    else if (name == "rock")
        BuildRock(builder);
    else if (name == "bush")
        BuildBush(builder);
    else if (name == "glass_pane")
        BuildPane(builder);
    else if (name == "clay")
        BuildClay(builder);
    else
        return false;
    return SavePfxFile(builder, format, out);
}

// Writes every sample as name.pfx, replacing existing files. It stops at the first failure, and
// the files written before it stay in the folder.
bool WriteSamples(const std::string& folder, std::string& error)
{
    std::error_code code;
    // The error code form doesn't throw. If the folder can't be made, the first file fails to open
    // and is reported below.
    std::filesystem::create_directories(folder, code);
    for (const std::string& name : GetSampleNames())
    {
        std::vector<uint8_t> bytes;
        if (!BuildSample(name, 4, bytes))
        {
            error = "cannot build " + name;
            return false;
        }
        const std::filesystem::path path = std::filesystem::path(folder) / (name + ".pfx");
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // One check covers opening and writing, because a stream that failed to open stays in its
        // failed state through the write.
        if (!file)
        {
            error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

namespace
{
// Loads the placed samples into a temporary physics system, writes their instance block, reads
// that block back through the composer and saves the tree it builds. It installs its own system
// and doesn't put the former one back; BuildStaticCollision does that.
bool ComposeStaticCollision(const std::vector<SPlacedSample>& placed, std::vector<uint8_t>& block,
                            std::vector<uint8_t>& treeFile, std::string& error)
{
    // A system of its own; it clears the instance pointer when it goes.
    CPhysicsSystem system;
    CPhysicsSystem::SetInstance(&system);
    // Holds on to the loaded samples until the tree has been composed and saved.
    std::vector<std::shared_ptr<IResource>> live;
    std::vector<SPfxInstanceRecord> records;
    bool ok = true;
    for (const SPlacedSample& sample : placed)
    {
        std::vector<uint8_t> bytes;
        if (!BuildSample(sample.name, 4, bytes))
        {
            error = "no sample " + sample.name;
            ok = false;
            break;
        }
        const std::string file = sample.name + ".pfx";
        live.push_back(CPfxInstance::CreateResource(file, bytes.data(), uint32_t(bytes.size())));
        // The record uses the same file name the resource was created under, with the sample's
        // placement and its size in bytes.
        records.push_back({file, sample.transform, uint32_t(bytes.size())});
    }
    if (ok)
    {
        block = WritePfxInstanceBlock(1, CMatrix4f(), records);
        // The tree is built by reading back the very block that is handed to the caller, so both
        // results describe the same instances in the same order.
        NLibrary::CRamStream stream(block.data(), block.size());
        std::vector<std::shared_ptr<IPfxInstance>> list;
        CPfxInstanceComposer composer;
        CPfxInstanceComposer::BuildupFromFormat(list, composer, stream);
        CPfxMoppComposer* mopp = composer.GetMoppComposer();
        CPfxInstanceComposer::BuildMoppRuntime(composer);
        // There may be no tree composer, or it may have built nothing; the code then holds null
        // and the check below turns that into an error.
        CPfxMoppCode code(mopp ? mopp->GetBuiltCode() : nullptr, nullptr);
        CPfxMoppComposer writer;
        writer.SetInstanceToSave(&code);
        // The order of the test matters: without built code nothing is saved. The block is already
        // filled by then, so callers must go by the return value and not by whether it is empty.
        ok = code.GetCode() && SavePfxFile(writer, 4, treeFile);
        if (!ok)
            error = "the placed samples compose no tree";
    }
    // Lets the samples go while the physics system they were loaded into still exists.
    live.clear();
    return ok;
}

} // namespace

// The work sits in a function of its own so that the temporary system is gone, on success and
// failure alike, before the previous one is installed again. Restoring inside that function would
// be undone when its system clears the pointer.
bool BuildStaticCollision(const std::vector<SPlacedSample>& placed, std::vector<uint8_t>& block,
                          std::vector<uint8_t>& treeFile, std::string& error)
{
    CPhysicsSystem* previous = CPhysicsSystem::GetInstance();
    const bool ok = ComposeStaticCollision(placed, block, treeFile, error);
    CPhysicsSystem::SetInstance(previous);
    return ok;
}

// Checks from the outside in: header, version, a byte order for the format, then the payload.
// Printing starts only once all of it has been read, so on failure nothing reaches out and error
// says why.
bool PrintInfo(const std::vector<uint8_t>& bytes, std::ostream& out, std::string& error)
{
    SPfxHeader header;
    if (!ParsePfxHeader(bytes.data(), bytes.size(), header))
    {
        // The parser gives one answer for both cases, so the length is looked at again to choose
        // the message.
        error = bytes.size() < kPfxHeaderSize ? "shorter than a header" : "not a PFX file";
        return false;
    }
    if (header.version == 0)
    {
        error = "header version 0";
        return false;
    }
    const EPfxPayloadOrder order = GetPfxPayloadOrder(header.format);
    if (order == EPfxPayloadOrder::None)
    {
        error = "format " + std::to_string(header.format) + " has no reader";
        return false;
    }
    SPfxContents contents;
    // The payload starts right after the header, and the format decides whether it is read as
    // big-endian.
    if (!ReadPfxPayload(bytes.data() + kPfxHeaderSize, bytes.size() - kPfxHeaderSize,
                        order == EPfxPayloadOrder::Big, contents, error))
        return false;
    out << "format " << header.format
        << (order == EPfxPayloadOrder::Big ? " (big-endian)" : " (little-endian)") << ", type " << header.type
        << ", version " << header.version << "\n";
    out << contents.variants.size() << " variants\n";
    // The number in brackets is the object's index, the same one printed in front of it in the
    // list below.
    for (const SPfxVariant& variant : contents.variants)
        out << "  " << variant.name << ": " << variant.className << " [" << variant.object << "]\n";
    out << contents.objects.size() << " objects\n";
    for (size_t i = 0; i < contents.objects.size(); ++i)
        PrintObject(contents.objects[i], i, out);
    return true;
}

bool PrintInfo(const std::string& path, std::ostream& out, std::string& error)
{
    // Binary mode keeps the bytes as they are on platforms that would otherwise translate line
    // ends.
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot open " + path;
        return false;
    }
    // The extra parentheses round the first argument are needed; without them this line would
    // declare a function instead of a vector.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    return PrintInfo(bytes, out, error);
}
} // namespace NPfxTool
