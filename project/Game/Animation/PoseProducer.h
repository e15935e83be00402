#pragma once
#include "Game/Animation/PoseModifier.h"
#include "platform/Animation/AnimMath.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CMatrix4f;
class CQuaternion;
class CVector3f;
namespace NGraphicsEngine
{
struct SBoneMatrix;
class CSkinningPaletteData;
} // namespace NGraphicsEngine
namespace NPlatform
{
class CAnimatedSkeleton;
class CAnimControl;
class CAnimPose;
struct SAnimClip;
} // namespace NPlatform

namespace NAnimationSystem
{
class IAnimationInstance;
class IPoseProducer;
class ISkeleton;

class IBlendTreeNode
{
public:
    virtual ~IBlendTreeNode() = default;
};

// What a layer reaches through one of its nodes.
struct SSamplerEntry
{
    NPlatform::CAnimControl* control = nullptr;
    std::shared_ptr<const ISkeleton> skeleton;
    bool remove = false; // set by the driver when the track fades out for good
    std::shared_ptr<IAnimationInstance> track;
};

// The leaf of a layer for one playing track.
class ISampler : public IBlendTreeNode
{
public:
    ISampler(std::shared_ptr<const ISkeleton> skeleton, std::shared_ptr<IAnimationInstance> track);
    ~ISampler() override;
    ISampler(const ISampler&) = delete;
    ISampler& operator=(const ISampler&) = delete;

    SSamplerEntry& GetEntry() { return *m_entry; }
    const SSamplerEntry& GetEntry() const { return *m_entry; }

private:
    std::unique_ptr<SSamplerEntry> m_entry;
};

// One animation layer: its nodes and the blend of their controls.
class IBlender
{
public:
    struct SRecord;

    static std::shared_ptr<IBlender> Create(const std::shared_ptr<const ISkeleton>& skeleton);
    ~IBlender();
    IBlender(const IBlender&) = delete;
    IBlender& operator=(const IBlender&) = delete;

    // Appends the node and its control, in the same order.
    void AddSampler(const std::shared_ptr<ISampler>& sampler);
    const std::vector<std::shared_ptr<ISampler>>& GetSamplers() const;
    NPlatform::CAnimatedSkeleton& GetAnimatedSkeleton();

    // Advances the controls, drops the ones eased out and marked for removal,
    // and blends the rest over `below` into out (local space, one per bone).
    void Sample(float deltaTime, std::span<NPlatform::SQsTransform> out,
                std::span<const NPlatform::SQsTransform> below);
    // The controls' weighted root motion over the step; returns the total
    // weight that contributed.
    float BlendReferenceFrameMotion(float deltaTime, CVector3f& translation, CQuaternion& rotation) const;

private:
    IBlender();
    std::unique_ptr<SRecord> m_record;
};

// Ten floats: offset x y z, four not read, scale x y z.
struct SBoneScaleRecord
{
    float values[10] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
};

// The pose of one character's skeleton, rebuilt every frame from its layers,
// with per-bone scaling and the skinning palettes made from it.
class IPoseProducer
{
public:
    static std::shared_ptr<IPoseProducer> Create(const std::shared_ptr<const ISkeleton>& skeleton);
    explicit IPoseProducer(const std::shared_ptr<const ISkeleton>& skeleton);
    ~IPoseProducer();
    IPoseProducer(const IPoseProducer&) = delete;
    IPoseProducer& operator=(const IPoseProducer&) = delete;

    // The layers, sampled in order, each over the result of the one before.
    void AddLayer(const std::shared_ptr<IBlender>& layer);
    void RemoveLayer(const std::shared_ptr<IBlender>& layer);
    bool HasLayer(const std::shared_ptr<IBlender>& layer) const;

    void UpdatePose(float deltaTime);
    void ApplyBoneScalingToReferencePose();
    // The scaled reference pose in model space, one per bone, leaving the
    // current pose alone.
    void GetScaledReferenceModelPose(std::vector<NPlatform::SQsTransform>& out) const;

    void SetBoneScale(uint32_t boneNameHash, const SBoneScaleRecord& record);
    void SetAllBoneScales(const SBoneScaleRecord& record);
    void ResetBoneScales();
    bool IsScaled() const { return m_scaled; }
    const std::vector<NPlatform::SQsTransform>& GetBoneScales() const { return m_boneScales; }

    NPlatform::SQsTransform GetBoneModelTransform(size_t bone);
    // The bone's children follow it.
    void SetBoneModelTransform(size_t bone, const CVector3f& translation, const CQuaternion& rotation,
                               const CVector3f& scale);

    // Requests read the pose's buffers when the jobs run: keep the pose
    // unchanged until FinishSkinningPaletteJobs.
    void QueueSkinningPalette(NGraphicsEngine::SBoneMatrix* output);
    void QueueScaledSkinningPalette(NGraphicsEngine::SBoneMatrix* output);

    void AddPoseModifier(const std::shared_ptr<IPoseModifier>& modifier);
    std::shared_ptr<IPoseModifier> FindPoseModifier(uint32_t id) const;
    void ApplyPoseModifiers();
    void ResetPoseModifiers();

    const std::vector<int32_t>& GetBoneOrder() const { return m_boneOrder; }
    const std::vector<CMatrix4f>& GetInverseBindMatrices() const { return m_inverseBindMatrices; }
    NPlatform::CAnimPose& GetPose() { return *m_pose; }
    const std::shared_ptr<const ISkeleton>& GetSkeleton() const { return m_skeleton; }

private:
    void ScaleLocal(std::span<const NPlatform::SQsTransform> local,
                    std::vector<NPlatform::SQsTransform>& out) const;
    void CopyScaled(std::span<const NPlatform::SQsTransform> local);
    void UpdateScaledFlag(const SBoneScaleRecord& record);

    std::vector<std::shared_ptr<IBlender>> m_layers;
    std::shared_ptr<const ISkeleton> m_skeleton;
    std::vector<int32_t> m_boneOrder;
    std::unique_ptr<NPlatform::CAnimPose> m_pose;
    std::vector<NPlatform::SQsTransform> m_boneScales;
    bool m_scaled = false;
    std::vector<CMatrix4f> m_inverseBindMatrices;
    std::vector<std::shared_ptr<IPoseModifier>> m_poseModifiers;
    std::vector<NPlatform::SQsTransform> m_buffers[2];
    std::vector<NPlatform::SQsTransform> m_scaledLocal;
};

// Roots first, every bone after its parent, breadth first.
std::vector<int32_t> BuildBoneOrder(std::span<const int16_t> parents);

// Palette requests; the buffers stay the caller's until the jobs are confirmed.
struct SPlainPaletteRequest
{
    NGraphicsEngine::SBoneMatrix* output = nullptr;
    const CMatrix4f* inverseBindMatrices = nullptr;
    const NPlatform::SQsTransform* modelTransforms = nullptr;
    int32_t boneCount = 0;
};
struct SScaledPaletteRequest
{
    NGraphicsEngine::SBoneMatrix* output = nullptr;
    int32_t boneCount = 0;
    int32_t parentCount = 0;
    const int16_t* parents = nullptr;
    const int32_t* boneOrder = nullptr;
    const CMatrix4f* inverseBindMatrices = nullptr;
    const NPlatform::SQsTransform* boneScales = nullptr;
    const NPlatform::SQsTransform* localTransforms = nullptr;
};

constexpr uint32_t kPaletteQueueCapacity = 128;
extern const char kMakeSkinningPaletteJob[];
extern const char kMakeScaledSkinningPaletteJob[];
extern const char kSampleAnimationTaskJob[];

// From any thread. A full queue, or one whose job already runs, computes the
// palette at once on the calling thread.
void QueueSkinningPaletteRequest(const SPlainPaletteRequest& request);
void QueueScaledSkinningPaletteRequest(const SScaledPaletteRequest& request);
uint32_t GetQueuedPlainPaletteCount();
uint32_t GetQueuedScaledPaletteCount();
// Late in the frame: one job per queue that holds requests (run at once
// without a job system).
void StartSkinningPaletteJobs();
// Early in the next: waits for the jobs and empties the queues. Idempotent.
void FinishSkinningPaletteJobs();
// How the palettes were built since the last reset: by the job bodies, or at
// once on the queuing thread; and the most requests a queue held when its
// jobs were confirmed.
struct SPaletteBuildStats
{
    uint64_t builtByJobs = 0;
    uint64_t builtOnCaller = 0;
    uint32_t peakQueued = 0;
};
SPaletteBuildStats GetSkinningPaletteStats();
void ResetSkinningPaletteStats();
// The job types of the two palette jobs and of crowd sampling.
void RegisterSkinningPaletteJobTypes();

void MakePlainPalette(const SPlainPaletteRequest& request);
void MakeScaledPalette(const SScaledPaletteRequest& request);
// The job bodies: every queued request of their kind.
uintptr_t MakeSkinningPaletteJob(uintptr_t argument);
uintptr_t MakeScaledSkinningPaletteJob(uintptr_t argument);

// Pose operations of the animation control's update.
void ClearPoseForBlending(NPlatform::CAnimPose& pose);
void SamplePoseFromControl(NPlatform::CAnimPose& pose, const NPlatform::CAnimControl& control, float weight);
void AccumulateBoneTransform(NPlatform::CAnimPose& pose, size_t bone,
                             const NPlatform::SQsTransform& transform, float weight);
// Into the palette slot of the current frame's parity.
void WriteCrowdPalette(NPlatform::CAnimPose& pose, std::span<const CMatrix4f> inverseBindMatrices,
                       NGraphicsEngine::CSkinningPaletteData& palette);

// One character of a crowd sampled straight into a palette.
struct SCrowdSampleTask
{
    const NPlatform::SAnimClip* animation = nullptr;
    uint32_t kind = 5;
    float time = 0.0f;
    NPlatform::SQsTransform* localPose = nullptr; // bone count entries
    const int16_t* parents = nullptr;
    const CMatrix4f* inverseBindMatrices = nullptr;
    NGraphicsEngine::SBoneMatrix* output = nullptr;
    int32_t boneCount = 0;
};
// False for a form it cannot sample (reported); the task is then skipped.
bool RunCrowdSampleTask(const SCrowdSampleTask& task);
// Job body: argument points at an SCrowdSampleTask.
uintptr_t SampleAnimationTaskJob(uintptr_t argument);
} // namespace NAnimationSystem
