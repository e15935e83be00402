// Which model records bullet holes, blood and wounds are cut into.
#include "Game/Effects/DecalRecords.h"

#include "Base/Vector.h"
#include "DecalRecordTestSupport.h"
#include "Graphics/ModelInstanceManager.h"

#include <gtest/gtest.h>

#include <vector>

using NDecalRecordTest::BoxedRecord;

// Blood splashed round a crate that refuses decals lands only on the rock
// beside it; shadows and being drawn do not matter.
TEST(DecalRecords, BloodSkipsACrateThatRefusesDecals)
{
    SGameModelInstance crate =
        BoxedRecord({0, 0, 0}, {2, 2, 2}, SGameModelInstance::kNoDecals | SGameModelInstance::kCastsShadow);
    SGameModelInstance rock = BoxedRecord({0, 0, 0}, {3, 3, 3}, 0x0B);
    SGameModelInstance far = BoxedRecord({5, 5, 5}, {6, 6, 6}, 0);
    std::vector<SGameModelInstance*> out;
    NDecalRecords::AddNear({&crate, nullptr, &rock, &far}, CVector3f(1.0f, 1.0f, 1.0f), out);
    EXPECT_EQ(out, std::vector<SGameModelInstance*>{&rock});

    // Struck directly, the crate still refuses; so does a first-person model.
    SGameModelInstance held = BoxedRecord({0, 0, 0}, {1, 1, 1}, SGameModelInstance::kFirstPerson);
    out.clear();
    NDecalRecords::AddStruck(&crate, out);
    NDecalRecords::AddStruck(&held, out);
    NDecalRecords::AddStruck(nullptr, out);
    NDecalRecords::AddStruck(&rock, out);
    EXPECT_EQ(out, std::vector<SGameModelInstance*>{&rock});
}
