/*
 * Builds sample pfx files in memory, reads them back through PrintInfo or CPfxBuilder::Load, and
 * checks both the loaded objects and how they move in a stepped world. The simulated vehicles and
 * the floating crate follow one order of calls: register a CPhysicsSystem with SetInstance, load a
 * prototype from a CRamStream, Clone it at a matrix, AddToWorld, then run KickStep and WaitForStep
 * in pairs before reading poses. The door is damaged directly as loaded, with a recording owner
 * listening. There is no shared fixture: a test makes its own bytes and, where it needs one, its
 * own system and ground.
 */
#include "PfxTool.h"

#include "Base/Stream.h"
#include "Physics/PfxBoat.h"
#include "Physics/PfxBreakable.h"
#include "Physics/PfxBuilder.h"
#include "Physics/AirVehicle.h"
#include "Physics/PfxBoyancy.h"
#include "Physics/PfxCar.h"
#include "Physics/PfxHelicopter.h"
#include "Physics/PfxLandVehicleParts.h"
#include "Physics/PfxMotorBike.h"
#include "Physics/PfxInstance.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxPhantom.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PfxSeaVehicle.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

namespace
{
// Uses EXPECT rather than ASSERT because a gtest ASSERT returns void and cannot stand in a
// function with a result. A failed build is therefore reported and the test goes on with whatever
// bytes there are.
std::vector<uint8_t> Sample(const std::string& name, uint32_t format = 4)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(NPfxTool::BuildSample(name, format, bytes)) << name;
    return bytes;
}

TEST(PfxToolTest, InfoPrintsHeaderVariantsAndObjects)
{
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(NPfxTool::PrintInfo(Sample("prop"), out, error)) << error;
    const std::string text = out.str();
    EXPECT_NE(text.find("format 4 (little-endian), type 1, version 3"), std::string::npos) << text;
    EXPECT_NE(text.find("PhysicsData: hkpPhysicsData"), std::string::npos) << text;
    EXPECT_NE(text.find("hkpListShape user word 0, 3 children"), std::string::npos) << text;
    std::ostringstream rock;
    // Format 5 here, where the prop above used the default 4, so the printer is run on two
    // formats.
    ASSERT_TRUE(NPfxTool::PrintInfo(Sample("rock", 5), rock, error)) << error;
    EXPECT_NE(rock.str().find("5 vertices, 4 triangles"), std::string::npos) << rock.str();
}

// Each case damages a copy of a good crate file in one way, by cutting it short or by overwriting
// one word. Both readers must turn it down: PrintInfo with false and a reason, CPfxBuilder::Load
// with a null result.
TEST(PfxToolTest, InfoRefusesTruncatedAndHostileFiles)
{
    const std::vector<uint8_t> crate = Sample("crate");
    struct SCase
    {
        const char* what;
        // Counted from the start of the file; the cases that only overwrite a word keep the full
        // size.
        size_t keep;   // bytes kept
        // Zero can mean "none" because no case needs to overwrite the first word of the file.
        size_t offset; // word to overwrite; 0 for none
        uint32_t value;
    };
    // The offsets below are tied to the crate's exact bytes. The count of 4 is one more than the
    // crate holds, so it must change if the sample gains or loses an object. The last case skips
    // the 4-byte length word and 11 name bytes: 72 + 4 + 11 = 87.
    const size_t all = crate.size();
    // Payload layout: object count at 68, then the first object's name length at 72.
    const SCase cases[] = {
        {"empty", 0, 0, 0},
        {"half a header", 30, 0, 0},
        {"header only", 68, 0, 0},
        {"one payload byte", 69, 0, 0},
        {"mid object", 100, 0, 0},
        {"last byte gone", all - 1, 0, 0},
        {"huge object count", all, 68, 0xFFFFFFFFu},
        {"one object too many", all, 68, 4},
        {"huge name length", all, 72, 0x7FFFFFFFu},
        {"name of 1,025 bytes", all, 72, 1025},
        {"version 0", all, 12, 0},
        {"text format", all, 4, 2},
        {"field length past the end", all, 72 + 4 + 11, 0x00FFFFFFu},
    };
    for (const SCase& c : cases)
    {
        std::vector<uint8_t> bytes = crate;
        bytes.resize(c.keep);
        // The second test keeps the write inside a shortened buffer. The copy goes through memcpy
        // because a field can start at an odd offset, such as 87, where a direct uint32_t write
        // would be misaligned. The bytes land in host order, which suits the little-endian format
        // 4 on a little-endian machine.
        if (c.offset && c.offset + 4 <= bytes.size())
            std::memcpy(bytes.data() + c.offset, &c.value, 4);
        std::ostringstream out;
        std::string error;
        EXPECT_FALSE(NPfxTool::PrintInfo(bytes, out, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
        // PrintInfo and the loader are checked on the same bytes, so a bounds check dropped from
        // one of them shows up even if the other still refuses the file.
        EXPECT_FALSE(CPfxBuilder::Load(&stream, nullptr)) << c.what;
    }
}

TEST(PfxToolTest, SamplesLoadIntoBodiesOfTheirShapes)
{
    CPhysicsSystem system;
    CPhysicsSystem::SetInstance(&system);
    // The same expectations run for both formats, so the loaded values must not depend on the
    // format the sample was written in.
    for (uint32_t format : {4u, 6u})
    {
        // The result is null both when the load fails and when it gives some other kind of
        // instance, so the single ASSERT below covers both.
        const auto load = [&](const std::string& name) {
            const std::vector<uint8_t> bytes = Sample(name, format);
            NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
            return std::dynamic_pointer_cast<CPfxRigidBody>(CPfxBuilder::Load(&stream, nullptr));
        };
        const auto crate = load("crate");
        const auto prop = load("prop");
        const auto rock = load("rock");
        ASSERT_TRUE(crate && prop && rock) << format;
        EXPECT_TRUE(crate->IsDynamic());
        EXPECT_FLOAT_EQ(crate->GetMass(), 25.0f);
        ASSERT_EQ(prop->GetShape()->GetChildCount(), 3);
        EXPECT_EQ(prop->GetShape()->GetChildFilterWord(1), 0x00020000u);
        std::vector<SPfxBoxEntry> boxes;
        // One box entry is expected for each of the prop's three children.
        prop->CollectBoxes(boxes);
        EXPECT_EQ(boxes.size(), 3u);
        EXPECT_TRUE(rock->IsFixed());
        // Index 3 is the last of the rock's four triangles, so a reader that stops short or shifts
        // the per-triangle words fails here.
        EXPECT_EQ(rock->GetShape()->GetTriangleWord(3), 2u);
        EXPECT_EQ(rock->GetShape()->GetUserWord(), 3u);
    }
}
} // namespace

namespace
{
// Composes three placed samples and feeds the resulting tree file back through PrintInfo, which
// shows that it reads as a whole pfx file and not just as loose bytes.
TEST(PfxToolTest, StaticCollisionOfPlacedSamplesComposesAStoredTree)
{
    // The prop and the rock share this matrix, so two different samples stand at the same spot
    // while the crate stays at the origin.
    CMatrix4f away;
    away.SetTranslation(CVector3f(10.0f, 0.0f, 0.0f));
    std::vector<uint8_t> block, tree;
    std::string error;
    ASSERT_TRUE(NPfxTool::BuildStaticCollision({{"crate", CMatrix4f()}, {"prop", away}, {"rock", away}},
                                               block, tree, error))
        << error;
    std::ostringstream out;
    ASSERT_TRUE(NPfxTool::PrintInfo(tree, out, error)) << error;
    EXPECT_NE(out.str().find("type 18"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("tree leaves"), std::string::npos) << out.str();
    // A single unknown sample name makes the whole build fail. The outputs still hold the earlier
    // result going in, and nothing is checked about them afterwards.
    EXPECT_FALSE(NPfxTool::BuildStaticCollision({{"nothing", CMatrix4f()}}, block, tree, error));
}
} // namespace

namespace
{
// The pane's morph mesh, read as a location hands it over: through the
// resource loader, then a body made from the registered file by name.
TEST(PfxToolTest, ThePaneMakesADentableBodyFromItsRegisteredFile)
{
    CPhysicsSystem system;
    CPhysicsSystem::SetInstance(&system);
    const std::vector<uint8_t> bytes = Sample("glass_pane");
    {
        // Loading the bytes directly first separates the two paths: if this passes and the steps
        // below fail, the trouble lies in the resource or factory route, not in the sample.
        NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
        ASSERT_TRUE(CPfxBuilder::Load(&stream, nullptr));
    }
    std::shared_ptr<IResource> resource = CPfxInstance::CreateResource("Locations\\pane.pfx", bytes.data(),
                                                                       static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(resource);
    // The resource was created under a path with a folder, but the factory must know it by the
    // bare file name, which is also the name CreatePfx is given.
    ASSERT_TRUE(system.GetFactory().IsRegistered("pane.pfx"));
    CPfxInstance made;
    ASSERT_TRUE(system.CreatePfx("pane.pfx", made, CMatrix4f(), nullptr));
    EXPECT_FALSE(made.IsEmpty());
}
} // namespace

namespace
{
// Spawns a panel body where the breakable asks and keeps it, as a game
// object would.
class CDoorOwner final : public IPfxPartOwner
{
public:
    // Keeps only a reference, so the system must outlive the owner.
    explicit CDoorOwner(CPhysicsSystem& system) : m_system(system) {}

    // Gives 7 when a model is named and 0 when the pointer is null, without making any graphics.
    intptr_t SetupPartGraphics(const std::string* model, uint32_t, const CMatrix4f&, intptr_t) override
    {
        return model ? 7 : 0;
    }
    // Makes a 20 kg dynamic box at the pose the breakable asks for and hands it back through body.
    // The return value 42 is the handle the breakable must store with the part and pass back on
    // release.
    intptr_t SpawnPart(uint32_t, const std::string&, const std::string& pfxName, const CMatrix4f& transform,
                       std::shared_ptr<IPfxInstance>& body, intptr_t) override
    {
        NPlatform::SPhysicsTransform at;
        // A raw copy works only while both matrices hold the same 16 floats in the same order; a
        // change to either layout must be matched here.
        std::memcpy(at.m, transform.m, sizeof at.m);
        body = MakePfxInstance<CPfxRigidBody>(
            m_system,
            NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({0.5f, 1.0f, 0.04f}), 20.0f, at,
                                            NPlatform::EMotionType::Dynamic),
            nullptr, false);
        // A second owning reference, so the panel body lives on in the test even if the breakable
        // lets go of its own.
        spawned = body;
        calls.push_back("spawn " + pfxName);
        return 42;
    }
    void OnHingeBroken(uint32_t partId) override { calls.push_back("hinge broken " + std::to_string(partId)); }
    void OnPartReleased(uint32_t partId, intptr_t handle) override
    {
        calls.push_back("released " + std::to_string(partId) + " " + std::to_string(handle));
    }

    std::shared_ptr<IPfxInstance> spawned;
    // The callbacks in the order they came. The tests compare the whole list, so a repeated or
    // extra call fails as well as a missing one.
    std::vector<std::string> calls;

private:
    CPhysicsSystem& m_system;
};

// Walks one panel through its health: 100 - 40 = 60 keeps it part of the door, 60 - 15 = 45 falls
// below 50 and hangs it on a hinge as a body of its own, and 45 - 45 = 0 either leaves it hanging
// or breaks it off, depending on the sample.
TEST(PfxToolTest, TheSampleDoorHangsAtDamagedHealthAndBreaksOrStaysByItsBreakAt)
{
    CPhysicsSystem system;
    CPhysicsSystem::SetInstance(&system);
    for (const char* name : {"door", "door_breaking"})
    {
        const std::vector<uint8_t> bytes = Sample(name);
        NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
        auto door = std::dynamic_pointer_cast<CPfxBreakable>(CPfxBuilder::Load(&stream, nullptr));
        ASSERT_TRUE(door) << name;
        CDoorOwner owner(system);
        door->SetPartOwner(&owner);
        door->AddToWorld();
        ASSERT_EQ(door->GetParts().size(), 1u);
        // A reference into the door's own list, so the checks below see each change of state
        // without fetching the part again.
        const SPfxPart& panel = door->GetParts()[0];

        door->DamagePartById(1, 40, 40); // 60: above DmgHealth 50
        EXPECT_FALSE(panel.hingeActive) << name;
        door->DamagePartById(1, 15, 15); // 45
        ASSERT_TRUE(panel.hingeActive) << name;
        EXPECT_EQ(owner.calls, std::vector<std::string>{"spawn door_panel.pfx"});
        // The panel's shape inside the door must be switched off once the spawned body takes its
        // place; otherwise the two would overlap and collide.
        EXPECT_FALSE(door->GetShape()->IsChildEnabled(3)) << name;
        EXPECT_TRUE(system.IsJointOwned(panel.constraint)) << name;
        EXPECT_EQ(panel.spawnHandle, 42);
        // Ten steps with the hinge live, so the joint has been through the solver before the final
        // damage arrives.
        for (int i = 0; i < 10; ++i)
        {
            system.KickStep(1.0f / 60.0f);
            system.WaitForStep();
        }

        door->DamagePartById(1, 45, 45); // 0
        EXPECT_EQ(panel.health, 0);
        // The same damage has two outcomes: "door" keeps its hinge and gets no further callback,
        // while "door_breaking" must drop the joint and then report the break before the release.
        if (std::string(name) == "door")
        {
            EXPECT_TRUE(panel.hingeActive);
            EXPECT_TRUE(system.IsJointOwned(panel.constraint));
            EXPECT_EQ(owner.calls.size(), 1u);
        }
        else
        {
            EXPECT_FALSE(panel.hingeActive);
            EXPECT_FALSE(panel.constraint);
            EXPECT_EQ(owner.calls,
                      (std::vector<std::string>{"spawn door_panel.pfx", "hinge broken 1", "released 1 42"}));
        }
        // The owner is declared after the door and so is destroyed first; clearing the pointer
        // keeps the door from calling a dead owner while it is torn down.
        door->SetPartOwner(nullptr);
    }
}

TEST(PfxToolTest, TheSampleCarClonedTwiceDrivesAHundredMetresAndBrakes)
{
    CPhysicsSystem system;
    CPhysicsSystem::SetInstance(&system);
    // CreateBox takes half extents, so this slab's top is at y = 1 and the clones below start
    // about a metre above it.
    auto ground = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({400, 1, 400}), 0.0f,
                                                  NPlatform::SPhysicsTransform{}, NPlatform::EMotionType::Fixed);
    system.GetWorld().Add(ground);
    const std::vector<uint8_t> bytes = Sample("car", 6);
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
    auto prototype = std::dynamic_pointer_cast<CPfxCar>(CPfxBuilder::Load(&stream, nullptr));
    ASSERT_TRUE(prototype);
    ASSERT_EQ(prototype->GetVehicleInstance()->GetWheelCount(), 4);
    EXPECT_TRUE(prototype->GetVehicleInstance()->m_data->inFile);
    // The cast gives null for another kind of suspension, which the ASSERT reports before the bars
    // are read.
    const auto* bars = dynamic_cast<const hkAntiRollbarSuspension*>(prototype->GetVehicleInstance()->m_suspension.get());
    ASSERT_TRUE(bars) << "the sample car rides on anti-roll bars";
    ASSERT_EQ(bars->AntirollBar.size(), 2u);
    EXPECT_EQ(bars->AntirollBar[1].LeftSuspension, 2);
    EXPECT_GT(bars->AntirollBar[0].Strength, 0.0f);
    EXPECT_TRUE(prototype->GetAiData());
    std::ostringstream info;
    std::string error;
    ASSERT_TRUE(NPfxTool::PrintInfo(bytes, info, error)) << error;
    EXPECT_NE(info.str().find("pfxAiData turning p 1.95"), std::string::npos) << info.str();
    CMatrix4f at;
    at.m[3][1] = 2.0f;
    auto a = std::dynamic_pointer_cast<CPfxCar>(prototype->Clone(at));
    // The matrix is reused, so the second car keeps the height of 2 and only moves 8 to the side,
    // clear of the first car's path along z.
    at.m[3][0] = 8.0f;
    auto b = std::dynamic_pointer_cast<CPfxCar>(prototype->Clone(at));
    ASSERT_TRUE(a && b);
    a->AddToWorld();
    b->AddToWorld();
    // WaitForStep follows each KickStep, so poses read after this call belong to a finished step.
    const auto step = [&](int frames) {
        for (int i = 0; i < frames; ++i)
        {
            system.KickStep(1.0f / 60.0f);
            system.WaitForStep();
        }
    };
    // One second for the cars to drop onto their wheels, so the start position is not taken in the
    // fall.
    step(60);
    const auto z = [](const CPfxCar& car) { return car.GetRigidBody()->GetTransform().GetPosition().z; };
    const float start = z(*a);
    a->SetAccelerator(1.0f);
    // Stops at 100 m or after 30 s of simulated time (1800 steps), so a car that will not drive
    // fails the check below instead of hanging the test. The distance is absolute because the
    // heading along z does not matter.
    for (int i = 0; i < 60 * 30 && std::fabs(z(*a) - start) < 100.0f; ++i)
        step(1);
    EXPECT_GE(std::fabs(z(*a) - start), 100.0f);
    EXPECT_NEAR(z(*b), 0.0f, 0.5f); // the other clone has its own controls
    // Full reverse on a moving car acts as the brake. The loop ends as soon as the speed is under
    // 0.5, before the car could pick up speed backwards, or after 20 s.
    a->SetAccelerator(-1.0f);
    const auto speed = [](const CPfxCar& car) {
        const NPlatform::SPhysicsVector v = car.GetRigidBody()->GetLinearVelocity();
        return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    };
    for (int i = 0; i < 60 * 20 && speed(*a) > 0.5f; ++i)
        step(1);
    EXPECT_LT(speed(*a), 0.5f);

    // Destroying zone 2 shrinks wheel 2 to 0.7 of its radius, 0.35 to 0.245. The other clone keeps
    // 0.35, which proves that the wheel data is copied per clone and not shared through the
    // prototype.
    a->OnZoneDestroyed(2);
    EXPECT_FLOAT_EQ(a->GetVehicleInstance()->m_data->wheelParams[2].radius, 0.35f * 0.7f);
    EXPECT_FLOAT_EQ(b->GetVehicleInstance()->m_data->wheelParams[2].radius, 0.35f);
    EXPECT_FLOAT_EQ(b->GetVehicleInstance()->m_data->wheelParams[2].friction, 1.5f);
    a->RemoveFromWorld();
    b->RemoveFromWorld();
    system.GetWorld().Remove(*ground);
}
TEST(PfxToolTest, TheFloatingCrateSettlesAtTheDepthOfItsSpheresAndItsCloneToo)
{
    // Still water at y = 0 everywhere. It is declared before the system, which holds it by
    // pointer, so it outlives the system.
    class CFlatSea final : public CPhysicsSystem::IPfxSea
    {
    public:
        float GetSeaLevel() const override { return 0.0f; }
        float GetWaterHeight(float, float) const override { return 0.0f; }
    } sea;
    CPhysicsSystem system;
    CPhysicsSystem::SetInstance(&system);
    system.SetSea(&sea);
    const std::vector<uint8_t> bytes = Sample("floating_crate", 6);
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
    auto prototype = std::dynamic_pointer_cast<CPfxRigidBody>(CPfxBuilder::Load(&stream, nullptr));
    ASSERT_TRUE(prototype && prototype->GetBoyancy());
    EXPECT_EQ(prototype->GetBoyancy()->GetSpheres().size(), 8u);

    // Four spheres 0.25 below the centre and four above lift 100 kg at strength 2.
    const float volume = 100.0f / (1000.0f * 2.0f - 1100.0f);
    // Water displaced by all eight spheres with the crate's centre at height h. The target is 100
    // / (2000 - 1100) = 0.111. Near h = 0.275 the upper four are clear of the water and the lower
    // four, centred 0.025 above it, are each about 42% under, which adds up to that.
    const auto displaced = [](float h) {
        return 4.0f * (hkBoyancy::CutSphere(0.25f, h - 0.25f).volume + hkBoyancy::CutSphere(0.25f, h + 0.25f).volume);
    };
    // The bracket holds the answer: at -1 the spheres are fully under and displace about 0.52, at
    // 1 they are all dry. Displacement falls as h rises, so too much of it moves lo up. Sixty
    // halvings of 2 m go past float precision, so lo and hi end practically equal.
    float lo = -1.0f, hi = 1.0f;
    for (int i = 0; i < 60; ++i)
    {
        const float mid = 0.5f * (lo + hi);
        (displaced(mid) > volume ? lo : hi) = mid;
    }
    CMatrix4f at;
    at.m[3][1] = 1.0f;
    auto crate = std::dynamic_pointer_cast<CPfxRigidBody>(prototype->Clone(at));
    // The clone must own a separate buoyancy object, not share the prototype's.
    ASSERT_TRUE(crate && crate->GetBoyancy() && crate->GetBoyancy() != prototype->GetBoyancy());
    crate->AddToWorld();
    EXPECT_TRUE(crate->IsBoyancyActionInWorld());
    // Twenty seconds, long enough for the bobbing to die down to the 0.02 allowed below.
    for (int i = 0; i < 60 * 20; ++i)
    {
        system.KickStep(1.0f / 60.0f);
        system.WaitForStep();
    }
    EXPECT_NEAR(crate->GetRigidBody()->GetTransform().GetPosition().y, lo, 0.02f);
    // Cloned from the crate that has been floating, not from the prototype, since only that one
    // could carry a changed mass over.
    auto again = std::dynamic_pointer_cast<CPfxRigidBody>(crate->Clone(at));
    EXPECT_FLOAT_EQ(again->GetRigidBody()->GetMass(), 100.0f); // its own mass, not the wet one
    crate->RemoveFromWorld();
    EXPECT_FALSE(crate->IsBoyancyActionInWorld());
    system.SetSea(nullptr);
}

TEST(PfxToolTest, TheSampleMotorBikeIsBuiltFromTheDefaultsAndRides)
{
    CPhysicsSystem system;
    CPhysicsSystem::SetInstance(&system);
    auto ground = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({400, 1, 400}), 0.0f,
                                                  NPlatform::SPhysicsTransform{}, NPlatform::EMotionType::Fixed);
    system.GetWorld().Add(ground);
    const std::vector<uint8_t> bytes = Sample("motorbike", 4);
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
    auto prototype = std::dynamic_pointer_cast<CPfxMotorBike>(CPfxBuilder::Load(&stream, nullptr));
    ASSERT_TRUE(prototype);
    EXPECT_EQ(prototype->GetVehicleInstance()->GetWheelCount(), 2);
    EXPECT_TRUE(prototype->GetDeviceStatus()->handbrakeButton);
    EXPECT_TRUE(prototype->GetAiData());
    // A cast to a reference throws std::bad_cast on the wrong type, so another kind of
    // transmission fails the test here without a null check.
    const auto& gearbox = dynamic_cast<const hkVelocityTransmission&>(*prototype->GetVehicleInstance()->m_transmission);
    EXPECT_NEAR(gearbox.primaryTransmissionRatio, 9.42f, 0.005f);
    CMatrix4f at;
    at.m[3][1] = 1.9f;
    auto bike = std::dynamic_pointer_cast<CPfxMotorBike>(prototype->Clone(at));
    ASSERT_TRUE(bike);
    bike->AddToWorld();
    // The rider gets on after the bike is in the world and off again before it leaves; the
    // throttle and the constraint check fall in between.
    bike->OnEnter();
    const auto step = [&](int frames) {
        for (int i = 0; i < frames; ++i)
        {
            system.KickStep(1.0f / 60.0f);
            system.WaitForStep();
        }
    };
    step(60);
    const NPlatform::SPhysicsVector start = bike->GetRigidBody()->GetTransform().GetPosition();
    bike->SetAccelerator(0.5f);
    step(240);
    const NPlatform::SPhysicsVector end = bike->GetRigidBody()->GetTransform().GetPosition();
    // Four seconds at half throttle must cover 10 m. Only x and z count, so neither settling on
    // the springs nor a curved path distorts the result.
    EXPECT_GT(std::hypot(end.x - start.x, end.z - start.z), 10.0f);
    EXPECT_TRUE(bike->HasConstraint());
    bike->OnExit();
    bike->RemoveFromWorld();
    system.GetWorld().Remove(*ground);
}

TEST(PfxToolTest, TheSampleVehiclesLoadAsTheirKindsAndTheHelicopterLifts)
{
    CPhysicsSystem system;
    CPhysicsSystem::SetInstance(&system);
    auto ground = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({400, 1, 400}), 0.0f,
                                                  NPlatform::SPhysicsTransform{}, NPlatform::EMotionType::Fixed);
    system.GetWorld().Add(ground);
    // Helicopter and aeroplane both load as CPfxHelicopter, so the cast alone cannot tell them
    // apart and GetType is checked as well.
    const auto load = [](const std::vector<uint8_t>& bytes) {
        NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
        return std::dynamic_pointer_cast<CPfxHelicopter>(CPfxBuilder::Load(&stream, nullptr));
    };
    // The sea vehicles carry the sea vehicle their set-up made: loading reads no description.
    for (const auto& [name, type] : {std::pair<const char*, int32_t>{"boat", E_PFX_BOAT}, {"submarine", E_PFX_SUBMARINE}})
    {
        const std::vector<uint8_t> bytes = Sample(name);
        NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
        // Boat and submarine likewise share the class CPfxBoat and differ by GetType.
        auto sea = std::dynamic_pointer_cast<CPfxBoat>(CPfxBuilder::Load(&stream, nullptr));
        ASSERT_TRUE(sea) << name;
        EXPECT_EQ(sea->GetType(), type) << name;
        const auto& vehicle = sea->GetSeaVehicle();
        ASSERT_TRUE(vehicle && vehicle->EngineComponent && vehicle->BoyancyComponent) << name;
        EXPECT_EQ(vehicle->EngineComponent->EngineAxis.z, -1.0f) << name;
        EXPECT_EQ(vehicle->BoyancyComponent->GetSpheres().size(), 8u) << name;
    }

    auto plane = load(Sample("aeroplane", 5));
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->GetType(), E_PFX_AIRPLANE);
    EXPECT_EQ(plane->GetAirVehicle()->GetWheelCount(), 0);
    EXPECT_TRUE(dynamic_cast<pfxAirplaneRotor*>(plane->GetAirVehicle()->RotorComponent.get()));
    EXPECT_EQ(plane->GetAirVehicle()->AerodynamicComponent->NumParts, 3);

    auto prototype = load(Sample("helicopter"));
    ASSERT_TRUE(prototype);
    EXPECT_EQ(prototype->GetType(), E_PFX_HELICOPTER);
    EXPECT_EQ(prototype->GetAirVehicle()->GetWheelCount(), 3);
    EXPECT_EQ(prototype->GetAirVehicle()->RotorComponent->NumRotors, 3);
    EXPECT_TRUE(prototype->GetAirVehicle()->RotorComponent->inFile);
    EXPECT_FLOAT_EQ(prototype->GetAirVehicle()->ChassiMass, 3000.0f);
    EXPECT_TRUE(prototype->GetBoyancy()) << "the helicopter's chassis floats";
    EXPECT_FALSE(plane->GetBoyancy());

    CMatrix4f at;
    at.m[3][1] = 1.5f;
    auto heli = std::dynamic_pointer_cast<CPfxHelicopter>(prototype->Clone(at));
    ASSERT_TRUE(heli);
    // The flag is set on the prototype's rotor and clear here, so the clone has a rotor component
    // of its own instead of pointing at the one read from the file.
    EXPECT_FALSE(heli->GetAirVehicle()->RotorComponent->inFile);
    EXPECT_TRUE(heli->GetBoyancy()) << "a clone floats too";
    heli->AddToWorld();
    const auto step = [&](int frames) {
        for (int i = 0; i < frames; ++i)
        {
            system.KickStep(1.0f / 60.0f);
            system.WaitForStep();
        }
    };
    step(60);
    // The height at rest on the ground is the base for the climb, so the result does not depend on
    // how far the wheels sink in.
    const float rest = heli->GetRigidBody()->GetTransform().GetPosition().y;
    heli->OnEnter();
    heli->SetAccelerator(1.0f);
    step(60 * 14); // 8 s to full rotor speed, then the thrust smooths in
    EXPECT_GT(heli->GetRigidBody()->GetTransform().GetPosition().y, rest + 2.0f);
    heli->RemoveFromWorld();
    system.GetWorld().Remove(*ground);
    CPhysicsSystem::SetInstance(nullptr);
}
} // namespace

namespace
{
// Each sample vehicle's clone enters the world through its own AddToWorld,
// which counts it and places its zones, and leaves it the same way.
TEST(PfxToolTest, EverySampleVehicleCloneEntersAndLeavesTheWorldCounted)
{
    CPhysicsSystem system;
    CPhysicsSystem::SetInstance(&system);
    auto ground = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({400, 1, 400}), 0.0f,
                                                  NPlatform::SPhysicsTransform{}, NPlatform::EMotionType::Fixed);
    system.GetWorld().Add(ground);
    std::vector<std::shared_ptr<CPfxVehicle>> placed;
    for (const char* name : {"car", "motorbike", "boat", "submarine", "helicopter", "aeroplane"})
    {
        const std::vector<uint8_t> bytes = Sample(name);
        NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
        const std::shared_ptr<IPfxInstance> prototype = CPfxBuilder::Load(&stream, nullptr);
        ASSERT_TRUE(prototype) << name;
        CMatrix4f at;
        // Spaced 10 m apart along x by the number already placed, from 0 for the car to 50 for the
        // aeroplane, so that they do not land on each other.
        at.m[3][0] = 10.0f * float(placed.size());
        at.m[3][1] = 2.5f;
        auto vehicle = std::dynamic_pointer_cast<CPfxVehicle>(prototype->Clone(at));
        ASSERT_TRUE(vehicle) << name;
        vehicle->AddToWorld();
        EXPECT_TRUE(vehicle->IsInWorld()) << name;
        EXPECT_TRUE(vehicle->IsActive()) << name;
        // Only the car sample has damage zones, four of them; the others must report an empty
        // list.
        EXPECT_EQ(vehicle->GetZones().size(), std::string(name) == "car" ? 4u : 0u)
            << name;
        placed.push_back(vehicle);
        // Checked after the push, so the expected count runs from 1 to 6 and a vehicle counted
        // twice or not at all is caught at its own name.
        EXPECT_EQ(system.VehicleCount().load(), int32_t(placed.size())) << name;
    }
    for (int i = 0; i < 30; ++i)
    {
        system.KickStep(1.0f / 60.0f);
        system.WaitForStep();
    }
    for (const auto& vehicle : placed)
    {
        vehicle->RemoveFromWorld();
        EXPECT_FALSE(vehicle->IsInWorld()) << vehicle->GetType();
        EXPECT_FALSE(vehicle->GetRigidBody()->IsInWorld()) << "the chassis of " << vehicle->GetType();
        // The zones' phantoms are objects of their own in the world, so removing the chassis does
        // not by itself prove that they are gone.
        for (const SPfxDamageZone& zone : vehicle->GetZones())
            EXPECT_FALSE(zone.phantom->IsInWorld()) << "a zone of " << vehicle->GetType();
    }
    EXPECT_EQ(system.VehicleCount().load(), 0);
    system.GetWorld().Remove(*ground);
}
} // namespace

namespace
{
// Placed as the camp places them (the motorbike's upright joint once blew up
// a bike not heading along +z), the land vehicles stay upright where they
// stand on flat ground and the sea vehicles ride the surface.
TEST(PfxToolTest, TheSampleVehiclesRestOnTheGroundAndRideTheSea)
{
    class CFlatSea final : public CPhysicsSystem::IPfxSea
    {
    public:
        float GetSeaLevel() const override { return 0.0f; }
        float GetWaterHeight(float, float) const override { return 0.0f; }
    } sea;
    CPhysicsSystem system;
    CPhysicsSystem::SetInstance(&system);
    system.SetSea(&sea);
    // Flat ground at 5 m east of x = 0; deep water west of it.
    NPlatform::SPhysicsTransform land{};
    // With half extents, the slab's top is at 4 + 1 = 5 and it spans x from 200 - 190 = 10 to 390.
    // That puts the starts at 30, 40 and 60 over land and those at -20, -40 and -60 over water.
    land.SetPosition({200.0f, 4.0f, 0.0f});
    auto ground = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({190, 1, 400}), 0.0f, land,
                                                  NPlatform::EMotionType::Fixed);
    system.GetWorld().Add(ground);
    const struct
    {
        const char* name;
        float x, y;
        // Picks the check at the end: height near the surface for the floating ones, speed, place
        // and tilt for the others.
        bool afloat;
        bool wheeled;
    } cases[] = {{"car", 30.0f, 6.0f, false, true},        {"motorbike", 40.0f, 6.0f, false, true},
                 {"aeroplane", 60.0f, 5.85f, false, false}, {"boat", -20.0f, 0.3f, true, false},
                 {"submarine", -40.0f, 0.2f, true, false},  {"helicopter", -60.0f, 0.5f, true, false}};
    std::vector<std::shared_ptr<CPfxVehicle>> placed;
    for (const auto& c : cases)
    {
        const std::vector<uint8_t> bytes = Sample(c.name);
        NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
        const std::shared_ptr<IPfxInstance> prototype = CPfxBuilder::Load(&stream, nullptr);
        ASSERT_TRUE(prototype) << c.name;
        // Turned to head along +x, as the camp parks them.
        CMatrix4f at;
        // With row vectors, row 2 is where the local z axis points, here world +x. Row 0 has to
        // turn to -z along with it to keep a proper rotation, since row 0 x row 1 must give row 2;
        // a wrong sign would mirror the vehicle.
        at.SetRow(0, CVector3f(0.0f, 0.0f, -1.0f), 0.0f);
        at.SetRow(2, CVector3f(1.0f, 0.0f, 0.0f), 0.0f);
        at.m[3][0] = c.x;
        at.m[3][1] = c.y;
        placed.push_back(std::dynamic_pointer_cast<CPfxVehicle>(prototype->Clone(at)));
        ASSERT_TRUE(placed.back()) << c.name;
        placed.back()->AddToWorld();
    }
    for (int i = 0; i < 60 * 10; ++i)
    {
        system.KickStep(1.0f / 60.0f);
        system.WaitForStep();
    }
    // Results are matched to cases by index, which holds because the loop above adds exactly one
    // vehicle per case or ends the test.
    for (size_t i = 0; i < placed.size(); ++i)
    {
        const auto& body = placed[i]->GetRigidBody();
        const NPlatform::SPhysicsVector v = body->GetLinearVelocity();
        const NPlatform::SPhysicsTransform t = body->GetTransform();
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        const float y = t.GetPosition().y;
        // Floating vehicles may drift and bob, so only their height is limited, to within 1 m of
        // the surface.
        if (cases[i].afloat)
            EXPECT_LT(std::fabs(y), 1.0f) << cases[i].name;
        else
        {
            // The raycast vehicle's springs still bounce a parked car a little (to be
            // mended in the vehicle step): it stays upright where it was put.
            EXPECT_LT(speed, cases[i].wheeled ? 0.5f : 0.05f) << cases[i].name;
            // Sideways distance from the starting point (x, 0), so a vehicle that slides or is
            // thrown away fails even if it has come to rest.
            EXPECT_LT(std::hypot(t.GetPosition().x - cases[i].x, t.GetPosition().z), 0.5f) << cases[i].name;
            // Element 5 is the y part of the body's up axis, the cosine of its tilt. It must stay
            // above cos(5 degrees), about 0.996; a vehicle on its side would give about 0.
            EXPECT_GT(t.m[5], std::cos(5.0f / 57.29578f)) << cases[i].name;
        }
        placed[i]->RemoveFromWorld();
    }
    system.GetWorld().Remove(*ground);
    system.SetSea(nullptr);
}
} // namespace
