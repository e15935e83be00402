#pragma once
#include "Base/Vector.h"
#include "Game/Animation/PoseProducer.h"

#include <array>
#include <cstdint>

namespace NGraphicsEngine
{
struct SBoneMatrix;
}

namespace NCharacterSystem
{
// A crowd of animated instances sampled straight into their palettes, one
// job per frame for the whole group. Main thread.
class CAnimationSamplingGroup
{
public:
    static constexpr size_t kSlotCount = 30;
    static constexpr size_t kRenderElementCount = 4;

    // One animated instance: what its sample task needs, the time in its
    // animation, and the two outputs written in alternate frames. Empty
    // while `sample.animation` is null.
    struct SSlot
    {
        NAnimationSystem::SCrowdSampleTask sample;
        NGraphicsEngine::SBoneMatrix* outputs[2] = {nullptr, nullptr};
    };

    // Where the group's instances are drawn as billboards.
    struct SRenderElement
    {
        CVector4f colour{1.0f, 1.0f, 1.0f, 1.0f};
    };

    // The first group registers the sampling job type.
    CAnimationSamplingGroup();
    // Waits for a running job.
    ~CAnimationSamplingGroup();
    CAnimationSamplingGroup(const CAnimationSamplingGroup&) = delete;
    CAnimationSamplingGroup& operator=(const CAnimationSamplingGroup&) = delete;

    // For the running job, if any.
    void Wait();
    // Every occupied slot's time by dt, wrapped into its animation; sampled
    // here when there is no job type to do it.
    void Advance(float dt);
    // One job sampling every occupied slot into the output of the frame's
    // parity.
    void Kick(uint32_t frameCounter);

    float GetAdvanceMs() const { return m_advanceMs; }
    float GetKickMs() const { return m_kickMs; }
    float GetWaitMs() const { return m_waitMs; }
    const std::array<SRenderElement, kRenderElementCount>& GetRenderElements() const { return m_elements; }
    bool IsJobRunning() const { return m_job != kNoJob; }

    // Zero until the first group registered it.
    static uint32_t GetSampleJobTypeKey();

private:
    static constexpr uint32_t kNoJob = 0xffffffffu;

    std::array<SSlot, kSlotCount> m_slots;
    std::array<SRenderElement, kRenderElementCount> m_elements;
    std::array<NAnimationSystem::SCrowdSampleTask, kSlotCount> m_tasks;
    uint32_t m_job = kNoJob;
    float m_advanceMs = 0.0f;
    float m_kickMs = 0.0f;
    float m_waitMs = 0.0f;
};
} // namespace NCharacterSystem
