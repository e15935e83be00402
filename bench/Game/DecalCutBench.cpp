// One world decal cut out of the terrain (a 65 x 65 grid of heights, the
// facing test and the clipping of the triangles under the decal) against a
// plain loop asking the same terrain for the height at the same 4,225 points.
// The ratio is the whole cut over the height loop alone. Beside it, one
// frame of a full deformable slot against a full skinned one: their batching
// and upload should cost alike.
#include "bench/BenchRatio.h"

#include "Game/Effects/DecalManager.h"
#include "Game/Effects/DecalTerrainCut.h"
#include "Graphics/DecalUtils.h"
#include "Graphics/RenderBlockSkinnedGeneral.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// Rolling ground, cheap enough that the cut's own work shows.
class CBenchTerrain final : public IDecalTerrain
{
public:
    float GetHeight(const CVector3f& p) const override
    {
        return 250.0f + 0.4f * std::sin(0.7f * p.x) * std::cos(0.5f * p.z);
    }
    CVector3f GetNormal(const CVector3f& p) const override
    {
        const float dx = 0.28f * std::cos(0.7f * p.x) * std::cos(0.5f * p.z);
        const float dz = -0.2f * std::sin(0.7f * p.x) * std::sin(0.5f * p.z);
        return CVector3f(-dx, 1.0f, -dz).Normalized();
    }
};

void BM_WorldDecalCut(benchmark::State& state)
{
    CDecalTerrainTables tables;
    tables.BuildFromTerrainMesh();
    const CBenchTerrain terrain;
    SDecalDescription description;
    description.size[0] = description.size[1] = 0.3f;
    description.size[2] = 1.0f;
    SDecalRecord record;
    record.description = &description;
    record.facing = CVector3f(0.0f, 1.0f, 0.0f);
    record.tangent = CVector3f(1.0f, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i)
        record.size[i] = description.size[i];
    record.position = CVector3f(12.3f, 250.0f, -4.6f);
    for (auto _ : state)
    {
        record.vertices.clear();
        benchmark::DoNotOptimize(CutWorldDecal(record, tables, terrain));
    }
}
BENCHMARK(BM_WorldDecalCut)->Unit(benchmark::kMicrosecond);

void BM_PlainHeightLoop(benchmark::State& state)
{
    const CBenchTerrain terrain;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int z = 0; z < 65; ++z)
            for (int x = 0; x < 65; ++x)
                sum += terrain.GetHeight(CVector3f(8.0f + float(x) * 0.125f, 0.0f, -9.0f + float(z) * 0.125f));
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainHeightLoop)->Unit(benchmark::kMicrosecond);

// A render device for the slots' vertex buffers, so their upload is a real
// lock and copy.
struct SSlotBenchDevice
{
    SSlotBenchDevice()
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        NPlatform::SPresentParameters parameters;
        parameters.backBufferWidth = 16;
        parameters.backBufferHeight = 16;
        device = NPlatform::CRenderDevice::Create(parameters, nullptr);
        record.device = device.get();
        NGraphicsEngine::SetDeviceRecords(&record, &context);
    }
    ~SSlotBenchDevice() { NGraphicsEngine::SetDeviceRecords(nullptr, nullptr); }

    std::unique_ptr<NPlatform::CRenderDevice> device;
    NGraphicsEngine::SRenderDevice record;
    NGraphicsEngine::SDeviceContext context;
};

// A target whose one decal block holds nothing to cut: the bench writes the
// record's vertices itself. Deformable targets give a table, skinned ones
// their block.
class CSlotBenchTarget final : public IDecalTarget
{
public:
    explicit CSlotBenchTarget(bool skinned) : m_skinned(skinned) {}
    uint32_t GetDecalTargetFlags() const override { return kDecalTargetVisible; }
    CMatrix4f GetDecalTargetWorld() const override { return CMatrix4f(); }
    void CollectDecalBlocks(std::vector<NGraphicsEngine::CRenderBlock*>& out) const override
    {
        out.push_back(&m_block);
    }
    NGraphicsEngine::CRenderBlockSkinnedGeneral* GetDecalSkinnedBlock() const override
    {
        return m_skinned ? &m_block : nullptr;
    }
    const NGraphicsEngine::SRenderInstanceData* GetDecalRenderData() const override { return &m_data; }
    const NGraphicsEngine::CDeformTable* GetDecalDeformTable() const override { return m_skinned ? nullptr : &m_table; }

private:
    bool m_skinned;
    mutable NGraphicsEngine::CRenderBlockSkinnedGeneral m_block;
    NGraphicsEngine::SRenderInstanceData m_data;
    NGraphicsEngine::CDeformTable m_table;
};

// One frame of a slot full of object decals (768 vertices): the records'
// vertices batched into the slot's staging and uploaded to its buffer.
void SlotUpload(benchmark::State& state, bool skinned)
{
    static SSlotBenchDevice device;
    if (!device.device)
        return state.SkipWithError("no render device");
    CDecalManager decals;
    decals.Init();
    decals.SetEnabled(true);
    SDecalDescription description;
    description.size[0] = description.size[1] = 0.3f;
    description.size[2] = 1.0f;
    description.lifetime = 1e6f;
    description.texture0 = "Decals/bench.dds";
    auto target = std::make_shared<CSlotBenchTarget>(skinned);
    std::vector<SDecalRecord*> records;
    for (int i = 0; i < 4; ++i)
    {
        SDecalRecord* record =
            skinned ? decals.AddSkinnedDecal(CMatrix4f(), {}, false, {}, {0, 1, 0}, {0, 0, 1}, target, description)
                    : decals.AddDeformableDecal({}, {0, 0, 1}, {1, 0, 0}, target, description);
        if (!record)
            return state.SkipWithError("no record");
        records.push_back(record);
    }
    // The cuts (inline, nothing to cut), one a frame.
    for (int frame = 0; frame < 12; ++frame)
        decals.Update(0.0f);
    for (SDecalRecord* record : records)
    {
        if (record->kind == DECAL_FREE)
            return state.SkipWithError("a record was freed");
        if (skinned)
            record->skinnedVertices.resize(CDecalManager::kSlotVertices / 4);
        else
            record->vertices.resize(CDecalManager::kSlotVertices / 4);
    }
    for (auto _ : state)
        decals.Update(0.0f);
    const CDecalManager::SSlot& slot = decals.GetSlot(skinned ? DECAL_SKINNED : DECAL_DEFORMABLE, records[0]->slot);
    if (slot.uploadedTriangles != CDecalManager::kSlotVertices / 3)
        state.SkipWithError("the slot did not take every vertex");
}

void BM_DeformableSlotUpload(benchmark::State& state) { SlotUpload(state, false); }
BENCHMARK(BM_DeformableSlotUpload)->Unit(benchmark::kMicrosecond);

void BM_SkinnedSlotUpload(benchmark::State& state) { SlotUpload(state, true); }
BENCHMARK(BM_SkinnedSlotUpload)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_WorldDecalCut", "BM_PlainHeightLoop"}, {"BM_DeformableSlotUpload", "BM_SkinnedSlotUpload"}});
}
