/*
 * Tests the pfx payload reader and writer on contents built in memory. RichContents makes one
 * table of objects that refer to each other by index; the tests write it with WritePfxPayload, in
 * some cases damage the records or the bytes, and read it back through Read. Intact contents must
 * come back so that they write the same bytes again, and broken ones must be refused. Objects are
 * addressed by fixed index, so the order in which RichContents adds them is part of what the tests
 * rely on.
 */
#include "Physics/PfxFile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace NPfxFileTest
{
// Every record kind once; shapes before the shapes that use them.
SPfxContents RichContents()
{
    // The resulting indices are 0 box, 1 sphere, 2 list, 3 moved sphere, 4 mesh, 5 body, 6 hinge,
    // 7 physics data, 8 wheel collide, 9 vehicle. Adding a record anywhere but at the end shifts
    // them, and the std::get calls in the tests then throw or reach the wrong record.
    SPfxContents c;
    const auto add = [&](SPfxRecord record) {
        // Braced initialisers run left to right, so the class name is taken before the record is
        // moved from.
        c.objects.push_back({GetPfxClassName(record), std::move(record)});
        return static_cast<uint32_t>(c.objects.size() - 1);
    };
    SPfxShapeRecord box;
    box.halfExtents = {1, 2, 3};
    box.userWord = 0xA1;
    const uint32_t boxIndex = add(box);
    SPfxShapeRecord sphere;
    sphere.kind = EPfxShapeKind::Sphere;
    sphere.radius = 0.25f;
    const uint32_t sphereIndex = add(sphere);
    SPfxShapeRecord list;
    list.kind = EPfxShapeKind::List;
    list.children = {{boxIndex, 0x10}, {sphereIndex, 0}};
    const uint32_t listIndex = add(list);
    SPfxShapeRecord moved;
    moved.kind = EPfxShapeKind::ConvexTranslate;
    moved.child = sphereIndex;
    moved.a = {0, 1, 0};
    add(moved);
    SPfxShapeRecord mesh;
    mesh.kind = EPfxShapeKind::TriangleMesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // One triangle over three vertices, so valid indices are 0 to 2 and one material is needed;
    // the damage cases break both rules.
    mesh.indices = {0, 1, 2};
    mesh.materials = {5};
    add(mesh);
    SPfxRigidBodyRecord body;
    body.shape = listIndex;
    body.mass = 12.5f;
    body.transform.SetPosition({4, 5, 6});
    body.marker = true;
    const uint32_t bodyIndex = add(body);
    SPfxHingeRecord hinge;
    hinge.bodyA = bodyIndex;
    hinge.targetAngle = 0.75f;
    const uint32_t hingeIndex = add(hinge);
    SPfxPhysicsDataRecord data;
    data.bodies = {bodyIndex};
    data.constraints = {hingeIndex};
    const uint32_t dataIndex = add(data);
    c.variants.push_back({"PhysicsData", kPfxPhysicsDataClass, dataIndex});
    SPfxWheelCollideRecord collide;
    collide.wheelFrictionType = 2;
    SPfxVehicleInstanceRecord vehicle;
    // The wheel collide must be in the table before the vehicle, which records its index, 8.
    vehicle.wheelCollide = add(collide);
    // Two wheels on two axles: the per-wheel arrays below hold two elements each to match
    // numWheels, and a wheel's axle may be 0 or 1. The damage cases show the reader refusing a
    // vehicle where these disagree.
    vehicle.data.numWheels = 2;
    vehicle.data.numWheelsPerAxle = {1, 1};
    vehicle.data.wheelParams.resize(2);
    vehicle.data.wheelParams[1].axle = 1;
    vehicle.data.wheelParams[1].radius = 0.42f;
    vehicle.steering.doesWheelSteer = {1, 0};
    vehicle.transmission.wheelsTorqueRatio = {0.0f, 1.0f};
    vehicle.brake.wheelBrakingProperties.resize(2);
    vehicle.suspension.wheelParams.resize(2);
    vehicle.suspension.wheelSpringParams.resize(2);
    vehicle.engine.maxRpm = 7000.0f;
    c.variants.push_back({kPfxVehicleInstanceName, kPfxVehicleInstanceClass, add(vehicle)});
    return c;
}

// The caller names the byte order, and the error text is dropped because the tests look at
// acceptance alone.
bool Read(const std::vector<uint8_t>& bytes, bool big, SPfxContents& out)
{
    std::string error;
    return ReadPfxPayload(bytes.data(), bytes.size(), big, out, error);
}

TEST(PfxFileTest, PayloadRoundTripsInBothByteOrders)
{
    const SPfxContents contents = RichContents();
    for (bool big : {false, true})
    {
        const std::vector<uint8_t> bytes = WritePfxPayload(contents, big);
        SPfxContents back;
        ASSERT_TRUE(Read(bytes, big, back)) << big;
        // Comparing the rewritten bytes also covers written fields that aren't checked by name
        // below.
        EXPECT_EQ(WritePfxPayload(back, big), bytes);
        ASSERT_EQ(back.objects.size(), contents.objects.size());
        const auto& body = std::get<SPfxRigidBodyRecord>(back.objects[5].record);
        EXPECT_FLOAT_EQ(body.mass, 12.5f);
        // m[13] is the y of the position (4, 5, 6).
        EXPECT_FLOAT_EQ(body.transform.m[13], 5.0f);
        EXPECT_TRUE(body.marker);
        EXPECT_EQ(std::get<SPfxShapeRecord>(back.objects[4].record).materials, std::vector<uint32_t>{5});
        EXPECT_EQ(std::get<SPfxShapeRecord>(back.objects[2].record).children[0].filterWord, 0x10u);
        EXPECT_EQ(back.variants[0].name, "PhysicsData");
        EXPECT_EQ(std::get<SPfxWheelCollideRecord>(back.objects[8].record).wheelFrictionType, 2);
        const auto& vehicle = std::get<SPfxVehicleInstanceRecord>(back.objects[9].record);
        EXPECT_EQ(vehicle.wheelCollide, 8u);
        EXPECT_FLOAT_EQ(vehicle.data.wheelParams[1].radius, 0.42f);
        EXPECT_EQ(vehicle.steering.doesWheelSteer, (std::vector<uint8_t>{1, 0}));
        EXPECT_FLOAT_EQ(vehicle.engine.maxRpm, 7000.0f);
    }
    // The orders differ on the wire.
    EXPECT_NE(WritePfxPayload(contents, false), WritePfxPayload(contents, true));
}

TEST(PfxFileTest, EveryTruncationIsRefused)
{
    const std::vector<uint8_t> bytes = WritePfxPayload(RichContents(), false);
    // Runs from no bytes at all to one byte short of the whole payload.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        SPfxContents out;
        const std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(Read(shorter, false, out)) << cut;
        // A refused read leaves no half-filled table behind, even when the cut falls after
        // complete objects.
        EXPECT_TRUE(out.objects.empty());
    }
}

TEST(PfxFileTest, HostileWordsNeverReadOutsideTheBytes)
{
    // Any word turned huge (counts, lengths, references) is either refused
    // or read safely; references that stay in the table must be valid.
    const std::vector<uint8_t> bytes = WritePfxPayload(RichContents(), false);
    // Steps by one byte, so the value also lands across two neighbouring fields. The bound is
    // written as a sum because size() - 4 would wrap around for fewer than four bytes.
    for (size_t at = 0; at + 4 <= bytes.size(); ++at)
        for (uint32_t value : {0xFFFFFFFFu, 0x7FFFFFFFu, 1025u})
        {
            std::vector<uint8_t> hostile = bytes;
            std::memcpy(hostile.data() + at, &value, 4);
            SPfxContents out;
            // Refusal isn't required here: the four bytes may belong to a plain number such as a
            // mass, where a changed value breaks no reference or count.
            if (!Read(hostile, false, out))
                continue;
            for (const SPfxVariant& variant : out.variants)
                EXPECT_LT(variant.object, out.objects.size()) << at;
        }
}

TEST(PfxFileTest, DamagedReferencesAndTextsAreRefused)
{
    struct SCase
    {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*damage)(SPfxContents&);
    };
    // Indices follow RichContents. A shape may refer to lower indices alone, which rules out
    // cycles: object 2 naming 2 and object 3 naming 4 are both refused. References must also reach
    // the right class, so a body's shape can't be 5, the body itself.
    const SCase cases[] = {
        {"shape refers to itself",
         [](SPfxContents& c) { std::get<SPfxShapeRecord>(c.objects[2].record).children[0].shape = 2; }},
        {"shape refers forward",
         [](SPfxContents& c) { std::get<SPfxShapeRecord>(c.objects[3].record).child = 4; }},
        {"body's shape is a body",
         [](SPfxContents& c) { std::get<SPfxRigidBodyRecord>(c.objects[5].record).shape = 5; }},
        {"physics data lists a shape",
         [](SPfxContents& c) { std::get<SPfxPhysicsDataRecord>(c.objects[7].record).bodies[0] = 0; }},
        {"mesh index past the vertices",
         [](SPfxContents& c) { std::get<SPfxShapeRecord>(c.objects[4].record).indices[2] = 3; }},
        {"mesh without a material per triangle",
         [](SPfxContents& c) { std::get<SPfxShapeRecord>(c.objects[4].record).materials.clear(); }},
        {"variant past the table", [](SPfxContents& c) { c.variants[0].object = 99; }},
        {"vehicle's wheel collide is a body",
         [](SPfxContents& c) { std::get<SPfxVehicleInstanceRecord>(c.objects[9].record).wheelCollide = 5; }},
        {"vehicle wheel on a missing axle",
         [](SPfxContents& c) { std::get<SPfxVehicleInstanceRecord>(c.objects[9].record).data.wheelParams[1].axle = 2; }},
        {"vehicle with a wheel count its arrays lack",
         [](SPfxContents& c) { std::get<SPfxVehicleInstanceRecord>(c.objects[9].record).data.numWheels = 3; }},
        {"vehicle with a negative wheel count",
         [](SPfxContents& c) { std::get<SPfxVehicleInstanceRecord>(c.objects[9].record).data.numWheels = -1; }},
        {"vehicle brake for one wheel of two",
         [](SPfxContents& c) {
             std::get<SPfxVehicleInstanceRecord>(c.objects[9].record).brake.wheelBrakingProperties.pop_back();
         }},
        {"variant names another class", [](SPfxContents& c) { c.variants[0].className = "hkpRigidBody"; }},
    };
    for (const SCase& c : cases)
    {
        // Fresh contents for each case, so one damage can't hide behind another.
        SPfxContents contents = RichContents();
        c.damage(contents);
        SPfxContents out;
        // The writer is handed the damage as it stands; the refusal is expected from the reader.
        EXPECT_FALSE(Read(WritePfxPayload(contents, false), false, out)) << c.what;
    }

    // A 1,025-byte name, bytes after the table.
    SPfxContents longName = RichContents();
    // A name of 1,024 characters is still accepted and comes back whole.
    longName.variants[0].name.assign(1024, 'x');
    std::vector<uint8_t> bytes = WritePfxPayload(longName, false);
    SPfxContents out;
    ASSERT_TRUE(Read(bytes, false, out));
    EXPECT_EQ(out.variants[0].name.size(), 1024u);
    // The same payload was just accepted, so the extra byte alone causes the refusal: nothing may
    // follow the end of the contents.
    bytes.push_back(0);
    EXPECT_FALSE(Read(bytes, false, out));
}

TEST(PfxFileTest, UnknownClassesAreKeptAsTheyStand)
{
    SPfxContents contents = RichContents();
    // The three bytes come back in the same order even from a big-endian payload, so no byte swap
    // is applied to a record of unknown layout.
    contents.objects.push_back({"hkpSomethingLater", SPfxOpaqueRecord{{1, 2, 3}}});
    SPfxContents out;
    ASSERT_TRUE(Read(WritePfxPayload(contents, true), true, out));
    EXPECT_EQ(std::get<SPfxOpaqueRecord>(out.objects.back().record).bytes, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(PfxFileTest, FormatCodesPickAByteOrder)
{
    // The codes don't form one unbroken range: 2 lies between little-endian codes and yet gives
    // None.
    EXPECT_EQ(GetPfxPayloadOrder(1), EPfxPayloadOrder::Little);
    EXPECT_EQ(GetPfxPayloadOrder(3), EPfxPayloadOrder::Little);
    EXPECT_EQ(GetPfxPayloadOrder(4), EPfxPayloadOrder::Little);
    EXPECT_EQ(GetPfxPayloadOrder(5), EPfxPayloadOrder::Big);
    EXPECT_EQ(GetPfxPayloadOrder(6), EPfxPayloadOrder::Big);
    for (uint32_t text : {0u, 2u, 7u, 12u, 13u, 0x80000000u})
        EXPECT_EQ(GetPfxPayloadOrder(text), EPfxPayloadOrder::None) << text;
}
} // namespace NPfxFileTest
