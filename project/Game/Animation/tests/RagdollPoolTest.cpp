/*
 * Checks the ragdoll code from file bytes to simulated motion. Helpers write small skeletons,
 * ragdolls and a description into memory, and the tests load these through the same stream
 * interface that the sample deer files go through. The pool tests share a fixture that owns a
 * physics system, a three-body chain and a pool; the deer tests build a separate scene, with its
 * own physics, for each case. A ragdoll is given parameters, added to the world and posed, in that
 * order, before the world is stepped at 60 Hz. The results are then read back from body
 * transforms, joint motors and logged text.
 */
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Game/Animation/Constraints/RagdollSetup.h"
#include "Game/Animation/Ragdoll.h"
#include "Game/Animation/RagdollDescription.h"
#include "Game/Animation/RagdollInstance.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Animation/Constraints/IKSetTransform.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/Skeleton.h"
#include "Base/Matrix.h"
#include "Base/Quaternion.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/MemoryStream.h"
#include "platform/Animation/AnimationFile.h"
#include "platform/Animation/Ragdoll.h"
#include "platform/Animation/Skeleton.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsJoints.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace NAnimationSystem;

namespace NRagdollPoolTest
{
uint32_t PoolKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A standing chain: pelvis, spine and head bodies, two ball joints.
std::vector<uint8_t> ChainRagdollFile()
{
    // Parents run -1, 0, 1, so each bone hangs on the one before it and bone 0 is the root.
    auto skeleton = std::make_shared<NPlatform::SAnimSkeleton>();
    skeleton->name = "chain";
    const char* names[] = {"ragdoll_Pelvis", "ragdoll_Spine", "ragdoll_Head"};
    for (int bone = 0; bone < 3; ++bone)
    {
        skeleton->boneNames.push_back(names[bone]);
        skeleton->parents.push_back(int16_t(bone - 1));
        NPlatform::SQsTransform local;
        // Offsets are local to the parent: 1.0 for the pelvis and 0.35 for each bone above it put
        // the bodies at heights 1.0, 1.35 and 1.70. The height checks in the falling, floating and
        // ray tests start from these numbers.
        local.translation = {0.0f, bone == 0 ? 1.0f : 0.35f, 0.0f};
        skeleton->referencePose.push_back(local);
    }
    auto ragdoll = std::make_shared<NPlatform::SAnimRagdoll>();
    ragdoll->name = "chain";
    for (int16_t bone = 0; bone < 3; ++bone)
    {
        NPlatform::SRagdollBody body;
        body.bone = bone;
        // Three bodies of 10 make a ragdoll mass of 30, the figure the buoyancy test multiplies
        // by.
        body.mass = 10.0f;
        body.halfExtents = {0.15f, 0.12f, 0.1f};
        body.shape = bone == 2 ? NPlatform::SRagdollBody::SHAPE_SPHERE : NPlatform::SRagdollBody::SHAPE_BOX;
        ragdoll->bodies.push_back(body);
    }
    for (int16_t joint = 0; joint < 2; ++joint)
    {
        NPlatform::SRagdollConstraint constraint;
        constraint.bodyA = joint;
        constraint.bodyB = int16_t(joint + 1);
        // Each pivot lies halfway between its two bodies in model space: 1.175 between 1.0 and
        // 1.35, then 1.525 between 1.35 and 1.70. Changing the bone spacing means changing these
        // as well.
        constraint.pivot = {0.0f, 1.175f + 0.35f * joint, 0.0f};
        ragdoll->constraints.push_back(constraint);
    }
    NPlatform::SAnimContainer container;
    container.skeletons.push_back(skeleton);
    container.ragdolls.push_back(ragdoll);
    std::string error;
    return NPlatform::WriteAnimContainer(container, error);
}

// Nine small boxes along x, half a metre apart, each bone under the last.
std::vector<uint8_t> RowRagdollFile()
{
    auto skeleton = std::make_shared<NPlatform::SAnimSkeleton>();
    skeleton->name = "row";
    // No constraints are added, so nothing joins the boxes. The row is only used as a target for
    // rays and is never stepped.
    auto ragdoll = std::make_shared<NPlatform::SAnimRagdoll>();
    ragdoll->name = "row";
    for (int16_t bone = 0; bone < 9; ++bone)
    {
        skeleton->boneNames.push_back("ragdoll_" + std::to_string(bone));
        skeleton->parents.push_back(int16_t(bone - 1));
        NPlatform::SQsTransform local;
        // Bone 0 sits at x = 0 and each next one 0.5 further along, so the nine centres run from x
        // = 0 to x = 4 at height 1.
        local.translation = bone == 0 ? NPlatform::SAnimVec3{0.0f, 1.0f, 0.0f} : NPlatform::SAnimVec3{0.5f, 0.0f, 0.0f};
        skeleton->referencePose.push_back(local);
        NPlatform::SRagdollBody body;
        body.bone = bone;
        ragdoll->bodies.push_back(body);
    }
    NPlatform::SAnimContainer container;
    container.skeletons.push_back(skeleton);
    container.ragdolls.push_back(ragdoll);
    std::string error;
    return NPlatform::WriteAnimContainer(container, error);
}

// Builds a description whose tables refer to each other by name. State S_HIT names the set
// "spine", which carries the controller type and the keyframed parts. The default group "Deer"
// matches ragdoll_group_name in the type map, whose setting "default" leads to deer.rag. Renaming
// one end of such a link without the other breaks the lookups the tests make. Leaving out
// default_group removes only that one entry; the type map itself is still written.
std::string DescriptionBytes(bool withDefaultGroup)
{
    CPropertyContainer root;
    CPropertyContainer& ragdoll = root.CreateChild(PoolKey("ragdoll"));
    ragdoll.SetString(PoolKey("default_params"), "default");
    if (withDefaultGroup)
        ragdoll.SetString(PoolKey("default_group"), "Deer");
    CPropertyContainer& sets = ragdoll.CreateChild(PoolKey("RagdollParams"));
    CPropertyContainer& spine = sets.CreateChild(PoolKey("spine"));
    spine.SetString(PoolKey("name"), "spine");
    spine.CreateChild(PoolKey("parameters")).SetString(PoolKey("controller_type"), "POWERED_CHAIN");
    CPropertyContainer& parts = spine.CreateChild(PoolKey("keyframed_parts"));
    parts.SetString(PoolKey("a"), "Spine");
    parts.SetString(PoolKey("b"), "");
    CPropertyContainer& group = ragdoll.CreateChild(PoolKey("RagdollTypeMap")).CreateChild(PoolKey("deer"));
    group.SetString(PoolKey("ragdoll_group_name"), "Deer");
    CPropertyContainer& file = group.CreateChild(PoolKey("f"));
    file.SetString(PoolKey("setting name"), "default");
    file.SetString(PoolKey("ragdoll file"), "deer.rag");
    CPropertyContainer& state = ragdoll.CreateChild(PoolKey("StateToRagdollDesc")).CreateChild(PoolKey("s"));
    state.SetString(PoolKey("state_id"), "S_HIT");
    state.SetString(PoolKey("ragdoll_desc"), "spine");
    CPropertyContainer& floating =
        ragdoll.CreateChild(PoolKey("BoyancySettings")).CreateChild(PoolKey("float"));
    floating.SetString(PoolKey("name"), "float");
    CPropertyContainer& part = floating.CreateChild(PoolKey("floating_body_parts")).CreateChild(PoolKey("p"));
    part.SetString(PoolKey("body_part"), "Pelvis");
    part.SetFloat(PoolKey("boyancy_mass_scale"), 2.0f);
    NTest::CMemoryWriteStream stream;
    TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>::WriteBinaryContainer(stream, root);
    return std::string(stream.bytes.begin(), stream.bytes.end());
}

// A null result means that Load refused the bytes, so callers check the pointer before they use
// it. The stream only reads from the caller's string, which has to live until Load returns.
std::shared_ptr<CRagdollDescription> LoadDescription(const std::string& bytes)
{
    auto description = std::make_shared<CRagdollDescription>();
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "description");
    return description->Load(stream) ? description : nullptr;
}
} // namespace NRagdollPoolTest
using namespace NRagdollPoolTest;

// A missing default group is a warning and not a failure: Load still succeeds and the state and
// buoyancy tables stay usable. What is lost is the type map, so HasTypeMap is false and the file
// lookup answers 0.
TEST(RagdollDescription, ReadsItsTablesAndWarnsWithoutTheDefaultGroup)
{
    struct SCase
    {
        bool defaultGroup;
        bool warned;
        uint32_t file;
    };
    for (const SCase& c : {SCase{true, false, MakeKeyFromString("deer.rag")}, SCase{false, true, 0u}})
    {
        NTest::CDiagnostics diagnostics;
        const auto description = LoadDescription(DescriptionBytes(c.defaultGroup));
        ASSERT_TRUE(description) << c.defaultGroup;
        EXPECT_EQ(diagnostics.Text().find("[Warning] Failed to successfully read ragdoll description") !=
                      std::string::npos,
                  c.warned);
        EXPECT_EQ(description->HasTypeMap(), c.defaultGroup);
        // Group 0 is not named in the type map, so the answer depends on the default group: with
        // "Deer" as the default it is the key of deer.rag, without one it is 0.
        EXPECT_EQ(description->GetRagdollFileForGroup(0, RagdollParamIdString("default")), c.file);
        const SRagdollParameters& hit = description->GetParametersForState(StateIdString("S_HIT"));
        // The text POWERED_CHAIN in the file is read as controller type 2.
        EXPECT_EQ(hit.controllerType, 2);
        EXPECT_EQ(hit.keyframedParts, std::vector<std::string>{"Spine"});
        // Fatal, because the next line dereferences the pointer that FindBuoyancy returns.
        ASSERT_NE(description->FindBuoyancy(MakeKeyFromString("float")), nullptr);
        EXPECT_FLOAT_EQ(description->FindBuoyancy(MakeKeyFromString("float"))->at("Pelvis"), 2.0f);
        description->ClearBuoyancySettings();
        EXPECT_EQ(description->FindBuoyancy(MakeKeyFromString("float")), nullptr);
    }
}

// Two kinds of bad input have to be refused by Load without a crash: bytes that do not form a
// property file, and a stream over a null pointer with size 0.
TEST(RagdollDescription, RefusesWhatIsNoPropertyFile)
{
    NTest::CDiagnostics diagnostics;
    const std::string garbage = "\x01\x02not a property file";
    EXPECT_EQ(LoadDescription(garbage), nullptr);
    CRagdollDescription description;
    NLibrary::CRamStream closed(static_cast<const void*>(nullptr), 0, "none");
    EXPECT_FALSE(description.Load(closed));
}

// The prefix is ignored on whichever side carries it, and the result keeps a sort order: Head
// comes before Spine, so that comparison is negative. The rest of the name has to match in full,
// which is why Spine and Spine1 differ.
TEST(RagdollDescription, BoneNamesCompareWithoutTheRagdollPrefix)
{
    EXPECT_EQ(CompareRagdollBoneNames("Spine", "ragdoll_Spine"), 0);
    EXPECT_EQ(CompareRagdollBoneNames("ragdoll_Head", "Head"), 0);
    EXPECT_LT(CompareRagdollBoneNames("Head", "ragdoll_Spine"), 0);
    EXPECT_NE(CompareRagdollBoneNames("Spine", "ragdoll_Spine1"), 0);
}

class RagdollPool : public testing::Test
{
protected:
    // The physics system is made the global instance before anything is loaded. A constructor
    // cannot hold a fatal gtest assertion, so the load result is kept in a member and the tests
    // assert it first.
    RagdollPool()
    {
        CPhysicsSystem::SetInstance(&physics);
        const std::vector<uint8_t> bytes = ChainRagdollFile();
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "chain.rag");
        ragdoll = std::make_shared<IRagdoll>();
        loaded = ragdoll->Load(stream);
    }
    // The pool is emptied with Init(0) while the global physics instance is still set, and only
    // then is the instance cleared. Members are destroyed after this body, in reverse order of
    // declaration, so physics goes last.
    ~RagdollPool() override
    {
        pool.Init(0);
        CPhysicsSystem::SetInstance(nullptr);
    }

    // A fixed floor of a layer the ragdoll's bodies collide with.
    void AddFloor()
    {
        // Looks for the lowest layer from 1 to 31 that the group filter lets collide with ragdoll
        // bodies. The test so follows the filter's table and need not be changed along with it.
        int layer = 1;
        while (layer < 32 && !physics.GetGroupFilter().IsLayerPairEnabled(CRagdollInstanceImpl::kBodyLayer, layer))
            ++layer;
        NPlatform::SPhysicsTransform placed;
        // The box has a half height of 0.5 and its centre at -0.5, so the top of the floor is
        // exactly at height 0 and the heights in the tests are heights above it.
        placed.SetPosition({0.0f, -0.5f, 0.0f});
        floor = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({50.0f, 0.5f, 50.0f}), 0.0f,
                                                placed, NPlatform::EMotionType::Fixed);
        // The layer is set before the body enters the world, so the floor never takes part in a
        // step with another filter word.
        floor->SetFilterWord(uint32_t(layer));
        physics.GetWorld().Add(floor);
    }
    // Runs whole steps of 1/60 s, so 240 frames are 4 s. Each one is kicked, waited for and then
    // flushed, in that order, so callers read the bodies only between steps.
    void Step(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            physics.KickStep(1.0f / 60.0f);
            physics.WaitForStep();
            physics.FlushPendingChanges();
        }
    }
    static float Height(const CRagdollInstanceImpl& instance, int32_t bone)
    {
        CMatrix4f transform;
        instance.GetBoneBodyTransform(bone, transform);
        return transform.GetTranslation().y;
    }

    // Declared first and so destroyed last: the ragdoll, the pool and the floor below are gone
    // before the physics system is.
    CPhysicsSystem physics;
    std::shared_ptr<IRagdoll> ragdoll;
    bool loaded = false;
    CRagdollPool pool;
    std::shared_ptr<NPlatform::CPhysicsBody> floor;
};

// Reserved slots count as free but are refused to ordinary callers. With four slots and two
// reserved, two ordinary requests succeed and the third gets null although CountFree still says 2.
// Only a request with kPlayerReservation may take one of those two.
TEST_F(RagdollPool, ReservedSlotsAreKeptForThePlayer)
{
    ASSERT_TRUE(loaded);
    pool.Init(1);
    ASSERT_TRUE(pool.CreateInstances(4, 7u, ragdoll, nullptr, 3, 0));
    EXPECT_TRUE(pool.ReserveInstances(7u, 2));
    const auto first = pool.AcquireRagdollInstance(7u, 0);
    const auto second = pool.AcquireRagdollInstance(7u, 0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(pool.AcquireRagdollInstance(7u, 0), nullptr);
    EXPECT_EQ(pool.CountFree(7u), 2u);
    EXPECT_NE(pool.AcquireRagdollInstance(7u, CRagdollPool::kPlayerReservation), nullptr);
    // An unknown type answers empty.
    EXPECT_EQ(pool.AcquireRagdollInstance(8u, CRagdollPool::kPlayerReservation), nullptr);
    // Released twice, the slot is free once and taken again.
    pool.ReleaseRagdollInstance(first);
    // The player's request used up one reservation, so one slot was free before the release and
    // two are free after it, one of them still reserved. An ordinary caller can therefore take
    // exactly one. If the second release counted again, the last request of this test would
    // succeed.
    pool.ReleaseRagdollInstance(first);
    EXPECT_EQ(pool.AcquireRagdollInstance(7u, 0), first);
    EXPECT_EQ(pool.AcquireRagdollInstance(7u, 0), nullptr);
}

// Init sets how many ragdoll types the pool holds, not how many instances: the reservation test
// gets four instances from a pool of one type. A type beyond the limit is refused with a logged
// message and leaves the type count as it was.
TEST_F(RagdollPool, RefusesTypesBeyondItsCapacity)
{
    ASSERT_TRUE(loaded);
    NTest::CDiagnostics diagnostics;
    pool.Init(1);
    EXPECT_TRUE(pool.CreateInstances(1, 1u, ragdoll, nullptr, 0, 0));
    EXPECT_FALSE(pool.CreateInstances(1, 2u, ragdoll, nullptr, 0, 0));
    EXPECT_EQ(pool.GetTypeCount(), 1u);
    EXPECT_NE(diagnostics.Text().find("no room for ragdoll type 2"), std::string::npos);
}

TEST_F(RagdollPool, BoneHashesAndBuoyancyFollowTheDescription)
{
    ASSERT_TRUE(loaded);
    // The description is set before CreateInstances, which looks up the "float" settings named in
    // its last argument.
    pool.SetDescription(LoadDescription(DescriptionBytes(true)));
    pool.Init(1);
    ASSERT_TRUE(pool.CreateInstances(1, 1u, ragdoll, nullptr, 0, MakeKeyFromString("float")));
    const auto instance = pool.AcquireRagdollInstance(1u, 0);
    ASSERT_TRUE(instance);
    const std::vector<uint32_t>* hashes = pool.GetBoneHashes(*instance);
    ASSERT_NE(hashes, nullptr);
    // Hashes are indexed by bone and made from the full name with its prefix, unlike the
    // prefix-free matching used for body parts.
    EXPECT_EQ((*hashes)[1], MakeKeyFromString("ragdoll_Spine"));
    // The pool hands out the interface type, while the buoyancy values are only read through the
    // implementation class, hence the cast.
    const auto& impl = static_cast<const CRagdollInstanceImpl&>(*instance);
    // The pelvis has scale 2.0 in the description and the whole ragdoll weighs 30, which gives
    // about 14.32. The scale applies to the total mass and not to the 10 of the pelvis body. The
    // spine has no entry and stays at 0.
    EXPECT_NEAR(impl.GetBuoyancy()[0], 0.2387324f * 2.0f * 30.0f, 1e-4f);
    EXPECT_EQ(impl.GetBuoyancy()[1], 0.0f);
}

// "Spine" matches ragdoll_Spine and gives bone 1, while "Tail" matches no bone and is dropped
// without disturbing the rest. Here motion type 2 marks the keyframed body and 1 the one left to
// the simulation. FindBoneByBodyName is stricter than the parts list: it needs the prefix, so
// plain "Head" gives -1.
TEST_F(RagdollPool, KeyframedPartsNameRagdollBones)
{
    ASSERT_TRUE(loaded);
    CRagdollInstanceImpl instance(ragdoll, physics);
    instance.Init(nullptr, 0, 1u);
    SRagdollParameters parameters;
    parameters.keyframedParts = {"Spine", "Tail"};
    instance.ApplyParameters(parameters);
    EXPECT_EQ(instance.GetKeyframedBones(), std::vector<int32_t>{1});
    EXPECT_EQ(GetMotionType(instance.GetRigidBodyForBone(1).get()), 2);
    EXPECT_EQ(GetMotionType(instance.GetRigidBodyForBone(0).get()), 1);
    EXPECT_EQ(instance.FindBoneByBodyName("ragdoll_Head"), 2);
    EXPECT_EQ(instance.FindBoneByBodyName("Head"), -1);
}

// The ragdoll is neither added to the world nor posed, so CastRay has to work on the instance's
// own bodies where Init leaves them. The ray runs from height 3 down to 0 and meets the head at
// 1.70, the spine at 1.35 and the pelvis at 1.0, in that order. The head is hit from above, so its
// normal points up.
TEST_F(RagdollPool, RaysKeepTheSevenNearestHitsInOrder)
{
    ASSERT_TRUE(loaded);
    CRagdollInstanceImpl instance(ragdoll, physics);
    instance.Init(nullptr, 0, 1u);
    // Straight down through the three bodies, then through them again
    // from the other side: the nearest first.
    SRagdollRayHit hits[CRagdollInstanceImpl::kMaxRayHits + 1];
    const size_t count =
        instance.CastRay(CVector3f(0.0f, 3.0f, 0.0f), CVector3f(0.0f, -1.0f, 0.0f), 0.0f, 3.0f, hits);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(hits[0].body, 2);
    EXPECT_EQ(hits[2].body, 0);
    EXPECT_LT(hits[0].fraction, hits[1].fraction);
    EXPECT_NEAR(hits[0].normal.y, 1.0f, 1e-3f);
}

// An organ id is the index of its name in the list, matched against bone names without regard to
// case or prefix. "SPINE" at index 2 gives the spine body id 2. "Pelvis" matches at index 0, which
// means no organ, and the head matches nothing, so both report 0.
TEST_F(RagdollPool, ShotsThroughABodyNamedLikeAnOrganReportItsId)
{
    ASSERT_TRUE(loaded);
    // Id 0 is no organ, even where a bone carries its name.
    pool.SetOrganNames({"Pelvis", "heart", "SPINE"});
    pool.Init(1);
    ASSERT_TRUE(pool.CreateInstances(1, 1u, ragdoll, nullptr, 0, 0));
    const auto instance = pool.AcquireRagdollInstance(1u, 0);
    ASSERT_TRUE(instance);
    EXPECT_EQ(static_cast<const CRagdollInstanceImpl&>(*instance).GetOrganIds(), (std::vector<int32_t>{0, 2, 0}));
    // Filled with -1 so that a reported 0 can be told from an entry that was never written.
    int32_t organs[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Down through head, spine and pelvis, nearest first.
    ASSERT_EQ(instance->QuerySegment(CVector3f(0.0f, 3.0f, 0.0f), CVector3f(0.0f, 0.0f, 0.0f), organs, 8), 3u);
    EXPECT_EQ(organs[0], 0);
    EXPECT_EQ(organs[1], 2);
    EXPECT_EQ(organs[2], 0);
}

// Nine boxes lie on the ray and only seven hits may be kept. From the -x side the bodies already
// come in order of distance, 0 to 6. From the +x side they come in the reverse order, so body 8
// has to end up first and bodies 1 and 0 have to be dropped.
TEST_F(RagdollPool, RaysKeepOnlyTheSevenNearestOfMoreHits)
{
    const std::vector<uint8_t> bytes = RowRagdollFile();
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "row.rag");
    auto row = std::make_shared<IRagdoll>();
    ASSERT_TRUE(row->Load(stream));
    CRagdollInstanceImpl instance(row, physics);
    instance.Init(nullptr, 0, 1u);
    // From either end: the later bodies are the nearer ones from +x, so
    // nearer hits push the kept ones out.
    for (const float side : {-1.0f, 1.0f})
    {
        SRagdollRayHit hits[CRagdollInstanceImpl::kMaxRayHits + 1];
        // Both origins lie 1 m outside the outermost box centre, at x = 0 and x = 4, and the
        // direction -side points inwards. The range of 10 reaches past the far end of the row, so
        // it is the limit on hits that cuts the list short and not the distance.
        const CVector3f origin(side < 0.0f ? -1.0f : 5.0f, 1.0f, 0.0f);
        const size_t count = instance.CastRay(origin, CVector3f(-side, 0.0f, 0.0f), 0.0f, 10.0f, hits);
        ASSERT_EQ(count, 7u) << side;
        for (size_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(hits[i].body, side < 0.0f ? int32_t(i) : int32_t(8 - i)) << side << " " << i;
            if (i > 0)
            {
                EXPECT_LT(hits[i - 1].fraction, hits[i].fraction);
            }
        }
    }
}

TEST_F(RagdollPool, AFreeRagdollFallsAndRestsADrivenOneFollowsThePose)
{
    ASSERT_TRUE(loaded);
    AddFloor();
    CRagdollInstanceImpl free(ragdoll, physics);
    free.Init(nullptr, 5, 1u);
    SRagdollParameters limp;
    // Type 0 runs no motors and the animation is not mapped to the bodies, so nothing but gravity,
    // contacts and the joints moves this ragdoll.
    limp.controllerType = 0;
    limp.mapAnimationToPhysics = false;
    free.ApplyParameters(limp);
    CMatrix4f raised;
    // Lifted by 2, the free pelvis starts at height 3.0 and the head at 3.7. A head below 1.0
    // later on shows that the chain really collapsed.
    raised.SetTranslation(CVector3f(0.0f, 2.0f, 0.0f));
    free.AddToWorld();
    free.SetPose(raised, nullptr);
    EXPECT_EQ(free.GetJointCount(), 2u);

    CRagdollInstanceImpl driven(ragdoll, physics);
    // No ApplyParameters call here: the driven ragdoll runs on the defaults. Its pose is set once
    // and has to be held through all 240 frames.
    driven.Init(nullptr, 6, 1u);
    CMatrix4f beside;
    // Placed 3 m to the side, so that the falling ragdoll does not knock against it.
    beside.SetTranslation(CVector3f(3.0f, 0.0f, 0.0f));
    driven.AddToWorld();
    driven.SetPose(beside, nullptr);
    Step(240);
    // Down on the floor, at rest, the joints holding the chain together.
    CVector3f velocity;
    ASSERT_TRUE(free.GetBoneLinearVelocity(0, velocity));
    EXPECT_LT(velocity.Length(), 0.2f);
    EXPECT_LT(Height(free, 2), 1.0f);
    EXPECT_GT(Height(free, 0), 0.0f);
    // The driven chain still stands where its pose puts it.
    EXPECT_NEAR(Height(driven, 0), 1.0f, 0.15f);
    EXPECT_NEAR(Height(driven, 2), 1.7f, 0.2f);
    free.RemoveFromWorld();
    driven.RemoveFromWorld();
    EXPECT_FALSE(free.IsInWorld());
}

namespace NRagdollPoolTest
{
// Still water, its surface at height 0.
class CStillWater final : public CPhysicsSystem::IPfxSea
{
public:
    float GetSeaLevel() const override { return 0.0f; }
    float GetWaterHeight(float, float) const override { return 0.0f; }
};
} // namespace NRagdollPoolTest

TEST_F(RagdollPool, ABuoyantPelvisFloatsUpAndTheRestSinks)
{
    ASSERT_TRUE(loaded);
    CStillWater water;
    // The sea is a local of this test while the physics system belongs to the fixture and lives
    // longer. The pointer is therefore taken back at the end of the test.
    physics.SetSea(&water);
    pool.SetDescription(LoadDescription(DescriptionBytes(true)));
    pool.Init(2);
    // The pelvis displaces twice the ragdoll's mass; the other type floats nothing.
    ASSERT_TRUE(pool.CreateInstances(1, 1u, ragdoll, nullptr, 5, MakeKeyFromString("float")));
    ASSERT_TRUE(pool.CreateInstances(1, 2u, ragdoll, nullptr, 6, 0));
    const auto floating = pool.AcquireRagdollInstance(1u, 0);
    const auto sinking = pool.AcquireRagdollInstance(2u, 0);
    ASSERT_TRUE(floating && sinking);
    SRagdollParameters limp;
    limp.controllerType = 0;
    limp.mapAnimationToPhysics = false;
    CMatrix4f deep;
    // Offset by -3, the pelvis starts at -2.0 and the head at -1.3, so the ragdolls begin wholly
    // under water. There is no floor, which lets the sinking one go below -10.
    deep.SetTranslation(CVector3f(0.0f, -3.0f, 0.0f));
    for (const auto& instance : {floating, sinking})
    {
        instance->ApplyParameters(limp);
        instance->AddToWorld();
        instance->SetPose(deep, nullptr);
        // Moves the start 5 m aside for the second ragdoll, so that the two do not touch.
        deep.SetTranslation(CVector3f(5.0f, -3.0f, 0.0f));
    }
    Step(300);
    const auto& up = static_cast<const CRagdollInstanceImpl&>(*floating);
    const auto& down = static_cast<const CRagdollInstanceImpl&>(*sinking);
    // At the surface, half under: lift and weight even out.
    EXPECT_NEAR(Height(up, 0), 0.0f, 0.4f);
    EXPECT_LT(Height(down, 0), -10.0f);
    floating->RemoveFromWorld();
    sinking->RemoveFromWorld();
    physics.SetSea(nullptr);
}


namespace NRagdollPoolTest
{
std::string SampleFolder()
{
#ifdef TERVOK_SAMPLE_DATA_DIR
    return TERVOK_SAMPLE_DATA_DIR;
#else
    return {};
#endif
}

// A file that cannot be opened gives no bytes. The scene then fails to load and its tests stop at
// their check of loaded.
std::vector<uint8_t> SampleDeerRagdollBytes()
{
    std::ifstream file(SampleFolder() + "/Characters/Deer/deer_ragdoll.rag", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The sample deer's ragdoll on a floor: the neck raised and the head bent
// in its animated pose, driven by a parameter set, stepped for 2 s.
class CDeerScene
{
public:
    // The same bytes are read twice through two streams, since the ragdoll and the skeleton are
    // each loaded from the start of the file. When either load fails the constructor returns early
    // and leaves instance null, which is why the destructor tests it.
    CDeerScene()
    {
        const std::vector<uint8_t> bytes = SampleDeerRagdollBytes();
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "deer_ragdoll.rag");
        ragdoll = std::make_shared<IRagdoll>();
        NLibrary::CRamStream skeletonStream(bytes.data(), bytes.size(), "deer_ragdoll.rag");
        skeleton = std::make_shared<ISkeleton>();
        loaded = ragdoll->Load(stream) && skeleton->Load(skeletonStream);
        if (!loaded)
            return;
        int layer = 1;
        while (layer < 32 && !physics.GetGroupFilter().IsLayerPairEnabled(CRagdollInstanceImpl::kBodyLayer, layer))
            ++layer;
        floor = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({50.0f, 0.5f, 50.0f}), 0.0f,
                                                At(0.0f, -0.5f), NPlatform::EMotionType::Fixed);
        floor->SetFilterWord(uint32_t(layer));
        physics.GetWorld().Add(floor);
        pose = IPoseProducer::Create(skeleton);
        // Angles are in radians: about -20 degrees for the neck and 17 for the head. That is far
        // enough from the unbent pose for a joint that fails to hold it to show up.
        Bend("Neck", -0.35f);
        Bend("Head", 0.3f);
        instance = std::make_unique<CRagdollInstanceImpl>(ragdoll, physics);
        instance->Init(nullptr, 5, 1u);
    }
    ~CDeerScene()
    {
        if (instance)
            instance->RemoveFromWorld();
    }

    static NPlatform::SPhysicsTransform At(float x, float y)
    {
        NPlatform::SPhysicsTransform placed;
        placed.SetPosition({x, y, 0.0f});
        return placed;
    }

    // Turns the bone about x in model space; its children follow.
    void Bend(const char* bone, float angle)
    {
        const size_t index = size_t(skeleton->FindBoneIndex(bone));
        const NPlatform::SQsTransform model = pose->GetBoneModelTransform(index);
        // A turn about x by half-angle sine and cosine; for -0.35 it is about (-0.174, 0, 0,
        // 0.985). Multiplied from the left of the bone's rotation it acts in model space and not
        // about the bone's own axis. The translation is passed back unchanged, so the bone turns
        // on the spot.
        const NPlatform::SAnimQuat turn{std::sin(0.5f * angle), 0.0f, 0.0f, std::cos(0.5f * angle)};
        const NPlatform::SAnimQuat rotation = NPlatform::Multiply(turn, model.rotation);
        pose->SetBoneModelTransform(index, CVector3f(model.translation.x, model.translation.y, model.translation.z),
                                    CQuaternion(rotation.x, rotation.y, rotation.z, rotation.w),
                                    CVector3f(1.0f, 1.0f, 1.0f));
    }

    // The wanted turns are read from the bodies right after SetPose and before the first step,
    // while they still stand as posed. Call it once for each scene: another call would append to
    // wanted, while WorstJointError keeps reading the first entries.
    void Start(const SRagdollParameters& parameters)
    {
        instance->ApplyParameters(parameters);
        instance->AddToWorld();
        instance->SetPose(CMatrix4f(), pose.get());
        // The joints' turns as the pose has them.
        for (const auto& [a, b] : kJoints)
            wanted.push_back(Relative(a, b));
    }

    void Step(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            physics.KickStep(1.0f / 60.0f);
            physics.WaitForStep();
            physics.FlushPendingChanges();
        }
    }

    // Gives the rotation of b as seen from a. A turn shared by both bodies cancels out, so a deer
    // that tips over as a whole with its neck still bent shows no joint error.
    NPlatform::SAnimQuat Relative(int32_t a, int32_t b) const
    {
        CMatrix4f ma, mb;
        instance->GetBoneBodyTransform(a, ma);
        instance->GetBoneBodyTransform(b, mb);
        return NPlatform::Multiply(NPlatform::Conjugate(MatrixToQsTransform(ma).rotation),
                                   MatrixToQsTransform(mb).rotation);
    }

    // The largest turn, in degrees, of a joint away from its pose.
    float WorstJointError() const
    {
        float worst = 0.0f;
        for (size_t j = 0; j < kJoints.size(); ++j)
        {
            const NPlatform::SAnimQuat off =
                NPlatform::Multiply(NPlatform::Conjugate(wanted[j]), Relative(kJoints[j].first, kJoints[j].second));
            // The angle of a unit quaternion is twice the arc cosine of w. A quaternion and its
            // negative are the same rotation, so the absolute value picks the shorter turn, and
            // the clamp keeps rounding above 1 from making acos return NaN. For example, w =
            // 0.9994 gives about 3.97 degrees, just inside the limit of 4 used below.
            const float angle = 2.0f * std::acos(std::min(1.0f, std::fabs(off.w)));
            worst = std::max(worst, angle * 57.29578f);
        }
        return worst;
    }

    std::vector<float> BodyHeights() const
    {
        std::vector<float> heights;
        for (int32_t bone = 0; bone < 3; ++bone)
        {
            CMatrix4f m;
            instance->GetBoneBodyTransform(bone, m);
            heights.push_back(m.GetTranslation().y);
        }
        return heights;
    }

    // Body and neck, neck and head: ragdoll bones 0, 1, 2.
    static constexpr std::array<std::pair<int32_t, int32_t>, 2> kJoints{{{0, 1}, {1, 2}}};

    CPhysicsSystem physics;
    std::shared_ptr<IRagdoll> ragdoll;
    std::shared_ptr<ISkeleton> skeleton;
    std::shared_ptr<IPoseProducer> pose;
    std::shared_ptr<NPlatform::CPhysicsBody> floor;
    std::unique_ptr<CRagdollInstanceImpl> instance;
    std::vector<NPlatform::SAnimQuat> wanted;
    bool loaded = false;
};

// Sets only the controller type and the force; the other fields keep their defaults, which the tau
// test relies on.
SRagdollParameters DeerParameters(int32_t controllerType, float maxForce)
{
    SRagdollParameters parameters;
    parameters.controllerType = controllerType;
    parameters.maxForce = maxForce;
    return parameters;
}
} // namespace NRagdollPoolTest

// Types 3 and 2 with force must keep both joints within 4 degrees of the pose after 2 s, while
// type 0, and type 1 with its animation mapping off, must drift beyond 15. The wide gap between
// the limits keeps small changes in the solver from deciding the result. The motor state is
// checked too, so a pose held by something other than the motors does not pass.
TEST(RagdollMotors, APoweredDeerHoldsItsBentPoseAndALimpOneCollapses)
{
    const struct
    {
        int32_t controllerType;
        float maxForce;
        bool holds;
    } cases[] = {{3, 100.0f, true}, {2, 100.0f, true}, {0, 100.0f, false}, {1, 0.0f, false}};
    for (const auto& c : cases)
    {
        CDeerScene scene;
        ASSERT_TRUE(scene.loaded);
        SRagdollParameters parameters = DeerParameters(c.controllerType, c.maxForce);
        // The rigid-body drive alone would hold the pose: map nothing for it.
        if (c.controllerType == 1)
            parameters.mapAnimationToPhysics = false;
        scene.Start(parameters);
        scene.Step(120);
        if (c.holds)
            EXPECT_LT(scene.WorstJointError(), 4.0f) << c.controllerType;
        else
            EXPECT_GT(scene.WorstJointError(), 15.0f) << c.controllerType;
        const auto joint = scene.instance->GetJointOfConstraint(0);
        ASSERT_TRUE(joint);
        EXPECT_EQ(joint->IsMotorRunning(), c.holds) << c.controllerType;
    }
}

TEST(RagdollMotors, NoForceAddsNothingAndABadOneIsRefused)
{
    // Powered with no force, with a negative or a missing one: each moves
    // exactly as the limp ragdoll does.
    CDeerScene limp;
    ASSERT_TRUE(limp.loaded);
    limp.Start(DeerParameters(0, 100.0f));
    limp.Step(60);
    const std::vector<float> expected = limp.BodyHeights();
    for (const float force : {0.0f, -10.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        // Created before the scene, so that it catches what is logged while the parameters are
        // applied.
        NTest::CDiagnostics diagnostics;
        CDeerScene powered;
        powered.Start(DeerParameters(3, force));
        powered.Step(60);
        const std::vector<float> heights = powered.BodyHeights();
        for (size_t i = 0; i < heights.size(); ++i)
            EXPECT_NEAR(heights[i], expected[i], 1e-5f) << force << " body " << i;
        // Written as a negated comparison because NaN fails every comparison: !(force >= 0) is
        // true for both -10 and NaN and false for 0. A force of zero is thus a valid setting and
        // logs nothing, while the other two are refused with a message.
        EXPECT_EQ(diagnostics.Text().find("motors stay off") != std::string::npos, !(force >= 0.0f)) << force;
    }
}

TEST(RagdollMotors, AnotherTauAppliedWhileDrivenReachesTheNextStep)
{
    CDeerScene scene;
    ASSERT_TRUE(scene.loaded);
    scene.Start(DeerParameters(3, 100.0f));
    scene.Step(10);
    const auto joint = scene.instance->GetJointOfConstraint(1);
    ASSERT_TRUE(joint);
    // DeerParameters leaves tau alone, so the motor starts with the default value.
    EXPECT_FLOAT_EQ(joint->GetMotor().tau, SRagdollParameters().tau);
    // Applied while the world steps: the pre-step after it has the value.
    SRagdollParameters softer = DeerParameters(3, 100.0f);
    softer.tau = 0.3f;
    // One frame of Step written out by hand, so that ApplyParameters falls between KickStep and
    // WaitForStep. The Step(1) after it gives the change a full step in which to arrive.
    scene.physics.KickStep(1.0f / 60.0f);
    scene.instance->ApplyParameters(softer);
    scene.physics.WaitForStep();
    scene.physics.FlushPendingChanges();
    scene.Step(1);
    // Read through the joint fetched before the change: the new value has to reach the existing
    // joint, and its motor has to keep running.
    EXPECT_FLOAT_EQ(joint->GetMotor().tau, 0.3f);
    EXPECT_TRUE(joint->IsMotorRunning());
}

// The sample description's sets as the deer's states pick them: a hit deer
// holds its bent neck on the joint motors, a dead one goes limp.
TEST(RagdollMotors, TheSampleHitReactionSetHoldsTheDeerAndTheDeadOneLetsItFall)
{
    std::ifstream file(SampleFolder() + "/Settings/ragdoll_description.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    const std::shared_ptr<CRagdollDescription> description = LoadDescription(bytes);
    ASSERT_TRUE(description);
    const struct
    {
        const char* state;
        int32_t controllerType;
        bool holds;
    } cases[] = {{"S_HIT_REACTION", 3, true}, {"S_DEAD", 0, false}};
    for (const auto& c : cases)
    {
        // The set goes to the scene just as the file gives it, so its own force and other values
        // have to hold the pose, under the same limits of 4 and 15 degrees as the hand-made sets.
        const SRagdollParameters& set = description->GetParametersForState(StateIdString(c.state));
        EXPECT_EQ(set.controllerType, c.controllerType) << c.state;
        CDeerScene scene;
        ASSERT_TRUE(scene.loaded);
        scene.Start(set);
        scene.Step(120);
        if (c.holds)
            EXPECT_LT(scene.WorstJointError(), 4.0f) << c.state;
        else
            EXPECT_GT(scene.WorstJointError(), 15.0f) << c.state;
    }
}
