/*
 * Checks how vehicle set-up data is read from property trees that the tests build in memory. The
 * wheel tests cover which node a wheel reads when it has none of its own, and which values stay
 * when keys are absent. The last test covers counted groups of parts, the AI data's loaded and
 * copied forms, and the names that are skipped.
 */
#include "Physics/VehicleSetup.h"

#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

namespace NVehicleSetupTest
{
uint32_t Key(const char* text) { return CPropertyContainer::MakeKey(text); }

// Fills in the five other keys with 1 so that they raise no warnings, and leaves the radius to the
// caller as a mark that tells which node was read. The returned reference points into setup.
CPropertyContainer& Wheel(CPropertyContainer& setup, const char* name, float radius)
{
    CPropertyContainer& node = setup.CreateChild(Key(name));
    for (const char* key : {"width", "mass", "friction", "viscosity", "max_friction"})
        node.SetFloat(Key(key), 1.0f);
    node.SetFloat(Key("radius"), radius);
    return node;
}

TEST(VehicleSetup, WheelsWithoutANodeOfTheirOwnTakeTheRearAxlesOrWheelZeros)
{
    CPropertyContainer setup;
    Wheel(setup, "CWheelModule_0_0", 0.3f);
    Wheel(setup, "CWheelModule_0_1", 0.4f);
    Wheel(setup, "CWheelModule_1_2", 0.5f);
    struct SCase
    {
        int wheel, count, result, axle;
    };
    // A result of 1 means the wheel has its own node, 2 that it borrows the rear axle's, and 0
    // that it falls back to wheel zero's. Wheel 3 of 4 has no CWheelModule_1_3 and gets 2. With
    // two or three wheels, wheel 1 already counts as axle 1, and with no CWheelModule_1_1 here it
    // gets 0.
    const SCase cases[] = {{0, 4, 1, 0}, {1, 4, 1, 0}, {2, 4, 1, 1}, {3, 4, 2, 1}, {1, 2, 0, 1}, {1, 3, 0, 1}};
    for (const SCase& c : cases)
    {
        const CPropertyContainer* node = nullptr;
        int axle = -1;
        EXPECT_EQ(NVehicleSetup::BuildWheelModuleName(setup, c.wheel, c.count, node, axle), c.result)
            << c.wheel << " of " << c.count;
        EXPECT_EQ(axle, c.axle) << c.wheel << " of " << c.count;
        EXPECT_NE(node, nullptr);
    }
    const CPropertyContainer* node = nullptr;
    int axle = 0;
    NVehicleSetup::BuildWheelModuleName(setup, 3, 4, node, axle);
    float radius = 0.0f;
    node->GetFloat(Key("radius"), radius);
    // The radius 0.5 identifies the borrowed node as CWheelModule_1_2.
    EXPECT_FLOAT_EQ(radius, 0.5f);
}

TEST(VehicleSetup, AirVehicleWheelsKeepDefaultsForAbsentKeysAndWarnForRequiredOnes)
{
    CPropertyContainer setup;
    CPropertyContainer& nose = Wheel(setup, "CWheelModule_0_0", 0.3f);
    CPropertyContainer& suspension = nose.CreateChild(Key("CSuspensionModule"));
    suspension.SetFloat(Key("length"), 0.6f);
    // Deliberately not of unit length: the reader normalises it, so y is expected as -1 and not
    // -2.
    suspension.SetVec3(Key("direction"), CVector3f(0.0f, -2.0f, 0.0f));
    setup.CreateChild(Key("CWheelModule_1_1")).SetFloat(Key("radius"), 0.7f); // the rest missing
    // Just wheel 2 is given a position; wheels 0 and 1 keep their default hardpoints.
    setup.CreateChild(Key("Wheel_Positions")).CreateChild(Key("wheel_2")).SetVec3(Key("position"),
                                                                                  CVector3f(2, 0, 3));
    NTest::CDiagnostics diagnostics;
    const std::vector<SPfxAirVehicleWheel> wheels = SetupAirVehicleWheels(setup, 3);
    ASSERT_EQ(wheels.size(), 3u);
    EXPECT_FLOAT_EQ(wheels[0].length, 0.6f);
    EXPECT_FLOAT_EQ(wheels[0].direction.y, -1.0f);
    EXPECT_FLOAT_EQ(wheels[0].strength, 0.0f);
    EXPECT_FLOAT_EQ(wheels[0].maxContactBodyAcceleration, 20.0f);
    EXPECT_FLOAT_EQ(wheels[1].radius, 0.7f);
    EXPECT_FLOAT_EQ(wheels[1].width, 0.0f); // required, missing: the construction value stays
    EXPECT_FLOAT_EQ(wheels[2].radius, 0.7f); // wheel 2 of 3 shares the rear axle's node
    EXPECT_EQ(wheels[0].hardpoint.z, -1.0f);
    EXPECT_EQ(wheels[1].hardpoint.x, -1.0f);
    EXPECT_EQ(wheels[2].hardpoint.x, 2.0f);
    EXPECT_NE(diagnostics.Text().find("\"width\""), std::string::npos);
}

TEST(VehicleSetup, GroupPartsAndTheAiDataForms)
{
    CPropertyContainer setup;
    // Without a group node the answer is -1, which callers can tell apart from a group that has no
    // parts.
    EXPECT_EQ(NVehicleSetup::ReadGroupParts(setup, "CBoyancyModule", 1, 8, [](const CPropertyContainer&, int) {}), -1);
    CPropertyContainer& group = setup.CreateChild(Key("CGroupModule_CBoyancyModule"));
    group.SetInt(Key("num_parts"), 2);
    // Part 1 exists but part 0 does not, although num_parts is 2.
    group.CreateChild(Key("CBoyancyModule_1")).SetFloat(Key("drag"), 3.0f);
    std::vector<float> drags;
    EXPECT_EQ(NVehicleSetup::ReadGroupParts(setup, "CBoyancyModule", 1, 8,
                                            [&](const CPropertyContainer& part, int) {
                                                // The callback still runs for the absent part 0,
                                                // with a node that lacks the key, so drag stays at
                                                // -1 and the result is {-1, 3}.
                                                float drag = -1.0f;
                                                part.GetFloat(Key("drag"), drag);
                                                drags.push_back(drag);
                                            }),
              2);
    EXPECT_EQ(drags, (std::vector<float>{-1.0f, 3.0f}));
    // A negative count is treated as zero parts.
    group.SetInt(Key("num_parts"), -2);
    EXPECT_EQ(NVehicleSetup::ReadGroupParts(setup, "CBoyancyModule", 1, 8, [](const CPropertyContainer&, int) {}), 0);

    const auto loaded = pfxAiData::MakeLoaded({1, 2, 3}, {4, 5, 6}, {7, 8});
    EXPECT_FLOAT_EQ(loaded->stopping.p, 1.0f);
    EXPECT_FLOAT_EQ(loaded->speed.backwards, 8.0f);
    // The copy is a separate object with the same values.
    const auto copy = loaded->Copy();
    EXPECT_NE(copy.get(), loaded.get());
    EXPECT_FLOAT_EQ(copy->acceleration.d, 6.0f);
    EXPECT_TRUE(NVehicleSetup::IsIgnoredKey("Exclude7") && NVehicleSetup::IsIgnoredKey("ABS"));
    EXPECT_FALSE(NVehicleSetup::IsIgnoredKey("radius"));
}
} // namespace NVehicleSetupTest
