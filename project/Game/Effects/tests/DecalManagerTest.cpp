/*
 * Runs the decal manager over made-up ground and targets and checks what it leaves in its records
 * and slots. The fixture puts the camera at a known place; tests add decals, step Update by fixed
 * times and read the state back. Some tests on object decals let the cut jobs finish and fill in
 * vertices by hand, while others start Conc to catch a job in flight and shut it down once
 * orphaned jobs have drained. The last test calls the skinned cutting task directly.
 */
#include "Base/Conc.h"
#include "Base/VertexPacking.h"
#include "Game/Effects/DecalManager.h"
#include "Game/Effects/GenerateDecalsTask.h"
#include "Graphics/RenderBlockDecalDeformable.h"
#include "Graphics/RenderBlockDecalSimple.h"
#include "Graphics/RenderBlockDecalSkinned.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockSkinnedGeneral.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace DecalManagerTests
{
// Ground of a given shape, remembering the span of x it was asked about.
class CTestTerrain final : public IDecalTerrain
{
public:
    // Tests replace this between decals; GetHeight and GetNormal both read it, so heights and
    // normals agree.
    std::function<float(float, float)> height = [](float, float) { return 250.0f; };
    mutable float lowestX = 1e9f;
    mutable float highestX = -1e9f;

    float GetHeight(const CVector3f& p) const override
    {
        lowestX = std::min(lowestX, p.x);
        highestX = std::max(highestX, p.x);
        return height(p.x, p.z);
    }
    // A central difference over 0.1 m, scaled by that width. On ground rising 0.5 m per metre in
    // x, dx is 0.05 and the vector is (-0.05, 0.1, 0) before it is normalized. It calls height
    // directly, so the side samples do not widen the recorded span.
    CVector3f GetNormal(const CVector3f& p) const override
    {
        const float e = 0.05f;
        const float dx = height(p.x + e, p.z) - height(p.x - e, p.z);
        const float dz = height(p.x, p.z + e) - height(p.x, p.z - e);
        return CVector3f(-dx, 2.0f * e, -dz).Normalized();
    }
};

// A decal manager over the test ground with the camera at (0, 251, 0).
class DecalManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
        CMatrix4f eye;
        eye.SetTranslation(CVector3f(0.0f, 251.0f, 0.0f));
        m_cameras.GetActiveCamera().world = eye;
        m_decals.SetTerrain(&m_terrain);
        m_decals.Init();
        m_decals.SetEnabled(true);
        m_description.size[0] = m_description.size[1] = 0.5f;
        m_description.size[2] = 1.0f;
        m_description.lifetime = 10.0f;
        // Without random rotation the box edges stay on fixed axes, which the position and texture
        // checks rely on.
        m_description.randomRotation = false;
        m_description.texture0 = "Decals/a.dds";
    }
    void TearDown() override
    {
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
    }

    SDecalRecord* Place(const CVector3f& at, int group = 0) { return Place(m_description, at, group); }
    // Flattens the ground at the decal's own height so that the cut has a surface inside the box.
    // This replaces a shape set earlier, so tests with their own ground call AddDecal directly.
    // The height is copied into the lambda, which outlives the call.
    SDecalRecord* Place(const SDecalDescription& description, const CVector3f& at, int group = 0)
    {
        m_terrain.height = [y = at.y](float, float) { return y; };
        return m_decals.AddDecal(description, at, {0, 1, 0}, {1, 0, 0}, group);
    }

    // The cameras and the terrain are declared before m_decals, which is given the terrain's
    // address, so they are destroyed after it.
    NGraphicsEngine::CCameraManager m_cameras;
    CTestTerrain m_terrain;
    CDecalManager m_decals;
    SDecalDescription m_description;
};

TEST_F(DecalManagerTest, PlacementChecksTheSwitchTheCameraDistanceAndTheFloor)
{
    struct SCase
    {
        CVector3f at;
        bool placed;
    };
    // The camera is at (0, 251, 0), so decals 127 and 90 m away pass while 129 and 128.5 m fail.
    // Those at heights 200 and 199 are only 51 and 52 m away, so that pair tests the floor and not
    // the distance.
    const SCase cases[] = {
        {{127.0f, 251.0f, 0.0f}, true},  {{129.0f, 251.0f, 0.0f}, false}, {{0.0f, 200.0f, 0.0f}, true},
        {{0.0f, 199.0f, 0.0f}, false},   {{0.0f, 251.0f, 90.0f}, true},   {{0.0f, 251.0f, -128.5f}, false},
    };
    for (const SCase& c : cases)
    {
        SDecalRecord* record = Place(c.at);
        EXPECT_EQ(record != nullptr, c.placed) << c.at.x << " " << c.at.y << " " << c.at.z;
        if (record)
        {
            EXPECT_EQ(record->kind, DECAL_WORLD);
            EXPECT_GT(record->vertices.size(), 0u);
        }
    }
    m_decals.SetEnabled(false);
    EXPECT_EQ(Place({0.0f, 251.0f, 0.0f}), nullptr);
}

TEST_F(DecalManagerTest, NothingCutFreesTheRecord)
{
    // Ground out of the box, a decal facing away from the ground, no extent.
    m_terrain.height = [](float, float) { return 240.0f; };
    EXPECT_EQ(m_decals.AddDecal(m_description, {0, 251, 0}, {0, 1, 0}, {1, 0, 0}, 0), nullptr);
    m_terrain.height = [](float, float) { return 251.0f; };
    EXPECT_EQ(m_decals.AddDecal(m_description, {0, 251, 0}, {0, -1, 0}, {1, 0, 0}, 0), nullptr);
    SDecalDescription flat = m_description;
    flat.size[0] = 0.0f;
    EXPECT_EQ(m_decals.AddDecal(flat, {0, 251, 0}, {0, 1, 0}, {1, 0, 0}, 0), nullptr);
    // Each refused decal must leave its record free, or failed placements would use up the pool.
    for (int i = 0; i < CDecalManager::kRecordCount; ++i)
        EXPECT_EQ(m_decals.GetRecord(i).kind, DECAL_FREE);
}

TEST_F(DecalManagerTest, TheGridStartsFourMetresBeforeTheTruncatedPosition)
{
    // -3.7 truncates to -3, so the samples start at -3 - 4 = -7 and end 8 m further on at 1.
    // Rounding down to -4 would start them at -8.
    ASSERT_NE(Place({-3.7f, 251.0f, 2.2f}), nullptr);
    EXPECT_FLOAT_EQ(m_terrain.lowestX, -7.0f);
    EXPECT_FLOAT_EQ(m_terrain.highestX, 1.0f);
}

TEST_F(DecalManagerTest, TheCutLiesInTheBoxMapsTheTextureAndStopsBelow256Vertices)
{
    // A 0.5 m decal on flat ground: two triangles a cell, all of it covered.
    SDecalRecord* small = Place({10.3f, 251.0f, 10.3f});
    ASSERT_NE(small, nullptr);
    // The range starts inside out so that the first vertex sets both ends. Ending at 0 and 1 means
    // the full width of the texture is on the ground.
    float u0 = 1.0f, u1 = 0.0f;
    for (const NGraphicsEngine::SStaticDecalVertex& v : small->vertices)
    {
        EXPECT_NEAR(v.position[0], 10.3f, 0.2501f);
        EXPECT_NEAR(v.position[2], 10.3f, 0.2501f);
        u0 = std::min(u0, v.u);
        u1 = std::max(u1, v.u);
    }
    EXPECT_NEAR(u0, 0.0f, 1e-4f);
    EXPECT_NEAR(u1, 1.0f, 1e-4f);
    EXPECT_EQ(small->vertices.size() % 3, 0u);

    // A large decal on rough ground would cut far more than a record holds.
    SDecalDescription large = m_description;
    large.size[0] = large.size[1] = 6.0f;
    large.size[2] = 20.0f;
    // Place has left flat ground behind, so the rough shape is set here and AddDecal is called
    // directly to keep it.
    m_terrain.height = [](float x, float z) { return 251.0f + 0.3f * std::sin(7.0f * x) * std::cos(5.0f * z); };
    SDecalRecord* big = m_decals.AddDecal(large, {0.5f, 251.0f, 0.5f}, {0, 1, 0}, {1, 0, 0}, 0);
    ASSERT_NE(big, nullptr);
    // More than 200 shows that the cut was filled close to the limit and not dropped for being too
    // large; 255 vertices are 85 whole triangles.
    EXPECT_GT(big->vertices.size(), 200u);
    EXPECT_LE(big->vertices.size(), 255u);
}

TEST_F(DecalManagerTest, AFullGroupReusesTheLeastLivedRecord)
{
    // This 1 s record shares group 0 with kGroupSplit - 1 records of 10 s, which fill the rest of
    // it. No Update runs, so the lifetimes stay as placed.
    SDecalDescription shortLived = m_description;
    shortLived.lifetime = 1.0f;
    SDecalRecord* first = Place(shortLived, {0, 251, 0});
    ASSERT_NE(first, nullptr);
    // Copied now because the record is overwritten in place: the pointer stays the same, and the
    // serial is what tells the new decal from the old.
    const int32_t firstSerial = first->serial;
    for (int i = 1; i < CDecalManager::kGroupSplit; ++i)
        ASSERT_NE(Place({0, 251, 0}), nullptr);
    SDecalRecord* reused = Place({0, 251, 0});
    EXPECT_EQ(reused, first);
    EXPECT_NE(reused->serial, firstSerial);
    SDecalRecord* other = Place(shortLived, {0, 251, 0}, 1);
    ASSERT_NE(other, nullptr);
    // Records of group 1 start at index kGroupSplit, so a full group 0 does not affect them.
    EXPECT_GE(other - &m_decals.GetRecord(0), CDecalManager::kGroupSplit);
}

TEST_F(DecalManagerTest, ADecalIsDrawnUntilItExpiresAndDisablingFreesAll)
{
    SDecalDescription description = m_description;
    // The updates take this down in exact steps: 0.25 leaves 1.25, before the fade; 0.75 leaves
    // 0.5, inside the last second; 0.5 leaves 0 and the record goes. The values have exact float
    // forms, so the expiry does not hang on rounding.
    description.lifetime = 1.5f;
    SDecalRecord* record = Place(description, {0, 251, 0}, 1);
    ASSERT_NE(record, nullptr);
    // Taken while the record is live. The reference stays on the slot after the record is freed,
    // so the drop to zero triangles can be seen.
    const CDecalManager::SSlot& slot = m_decals.GetSlot(DECAL_WORLD, record->slot);
    m_decals.Update(0.25f);
    EXPECT_EQ(slot.uploadedTriangles, record->vertices.size() / 3);
    // Not yet fading: the fade word is left as cut; the colour is the record's.
    EXPECT_EQ(slot.staging[0].zero, 0u);
    EXPECT_FLOAT_EQ(slot.staging[0].colour, PackUnitFloatsTo6Bit(1.0f, 1.0f, 1.0f, 1.0f));
    m_decals.Update(0.75f);
    EXPECT_NE(slot.staging[0].zero, 0u) << "the last second fades";
    m_decals.Update(0.5f);
    EXPECT_EQ(record->kind, DECAL_FREE);
    EXPECT_EQ(slot.uploadedTriangles, 0u);

    record = Place({0, 251, 0}, 1);
    ASSERT_NE(record, nullptr);
    m_decals.SetEnabled(false);
    EXPECT_EQ(record->kind, DECAL_FREE);
}

TEST_F(DecalManagerTest, ASixteenthTextureSetTakesTheSlotWithTheLowestKey)
{
    std::vector<SDecalDescription> sets(16, m_description);
    for (int i = 0; i < 16; ++i)
    {
        sets[size_t(i)].texture0 = "Decals/set" + std::to_string(i) + ".dds";
        // Set 7 lives 50 s and the others 100 to 115 s, which makes its slot the one to lose. It
        // is neither the first nor the last placed, so a choice by order alone would fail the
        // test.
        sets[size_t(i)].lifetime = i == 7 ? 50.0f : 100.0f + float(i);
    }
    std::vector<int> slots;
    for (const SDecalDescription& set : sets)
    {
        SDecalRecord* record = Place(set, {0, 251, 0});
        ASSERT_NE(record, nullptr);
        slots.push_back(record->slot);
    }
    EXPECT_EQ(slots[15], slots[7]);
    EXPECT_EQ(Place(sets[3], {0, 251, 0})->slot, slots[3]) << "a bound set keeps its slot";
}

TEST_F(DecalManagerTest, AFullSlotSkipsARecordForAFrame)
{
    SDecalRecord* a = Place({0, 251, 0});
    SDecalRecord* b = Place({0, 251, 0});
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->slot, b->slot);
    // The copies of one vertex matter only for their number. Both records together would be 772
    // vertices; the first update uploads 760 / 3 = 253 triangles, which is this record alone, and
    // skips the other.
    a->vertices.resize(760, a->vertices.front());
    // Runs out in the second update: 0.3 - 0.2 leaves 0.1, then nothing. The other record's 12
    // vertices then go up as 4 triangles.
    a->remainingLifetime = 0.3f;
    b->vertices.resize(12, b->vertices.front());
    const CDecalManager::SSlot& slot = m_decals.GetSlot(DECAL_WORLD, a->slot);
    m_decals.Update(0.2f);
    EXPECT_EQ(slot.uploadedTriangles, 760u / 3);
    m_decals.Update(0.2f);
    EXPECT_EQ(slot.uploadedTriangles, 4u) << "room again once the large one is gone";
}

// A target whose one decal block holds no vertices (no device): its jobs
// cut nothing. A bare one has no block marked for decals at all.
class CTestTarget final : public IDecalTarget
{
public:
    bool visible = true;
    bool bare = false;
    uint32_t GetDecalTargetFlags() const override { return visible ? kDecalTargetVisible : 0u; }
    CMatrix4f GetDecalTargetWorld() const override { return CMatrix4f(); }
    void CollectDecalBlocks(std::vector<NGraphicsEngine::CRenderBlock*>& out) const override
    {
        if (!bare)
            out.push_back(&block);
    }

    // Mutable because CollectDecalBlocks is const yet hands out a writable pointer.
    mutable NGraphicsEngine::CRenderBlockDecalSimple block;
};

TEST_F(DecalManagerTest, ObjectDecalsStartOneJobAFrameAndGoWithTheirTarget)
{
    auto target = std::make_shared<CTestTarget>();
    SDecalRecord* first = m_decals.AddDeformableDecal({0, 251, 0}, {0, 0, 1}, {1, 0, 0}, target, m_description);
    SDecalRecord* second =
        m_decals.AddSkinnedDecal(CMatrix4f(), {0, 251, 0}, false, {0, 251, 0}, {0, 1, 0}, {0, 0, 1}, target,
                                 m_description);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->kind, DECAL_DEFORMABLE);
    EXPECT_EQ(second->kind, DECAL_SKINNED);
    m_decals.Update(0.1f);
    // Both decals were added before this update, but it starts the job of the first only and the
    // second goes on waiting.
    EXPECT_EQ(first->waitFrames, 0);
    EXPECT_EQ(second->waitFrames, 2) << "one generation a frame";
    EXPECT_EQ(m_decals.AddDeformableDecal({129, 251, 0}, {0, 0, 1}, {1, 0, 0}, target, m_description), nullptr);
    EXPECT_EQ(m_decals.AddDeformableDecal({0, 251, 0}, {0, 0, 1}, {1, 0, 0}, nullptr, m_description), nullptr);

    // Drops the last lasting reference, as the records do not keep their target alive. The first
    // decal must be gone after one update and the second, still waiting for its cut, after two at
    // most.
    target.reset();
    m_decals.Update(0.1f);
    EXPECT_EQ(first->kind, DECAL_FREE);
    m_decals.Update(0.1f);
    EXPECT_EQ(second->kind, DECAL_FREE) << "a gone target frees its waiting decal";

    auto bare = std::make_shared<CTestTarget>();
    bare->bare = true;
    // Adding succeeds although no block takes decals; the first update finds that out and frees
    // the record.
    SDecalRecord* unmarked = m_decals.AddDeformableDecal({0, 251, 0}, {0, 0, 1}, {1, 0, 0}, bare, m_description);
    ASSERT_NE(unmarked, nullptr);
    m_decals.Update(0.1f);
    EXPECT_EQ(unmarked->kind, DECAL_FREE) << "nothing on the target takes decals";
}

// A skinned body: the block its decals draw with and where it stands.
class CSkinnedTarget final : public IDecalTarget
{
public:
    explicit CSkinnedTarget(float x) { data.world[0].SetTranslation(CVector3f(x, 251.0f, 0.0f)); }
    uint32_t GetDecalTargetFlags() const override { return kDecalTargetVisible; }
    CMatrix4f GetDecalTargetWorld() const override { return data.world[0]; }
    void CollectDecalBlocks(std::vector<NGraphicsEngine::CRenderBlock*>& out) const override
    {
        out.push_back(&block);
    }
    NGraphicsEngine::CRenderBlockSkinnedGeneral* GetDecalSkinnedBlock() const override { return &block; }
    const NGraphicsEngine::SRenderInstanceData* GetDecalRenderData() const override { return &data; }

    mutable NGraphicsEngine::CRenderBlockSkinnedGeneral block;
    NGraphicsEngine::SRenderInstanceData data;
};

TEST_F(DecalManagerTest, SkinnedDecalsDrawInTheirOwnTargetsSlotAndFrame)
{
    auto deer = std::make_shared<CSkinnedTarget>(1.0f);
    auto boar = std::make_shared<CSkinnedTarget>(-1.0f);
    const auto place = [&](const std::shared_ptr<CSkinnedTarget>& target) {
        return m_decals.AddSkinnedDecal(target->data.world[0], {0, 251, 0}, false, {0, 251, 0}, {0, 1, 0},
                                        {0, 0, 1}, target, m_description);
    };
    SDecalRecord* onDeer = place(deer);
    SDecalRecord* onBoar = place(boar);
    ASSERT_TRUE(onDeer && onBoar);
    EXPECT_NE(onDeer->slot, onBoar->slot) << "one texture set on two bodies takes two slots";
    // The cuts run (one a frame); then each stands for a finished cut of two triangles.
    for (int frame = 0; frame < 3; ++frame)
        m_decals.Update(0.1f);
    // The vertices are filled in only when no job is left, so that a cut's own result cannot
    // replace them. Six vertices make the two triangles expected below.
    ASSERT_EQ(onDeer->jobId, Conc::kInvalidJobId);
    ASSERT_EQ(onBoar->jobId, Conc::kInvalidJobId);
    onDeer->skinnedVertices.resize(6);
    onBoar->skinnedVertices.resize(6);
    m_decals.Update(0.1f);
    const CDecalManager::SSlot& deerSlot = m_decals.GetSlot(DECAL_SKINNED, onDeer->slot);
    ASSERT_NE(deerSlot.skinnedBlock, nullptr);
    EXPECT_EQ(deerSlot.skinnedBlock->sourceBlock, &deer->block);
    EXPECT_EQ(deerSlot.skinnedBlock->triangleCount, 2u);
    EXPECT_EQ(deerSlot.data->world[0].GetTranslation().x, 1.0f) << "drawn where its body stands";
    EXPECT_EQ(deerSlot.drawnTarget, deer) << "held until the draw is done";

    // The slot still holds a strong reference from the last draw. The next update has to drop it,
    // see that the target is gone and clear the slot, so that sourceBlock does not point into a
    // destroyed body.
    deer.reset();
    m_decals.Update(0.1f);
    EXPECT_EQ(onDeer->kind, DECAL_FREE);
    EXPECT_EQ(deerSlot.skinnedBlock->sourceBlock, nullptr);
    EXPECT_EQ(deerSlot.skinnedBlock->triangleCount, 0u);
    EXPECT_EQ(deerSlot.drawnTarget, nullptr);
    EXPECT_EQ(m_decals.GetSlot(DECAL_SKINNED, onBoar->slot).skinnedBlock->triangleCount, 2u);
}

TEST_F(DecalManagerTest, SwitchingDecalsOffWhileAJobRunsLeavesItsBufferToTheJob)
{
    Conc::Init();
    CDecalManager::RegisterJobTypes();
    auto target = std::make_shared<CTestTarget>();
    // How far a worker gets before the switch varies, so the round is repeated. Each round turns
    // decals on again because the one before left them off.
    for (int round = 0; round < 20; ++round)
    {
        m_decals.SetEnabled(true);
        SDecalRecord* record =
            m_decals.AddDeformableDecal({0, 251, 0}, {0, 0, 1}, {1, 0, 0}, target, m_description);
        ASSERT_NE(record, nullptr);
        m_decals.Update(0.1f);
        ASSERT_NE(record->jobId, Conc::kInvalidJobId) << "cut on a worker";
        m_decals.SetEnabled(false);
        // The record is free at once, whether or not its job has ended. A job still running keeps
        // its buffer and is counted by GetOrphanedJobCount.
        EXPECT_EQ(record->kind, DECAL_FREE);
        EXPECT_EQ(record->job, nullptr);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Decals are off at this point, so Update has to collect finished jobs even then. The deadline
    // turns a job that does not end into a failed check instead of an endless loop.
    while (m_decals.GetOrphanedJobCount() != 0 && std::chrono::steady_clock::now() < deadline)
    {
        m_decals.Update(0.1f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(m_decals.GetOrphanedJobCount(), 0u);
    Conc::Shutdown();
}

// A job type that holds a worker until released: with every worker held,
// a decal job queued behind them stays in flight.
std::atomic<bool> g_holdWorkers{false};
uintptr_t HoldWorker(uintptr_t)
{
    while (g_holdWorkers.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

TEST_F(DecalManagerTest, ARecordThirtyOneFramesInFlightIsResetWithTheWarning)
{
    NTest::CDiagnostics diagnostics;
    Conc::Init();
    CDecalManager::RegisterJobTypes();
    if (!Conc::FindJobType(Conc::MakeJobTypeKey("DecalTestHoldWorker")))
    {
        ASSERT_TRUE(Conc::RegisterJobType("DecalTestHoldWorker", &HoldWorker));
    }
    // Raised before the jobs start, or they would return at once and leave the workers free for
    // the decal job.
    g_holdWorkers = true;
    std::vector<uint32_t> holds;
    // One holding job per worker, so that none is left over.
    for (uint32_t i = 0; i < Conc::GetWorkerCount(); ++i)
        holds.push_back(Conc::StartJob(Conc::QUEUE_WORKERS, Conc::MakeJobTypeKey("DecalTestHoldWorker")));
    auto target = std::make_shared<CTestTarget>();
    SDecalRecord* record = m_decals.AddDeformableDecal({0, 251, 0}, {0, 0, 1}, {1, 0, 0}, target, m_description);
    ASSERT_NE(record, nullptr);
    m_decals.Update(0.01f);
    ASSERT_NE(record->jobId, Conc::kInvalidJobId) << "queued behind the held workers";
    // The update above queued the job, these 30 leave it in flight, and the one after them is the
    // 31st. All of them together take 0.32 s of a 10 s lifetime, so expiry cannot be what frees
    // the record.
    for (int frame = 1; frame <= 30; ++frame)
        m_decals.Update(0.01f);
    EXPECT_EQ(record->kind, DECAL_DEFORMABLE) << "30 frames in flight are allowed";
    EXPECT_EQ(diagnostics.CountContaining("in flight"), 0u);
    m_decals.Update(0.01f);
    EXPECT_EQ(record->kind, DECAL_FREE);
    EXPECT_EQ(record->jobId, Conc::kInvalidJobId);
    EXPECT_EQ(diagnostics.CountContaining("project\\Game\\Effects\\DecalManager(599): WARNING: m_Async decal "
                                          "has been in flight for 31 frames; resetting...\n"),
              1u);
    EXPECT_EQ(m_decals.GetOrphanedJobCount(), 1u) << "the job keeps its buffer until it ends";

    // The flag has to drop before the waits, as the holding jobs end only then. With the workers
    // free the orphaned decal job can run, and Update can let go of its buffer.
    g_holdWorkers = false;
    for (uint32_t id : holds)
        Conc::WaitForJob(id, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_decals.GetOrphanedJobCount() != 0 && std::chrono::steady_clock::now() < deadline)
    {
        m_decals.Update(0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(m_decals.GetOrphanedJobCount(), 0u);
    Conc::Shutdown();
}

// A deformable decal on a target: its slot follows the target's world and
// weights and writes 56-byte vertices; a target without a table draws none.
class CDeformableTarget final : public IDecalTarget
{
public:
    CDeformableTarget() { data.world[0].SetTranslation(CVector3f(2.0f, 251.0f, 0.0f)); }
    uint32_t GetDecalTargetFlags() const override { return kDecalTargetVisible; }
    CMatrix4f GetDecalTargetWorld() const override { return data.world[0]; }
    void CollectDecalBlocks(std::vector<NGraphicsEngine::CRenderBlock*>& out) const override
    {
        out.push_back(&block);
    }
    const NGraphicsEngine::SRenderInstanceData* GetDecalRenderData() const override { return &data; }
    const NGraphicsEngine::CDeformTable* GetDecalDeformTable() const override { return withTable ? &table : nullptr; }

    bool withTable = true;
    mutable NGraphicsEngine::CRenderBlockDecalSimple block;
    NGraphicsEngine::SRenderInstanceData data;
    NGraphicsEngine::CDeformTable table;
};

TEST_F(DecalManagerTest, DeformableDecalsFollowTheirTargetAndNeedItsTable)
{
    NTest::CDiagnostics diagnostics;
    auto crate = std::make_shared<CDeformableTarget>();
    SDecalRecord* record = m_decals.AddDeformableDecal({2, 251, 0}, {0, 0, 1}, {1, 0, 0}, crate, m_description);
    ASSERT_NE(record, nullptr);
    for (int frame = 0; frame < 2; ++frame)
        m_decals.Update(0.1f);
    ASSERT_EQ(record->jobId, Conc::kInvalidJobId);
    // Stands for a finished cut of one triangle.
    record->vertices.resize(3);
    // Marks the middle vertex with values that floats hold exactly, so the checks on
    // deformableStaging[1] can ask for equality and also show that the vertex order is kept.
    record->vertices[1].position[0] = 0.25f;
    record->vertices[1].u = 0.75f;
    m_decals.Update(0.1f);
    const CDecalManager::SSlot& slot = m_decals.GetSlot(DECAL_DEFORMABLE, record->slot);
    ASSERT_NE(slot.deformableBlock, nullptr);
    EXPECT_EQ(slot.deformableBlock->deformTable, &crate->table);
    EXPECT_EQ(slot.deformableBlock->triangleCount, 1u);
    EXPECT_EQ(slot.data->world[0].GetTranslation().x, 2.0f) << "drawn where its target stands";
    EXPECT_EQ(slot.drawnTarget, crate);
    const NGraphicsEngine::SDeformableDecalVertex& vertex = slot.deformableStaging[1];
    EXPECT_EQ(vertex.position[0], 0.25f);
    EXPECT_EQ(vertex.position[3], 1.0f);
    EXPECT_EQ(vertex.u, 0.75f);
    EXPECT_EQ(vertex.dent[0], 0.0f);

    // Two updates run without the table and one warning is expected in all, so the second must
    // stay silent.
    crate->withTable = false;
    m_decals.Update(0.1f);
    m_decals.Update(0.1f);
    EXPECT_EQ(slot.deformableBlock->triangleCount, 0u);
    EXPECT_EQ(slot.drawnTarget, nullptr);
    EXPECT_EQ(diagnostics.CountContaining("has no deformation table"), 1u) << "said once";
}

// 44 small triangles around the origin, facing +z, as a skinned block holds
// them: 20-byte positions with weights and bones, packed byte normals.
SDecalTriangleGroup FanOfTriangles(int count)
{
    // Three floats take bytes 0 to 11, the weights 12 to 15 and the bones 16 to 19, which gives
    // the stride of 20.
    SDecalTriangleGroup group;
    group.positionStride = 20;
    group.weightsOffset = 12;
    group.bonesOffset = 16;
    group.normalStride = 4;
    for (int i = 0; i < count * 3; ++i)
    {
        // Each triangle has its first corner at the origin and the others 0.2 away. In the first
        // one, corners 1 and 2 lie at angles 0.37 and 0.74 + 0.5 = 1.24, so it has area and winds
        // counter-clockwise seen from +z.
        const float angle = float(i) * 0.37f;
        const float radius = (i % 3 == 0) ? 0.0f : 0.2f;
        const float p[3] = {radius * std::cos(angle + (i % 3 == 2 ? 0.5f : 0.0f)),
                            radius * std::sin(angle + (i % 3 == 2 ? 0.5f : 0.0f)), 0.0f};
        uint8_t bytes[20] = {};
        std::memcpy(bytes, p, 12);
        bytes[12] = 255;
        group.positions.insert(group.positions.end(), bytes, bytes + 20);
        const uint8_t normal[4] = {128, 128, 255, 0};
        group.normals.insert(group.normals.end(), normal, normal + 4);
        // No corner is shared, so a group of n triangles has 3n vertices and the counts in the
        // test can be worked out by hand.
        group.indices.push_back(uint16_t(i));
    }
    group.vertexCount = uint32_t(count * 3);
    return group;
}

TEST(GenerateDecalsTask, SkinnedCutsBeyondTheReservedRoomKeepNothingAndWarn)
{
    NTest::CDiagnostics diagnostics;
    SDecalJob job;
    job.box.axisA = CVector3f(0.0f, 0.0f, 1.0f);
    job.box.axisB = CVector3f(1.0f, 0.0f, 0.0f);
    job.groups.push_back(FanOfTriangles(44));
    job.capacity = 120;
    // 44 triangles give 132 vertices, 12 over the capacity. The result is all or nothing: no part
    // of the cut is kept.
    EXPECT_EQ(RunGenerateSkinnedDecals(job), 0u);
    EXPECT_TRUE(job.skinnedVertices.empty());
    const std::vector<std::string> lines = diagnostics.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "project\\Game\\Effects\\GenerateSkinnedDecalsTask(123): WARNING: Unable to fit 132 "
                        "vertices into vector with capacity = 120\n");

    // 40 triangles give exactly 120 vertices, so a cut that just fills the capacity still passes.
    // The same job is run again, after the first run has left its output empty.
    job.groups[0] = FanOfTriangles(40);
    EXPECT_EQ(RunGenerateSkinnedDecals(job), 120u);
    EXPECT_EQ(job.skinnedVertices.size(), 120u);
}
} // namespace DecalManagerTests
