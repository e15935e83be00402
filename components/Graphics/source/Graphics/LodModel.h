/*
 * Lets callers fetch render blocks by LOD number, which counts filled slots, or by slot number.
 * Both ways ask the policy's Get whether a slot has a mesh, so under the weak policy a slot can
 * turn empty between two calls. SetLod refreshes the LOD count, while the bounds wait for
 * UpdateBounds.
 */
#pragma once
// Up to five mesh models, one per level of detail, drawn as one model. The
// shared policy keeps its steps alive; the weak one keeps them only while
// something else does.
#include "Graphics/Model.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <memory>

namespace NModelSystem
{
class CSharedLodModelPolicy
{
public:
    // Neither policy checks the slot number; TLodModel keeps it within 0 to 4 before calling.
    void Set(int slot, const std::shared_ptr<CMeshModel>& model) { m_steps[size_t(slot)] = model; }
    CMeshModel* Get(int slot) const { return m_steps[size_t(slot)].get(); }

private:
    std::array<std::shared_ptr<CMeshModel>, 5> m_steps;
};

class CWeakLodModelPolicy
{
public:
    void Set(int slot, const std::shared_ptr<CMeshModel>& model)
    {
        m_steps[size_t(slot)] = model;
        m_direct[size_t(slot)] = model.get();
    }
    // The stored pointer, once the weak reference says the model lives.
    CMeshModel* Get(int slot) const
    {
        // The result holds no reference, so another owner must keep the model alive while the
        // caller uses it.
        return m_steps[size_t(slot)].expired() ? nullptr : m_direct[size_t(slot)];
    }

private:
    std::array<std::weak_ptr<CMeshModel>, 5> m_steps;
    std::array<CMeshModel*, 5> m_direct = {};
};

template <class TPolicy> class TLodModel : public CModel
{
public:
    static constexpr int kSlotCount = 5;

    TLodModel() { kind = kModelLod; }

    // Only mesh models are taken.
    void SetLod(int index, const std::shared_ptr<CModel>& model) override
    {
        // A null model is ignored too, so a slot cannot be emptied this way. The kind test is what
        // makes the static cast below valid.
        if (index < 0 || index >= kSlotCount || !model || model->kind != kModelMesh)
            return;
        m_policy.Set(index, std::static_pointer_cast<CMeshModel>(model));
        // Counts afresh because the new model may replace one already counted, and weak slots may
        // have expired since the last call.
        m_lodCount = 0;
        for (int slot = 0; slot < kSlotCount; ++slot)
            m_lodCount += m_policy.Get(slot) ? 1 : 0;
    }
    int GetLodCount() const override { return m_lodCount; }
    // LOD n is the n-th present slot.
    int GetRenderBlocks(int lod, NGraphicsEngine::IRenderBlock* const*& out) const override
    {
        for (int slot = 0, present = 0; slot < kSlotCount; ++slot)
        {
            if (!m_policy.Get(slot))
                continue;
            // With slots 0, 2 and 4 filled, LOD 1 is slot 2. A number past the last filled slot
            // returns 0 and leaves out unchanged.
            if (present++ == lod)
                return GetRenderBlocksInSlot(slot, out);
        }
        return 0;
    }
    int GetRenderBlocksInSlot(int slot, NGraphicsEngine::IRenderBlock* const*& out) const override
    {
        const CMeshModel* model = slot >= 0 && slot < kSlotCount ? m_policy.Get(slot) : nullptr;
        out = nullptr;
        return model ? model->GetRenderBlocks(0, out) : 0;
    }
    int GetRenderBlockCountInSlot(int slot) const override
    {
        const CMeshModel* model = slot >= 0 && slot < kSlotCount ? m_policy.Get(slot) : nullptr;
        return model ? int(model->blocks.size()) : 0;
    }
    void UpdateBounds() override
    {
        // Without meshes the bounds collapse to the origin instead of keeping the inverted start
        // values used below.
        if (GetLodCount() == 0)
        {
            for (int axis = 0; axis < 3; ++axis)
                boundsMin[axis] = boundsMax[axis] = 0.0f;
            ComputeRadius();
            return;
        }
        for (int axis = 0; axis < 3; ++axis)
        {
            // Starts inverted so that the first mesh replaces both ends; the result is the box
            // around the meshes present.
            boundsMin[axis] = FLT_MAX;
            boundsMax[axis] = -FLT_MAX;
        }
        for (int slot = 0; slot < kSlotCount; ++slot)
            if (const CMeshModel* model = m_policy.Get(slot))
                for (int axis = 0; axis < 3; ++axis)
                {
                    boundsMin[axis] = std::min(boundsMin[axis], model->boundsMin[axis]);
                    boundsMax[axis] = std::max(boundsMax[axis], model->boundsMax[axis]);
                }
        ComputeRadius();
    }
    const std::string& GetName(int slot) const override
    {
        const CMeshModel* model = slot >= 0 && slot < kSlotCount ? m_policy.Get(slot) : nullptr;
        // An empty or out-of-range slot falls back to the base class's name.
        return model ? model->GetName(0) : CModel::GetName(slot);
    }

private:
    TPolicy m_policy;
    int m_lodCount = 0;
};
} // namespace NModelSystem
