/*
 * Checks how a body built from several boxes takes damage, loses parts, is copied and is loaded
 * from a file. MakeRow builds a fixed row of boxes and SetParts lays parts over it, tied to the
 * boxes by shape key; damage then arrives directly, through a ray hit or through a queue emptied
 * when the system steps. Broken state belongs to the breakable and not to the box shapes, which
 * clones share. The last test builds files with bad indexes and expects loading to refuse them.
 */
#include "Physics/PfxBreakable.h"

#include "Base/Stream.h"
#include "Physics/PfxBreakableBuilder.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "PhysicsTestSupport.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <cstring>

using NPhysicsTest::At;

namespace NBreakableTest
{
using NPlatform::CPhysicsBody;
using NPlatform::CPhysicsShape;

constexpr float kFrame = 1.0f / 60.0f;

CMatrix4f ToMatrix(const NPlatform::SPhysicsTransform& t)
{
    // The raw copy relies on both types storing their elements in the same order, and on the
    // source array being no larger than the matrix.
    CMatrix4f m;
    std::memcpy(m.m, t.m, sizeof t.m);
    return m;
}

std::shared_ptr<CPhysicsBody> DropBox(CPhysicsSystem& system, float x, float y, float z)
{
    auto body = CPhysicsBody::Create(CPhysicsShape::CreateBox({0.4f, 0.4f, 0.4f}), 5.0f, At(x, y, z),
                                     NPlatform::EMotionType::Dynamic);
    system.GetWorld().Add(body);
    return body;
}

// Four unit boxes side by side along x (keys 0..3), a fixed body at the origin.
std::shared_ptr<CPfxBreakable> MakeRow(CPhysicsSystem& system, std::vector<std::shared_ptr<CPhysicsShape>>& boxes)
{
    std::vector<CPhysicsShape::SListChild> children;
    for (int i = 0; i < 4; ++i)
    {
        // Boxes are appended and never cleared, so boxes[i] matches key i only for the first row a
        // test builds.
        boxes.push_back(CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}));
        // The centres are at x = 0, 2, 4 and 6 with gaps of 1 between the faces, so a vertical ray
        // or a narrow crate above one centre meets that box alone.
        children.push_back({boxes.back(), At(float(i) * 2.0f, 0.0f, 0.0f), 0});
    }
    auto body = CPhysicsBody::Create(CPhysicsShape::CreateList(children), 0.0f, At(0, 0, 0),
                                     NPlatform::EMotionType::Fixed);
    return MakePfxInstance<CPfxBreakable>(system, body, nullptr);
}

std::shared_ptr<SPfxPartDesc> Desc(uint32_t id, bool shouldBreak, bool isWindow)
{
    auto desc = std::make_shared<SPfxPartDesc>();
    desc->partId = id;
    desc->shouldBreak = shouldBreak;
    desc->isWindow = isWindow;
    desc->breakAt = 0; // a broken part only spawns
    return desc;
}

SPfxPart Part(uint32_t key, int32_t health, std::shared_ptr<const SPfxPartDesc> desc)
{
    SPfxPart part;
    part.shapeKey = key;
    part.health = health;
    part.desc = std::move(desc);
    return part;
}

// The constructor body runs after system is built and the destructor body before it is destroyed,
// so the global instance never refers to a dead system.
class Breakable : public testing::Test
{
protected:
    Breakable() { CPhysicsSystem::SetInstance(&system); }
    ~Breakable() override { CPhysicsSystem::SetInstance(nullptr); }

    CPhysicsSystem system;
    std::vector<std::shared_ptr<CPhysicsShape>> boxes;
};

TEST_F(Breakable, PartsLoseTheirOwnDamageOnlyWhenTheyCanBreak)
{
    struct SCase
    {
        const char* what;
        bool shouldBreak, isWindow;
        int32_t a, b, expected;
    };
    // The two damage amounts differ so the result shows which was used: an ordinary part loses the
    // first (10 - 4 = 6) and a window the second (also 4). Without shouldBreak, health stays at 10
    // even for a window.
    const SCase cases[] = {
        {"part", true, false, 4, 9, 6},     {"window", true, true, 9, 4, 6},
        {"unbreakable window", false, true, 9, 4, 10}, {"neither", false, false, 4, 9, 10},
        {"no damage", true, false, 0, 0, 10},
    };
    for (const SCase& c : cases)
    {
        auto row = MakeRow(system, boxes);
        row->SetParts({Part(0, 10, Desc(1, c.shouldBreak, c.isWindow))}, {});
        row->DamagePartAt(0, c.a, c.b, true);
        EXPECT_EQ(row->GetParts()[0].health, c.expected) << c.what;
    }
}

TEST_F(Breakable, ChildPartsTakeARandomShareAndNothingRunsDownFromNoDamage)
{
    auto row = MakeRow(system, boxes);
    SPfxPart parent = Part(0, 100, Desc(1, true, false));
    parent.childParts = {1};
    row->SetParts({parent, Part(1, 100, Desc(2, true, false))}, {});
    // With no damage there is no range to draw a random share from, since Rand() % 0 is undefined,
    // so the child must be left at 100.
    row->DamagePartAt(0, 0, 0, true);
    EXPECT_EQ(row->GetParts()[1].health, 100);
    // Drawing once and then seeding again with the same value predicts the share the child will
    // get, from 0 to 49. This holds only while the damage code takes its first random number for
    // that child.
    NPlatform::SRand(1);
    const int32_t share = NPlatform::Rand() % 50;
    NPlatform::SRand(1);
    row->DamagePartAt(0, 50, 50, true);
    EXPECT_EQ(row->GetParts()[0].health, 50);
    EXPECT_EQ(row->GetParts()[1].health, 100 - share);
}

TEST_F(Breakable, AShatteredWindowIsMissedByRaysAndContactsAndItsClonesKeepTheirs)
{
    auto row = MakeRow(system, boxes);
    row->SetParts({Part(0, 10, Desc(1, true, false)), Part(1, 10, Desc(2, true, true))}, {});
    // The clone stands 10 away in z, so a ray can be aimed at either one alone.
    auto clone = std::dynamic_pointer_cast<CPfxBreakable>(row->Clone(ToMatrix(At(0, 0, 10))));
    ASSERT_TRUE(clone);
    row->AddToWorld();
    clone->AddToWorld();
    const auto rayDown = [&](float x, float z) {
        SPfxRayResult result;
        // The ray starts at y = 5 and reaches 10 down, through the boxes around y = 0. A miss
        // gives null; a hit gives the leaf shape.
        const SPfxRay ray{CVector3f(x, 5.0f, z), CVector3f(0.0f, -1.0f, 0.0f)};
        return system.CastRay(ray, 0.0f, 10.0f, result, 0, true, nullptr, 0) ? result.hitLeaf : nullptr;
    };
    EXPECT_EQ(rayDown(2.0f, 0.0f), boxes[1].get());
    EXPECT_EQ(row->FindPartOfShape(boxes[1].get()), 1);

    SPfxRayResult hit;
    hit.hitLeaf = boxes[1].get();
    // The part is found from the leaf in the ray result, so hitLeaf must be one of this row's
    // boxes. Damage of 10 takes the window exactly to zero, which is enough to shatter it.
    row->OnHit(0, &hit, 10, true); // the window takes damage B
    EXPECT_EQ(row->GetParts()[1].health, 0);
    EXPECT_EQ(rayDown(2.0f, 0.0f), nullptr);
    EXPECT_EQ(rayDown(0.0f, 0.0f), boxes[0].get());
    // The clone's window is the very same shape object and still stops the ray, so being shattered
    // can't be stored in the shape.
    EXPECT_EQ(rayDown(2.0f, 10.0f), boxes[1].get());

    // A crate dropped on the shattered window falls through; one on its neighbour rests.
    auto crateOnWindow = DropBox(system, 2.0f, 1.5f, 0.0f);
    auto crateOnPart = DropBox(system, 0.0f, 1.5f, 0.0f);
    for (int i = 0; i < 60; ++i)
    {
        system.KickStep(kFrame);
        system.WaitForStep();
    }
    // One second of free fall is nearly 5 units, which takes this crate from 1.5 far below -1. The
    // other rests on a top face at 0.5 with a half height of 0.4, so its centre stays near 0.9.
    EXPECT_LT(crateOnWindow->GetTransform().GetPosition().y, -1.0f);
    EXPECT_GT(crateOnPart->GetTransform().GetPosition().y, 0.8f);
}

TEST_F(Breakable, TheSeventeenthEventOfAStepIsDroppedAndTheQueueDrainsEachFrame)
{
    auto row = MakeRow(system, boxes);
    row->SetParts({Part(0, 1000, Desc(7, true, false))}, {});
    // Events name the part by its descriptor id, 7, not by its index. The queue holds 16, so the
    // last of the 17 is lost and one step takes off 16 points.
    for (int i = 0; i < 17; ++i)
        row->AddDamageEvent(7, 1, 1);
    EXPECT_EQ(row->GetPendingEventCount(), 16);
    system.KickStep(kFrame);
    system.WaitForStep();
    EXPECT_EQ(row->GetParts()[0].health, 1000 - 16);
    EXPECT_EQ(row->GetPendingEventCount(), 0);
    // The step emptied the queue, so a new event fits again: 16 + 5 = 21 lost in all.
    row->AddDamageEvent(7, 5, 5);
    system.KickStep(kFrame);
    system.WaitForStep();
    EXPECT_EQ(row->GetParts()[0].health, 1000 - 21);
}

TEST_F(Breakable, APartListCopyMatchesChildrenByIdAndClearsRunTimeLinks)
{
    auto row = MakeRow(system, boxes);
    SPfxPart parent = Part(0, 30, Desc(1, true, false));
    parent.childParts = {1};
    parent.id = 5;
    SPfxPart child = Part(1, 20, Desc(2, true, false));
    child.hingeActive = true;
    row->SetParts({parent, child}, {{11, 12}});
    // The target has a plain box and no parts, so whatever is checked below came from
    // CopyPartsFrom.
    auto copy = MakePfxInstance<CPfxBreakable>(system, CPhysicsBody::Create(CPhysicsShape::CreateBox({1, 1, 1}),
                                                                            0.0f, At(0, 0, 0),
                                                                            NPlatform::EMotionType::Fixed),
                                               nullptr);
    copy->CopyPartsFrom(*row);
    ASSERT_EQ(copy->GetParts().size(), 2u);
    EXPECT_EQ(copy->GetParts()[0].childParts, std::vector<int32_t>{1});
    EXPECT_EQ(copy->GetParts()[0].id, 5);
    EXPECT_EQ(copy->GetParts()[1].health, 20);
    // The hinge belongs to the running original and must not carry over, while health and ids do.
    // The back pointer has to name the copy.
    EXPECT_FALSE(copy->GetParts()[1].hingeActive);
    EXPECT_EQ(copy->GetParts()[1].breakable, copy.get());
    EXPECT_EQ(copy->GetTypePartMap().size(), 1u);
}

TEST_F(Breakable, ABreakableTakesAGroupOfItsOwnOnLayer17AndGivesItBack)
{
    uint32_t group = 0;
    {
        auto row = MakeRow(system, boxes);
        group = row->GetSystemGroup();
        EXPECT_NE(group, 0u);
        EXPECT_EQ(row->GetRigidBody()->GetFilterWord(), hkpCustomGroupFilter::CalcFilterInfo(17, group));
        EXPECT_TRUE(row->IsOfType(E_PFX_BREAKABLE) && row->IsOfType(E_PFX_RIGID_BODY));
        EXPECT_FALSE(row->IsOfType(E_PFX_VEHICLE));
    }
    // The row is destroyed at the end of the block. Getting the same number again shows that its
    // group was released; otherwise groups would run out as breakables come and go.
    EXPECT_EQ(system.GetGroupFilter().GetNewSystemGroup(), group);
}

// The stored damage structure: keys and children must stay inside the list.
TEST_F(Breakable, PartRecordsPointingOutsideTheListRefuseTheFile)
{
    // Builds a file with two list children and two parts, so shape keys and part indexes both run
    // from 0 to 1. AddObject returns the index later records link to, so an object is added before
    // whatever refers to it.
    const auto build = [](uint32_t shapeKey, uint32_t parentKey, std::vector<uint32_t> children) {
        CPfxBreakableBuilder builder(nullptr, nullptr, 4);
        const uint32_t box = builder.AddObject(SPfxShapeRecord{});
        SPfxShapeRecord list;
        list.kind = EPfxShapeKind::List;
        list.children = {{box, 0}, {box, 0}};
        SPfxRigidBodyRecord body;
        body.shape = builder.AddObject(list);
        SPfxPhysicsDataRecord data;
        data.bodies = {builder.AddObject(body)};
        builder.SetPhysicsDataObject(builder.AddObject(data));
        SPfxPartResourceRecord desc;
        desc.childShapes = {box};
        const uint32_t descIndex = builder.AddObject(desc);
        SPfxPartListRecord parts;
        parts.parts.resize(2);
        parts.parts[0] = {10, kPfxNoObject, 0, std::move(children), false, descIndex};
        parts.parts[1] = {10, parentKey, shapeKey, {}, false, descIndex};
        builder.SetPartListObject(builder.AddObject(parts));
        std::vector<uint8_t> bytes;
        // Saving succeeds even with bad values, so it is the loader that has to reject them.
        EXPECT_TRUE(SavePfxFile(builder, 4, bytes));
        return bytes;
    };
    struct SCase
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    // Each bad case changes one value of the sound one: key 2 and child 2 are just past the end,
    // parent key 5 is far past it, and child 0 makes part 0 its own child.
    const SCase cases[] = {
        {"sound", build(1, 0, {1}), true},
        {"own key past the list", build(2, 0, {1}), false},
        {"parent key past the list", build(1, 5, {1}), false},
        {"child part past the parts", build(1, 0, {2}), false},
        {"part its own child", build(1, 0, {0}), false},
    };
    for (const SCase& c : cases)
    {
        NTest::CDiagnostics diagnostics;
        // The stream reads straight from the case's bytes, which stay in place during the load.
        NLibrary::CRamStream stream(static_cast<const void*>(c.bytes.data()), c.bytes.size());
        const auto loaded = std::dynamic_pointer_cast<CPfxBreakable>(CPfxBuilder::Load(&stream, nullptr));
        EXPECT_EQ(loaded != nullptr, c.loads) << c.what;
        if (loaded)
            EXPECT_EQ(loaded->GetParts()[0].childParts, std::vector<int32_t>{1});
        else
            EXPECT_FALSE(diagnostics.Lines().empty()) << c.what;
    }
}
} // namespace NBreakableTest
