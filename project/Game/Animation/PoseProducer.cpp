/*
 * Blends sampled animation into a skeleton's pose and turns the pose into skinning matrices.
 * UpdatePose runs the layers in order, each sampled over the result of the one below, then applies
 * the bone scales and stores the local pose. Palette requests carry raw pointers to the producer's
 * data and wait in two shared queues of fixed size. StartSkinningPaletteJobs hands the queues to
 * jobs or builds them on the spot, and FinishSkinningPaletteJobs waits and empties them, so a
 * producer must stay alive and unchanged from queueing to finish. The crowd functions at the end
 * go from pose or clip to palette without the queues.
 */
#include "Game/Animation/PoseProducer.h"

#include "Base/Conc.h"
#include "Base/Debug.h"
#include "Base/Matrix.h"
#include "Base/Quaternion.h"
#include "Base/Vector.h"
#include "Game/Animation/AnimationInstance.h"
#include "Game/Animation/Skeleton.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/RenderBlockInstance.h"
#include "platform/Animation/AnimatedSkeleton.h"
#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"
#include "platform/Animation/AnimationControl.h"
#include "platform/Animation/Pose.h"
#include "platform/Animation/Skeleton.h"

#include <algorithm>
#include <array>
#include <atomic>

using NGraphicsEngine::SBoneMatrix;
using NPlatform::SAnimQuat;
using NPlatform::SAnimVec3;
using NPlatform::SQsTransform;

// StartPaletteJob finds the job types by keys made from the two palette names, and registration
// uses the same constants, so the two sides agree as long as both go through them.
const char NAnimationSystem::kMakeSkinningPaletteJob[] = "MakeSkinningPalette";
const char NAnimationSystem::kMakeScaledSkinningPaletteJob[] = "MakeScaledSkinningPalette";
const char NAnimationSystem::kSampleAnimationTaskJob[] = "Army_SampleAnimationTask";

namespace NAnimationSystem
{
namespace
{
// Least total weight that BlendReferenceFrameMotion will divide by.
constexpr float kMotionEpsilon = 1.1920929e-7f;
// Compared with a squared distance, so it stands for a distance of 0.1 from unit scale.
constexpr float kScaledFlagDistance = 0.01f;
constexpr uint32_t kNoPaletteJob = Conc::kInvalidJobId;

using Matrix44 = float[4][4];

// Rows: the rotated axes times the scale; translation in the fourth row.
void PoseTransformToMatrix(const SQsTransform& t, Matrix44& out)
{
    // Points are row vectors here: a matrix that applies first stands on the left. That is why a
    // local matrix is multiplied from the left onto its parent's, and the inverse bind matrix onto
    // the model matrix.
    const SAnimVec3 axes[3] = {Rotate(t.rotation, {1.0f, 0.0f, 0.0f}), Rotate(t.rotation, {0.0f, 1.0f, 0.0f}),
                               Rotate(t.rotation, {0.0f, 0.0f, 1.0f})};
    const float scale[3] = {t.scale.x, t.scale.y, t.scale.z};
    for (int i = 0; i < 3; ++i)
    {
        out[i][0] = axes[i].x * scale[i];
        out[i][1] = axes[i].y * scale[i];
        out[i][2] = axes[i].z * scale[i];
        out[i][3] = 0.0f;
    }
    out[3][0] = t.translation.x;
    out[3][1] = t.translation.y;
    out[3][2] = t.translation.z;
    out[3][3] = 1.0f;
}

// The result is written while the inputs are still being read, so out must not be the same matrix
// as a or b.
void MultiplyMatrices(const Matrix44& a, const Matrix44& b, Matrix44& out)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
}

// inverse bind x model, its first three columns as the entry's rows.
void WritePaletteEntry(const CMatrix4f& inverseBind, const Matrix44& model, SBoneMatrix& entry)
{
    Matrix44 product;
    MultiplyMatrices(inverseBind.m, model, product);
    // The transpose moves a translation of (5, 6, 7) from the fourth row to m[0][3], m[1][3] and
    // m[2][3]. The product's fourth column is dropped, as it is 0, 0, 0, 1 for affine input.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            entry.m[i][j] = product[j][i];
}

// Own scale on the rows, the parent's scale taken out of the columns, and
// the offset kept out of the parent's scaling.
void ScaledLocalMatrix(const SQsTransform& local, const SQsTransform& boneScale, const SAnimVec3& parentScale,
                       Matrix44& out)
{
    // local.scale is not read: the bone's own scale comes from boneScale alone.
    SQsTransform rotationOnly;
    rotationOnly.rotation = local.rotation;
    rotationOnly.scale = boneScale.scale;
    PoseTransformToMatrix(rotationOnly, out);
    const float k[3] = {parentScale.x, parentScale.y, parentScale.z};
    // The parent's matrix carries its scale on its rows, and the later multiplication brings it
    // back in. With a parent scale of 2 on x, column 0 is halved here and doubled there, so the
    // child does not inherit the scale. A zero parent scale clears the column to avoid a division
    // by zero.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = k[j] != 0.0f ? out[i][j] / k[j] : 0.0f;
    // Reverses the arithmetic of ScaleLocal. A translation of 3 with parent scale 2 and offset 1
    // was stored as 3 * 2 + 1 = 7; here (7 - 1) / 2 gives back 3, and the offset makes it 4.
    const float o[3] = {boneScale.translation.x, boneScale.translation.y, boneScale.translation.z};
    const float t[3] = {local.translation.x, local.translation.y, local.translation.z};
    for (int j = 0; j < 3; ++j)
        out[3][j] = o[j] + (k[j] != 0.0f ? (t[j] - o[j]) / k[j] : 0.0f);
}

// State shared by the code that queues and the jobs that build. A count is the number of slots
// claimed, not filled: it runs past kPaletteQueueCapacity on overflow, so code that indexes or
// reports by it must clamp it first.
struct SPaletteQueues
{
    std::array<SPlainPaletteRequest, kPaletteQueueCapacity> plain;
    std::array<SScaledPaletteRequest, kPaletteQueueCapacity> scaled;
    std::atomic<uint32_t> plainCount{0};
    std::atomic<uint32_t> scaledCount{0};
    std::atomic<uint32_t> plainJob{kNoPaletteJob};
    std::atomic<uint32_t> scaledJob{kNoPaletteJob};
    // From start to finish the queued requests belong to the jobs.
    std::atomic<bool> plainRunning{false};
    std::atomic<bool> scaledRunning{false};
    // Also counts palettes that StartPaletteJob builds inline when no job starts. builtOnCaller
    // counts the requests that bypassed the queue.
    std::atomic<uint64_t> builtByJobs{0};
    std::atomic<uint64_t> builtOnCaller{0};
    std::atomic<uint32_t> peakQueued{0};
};

SPaletteQueues& PaletteQueues()
{
    // Constructed on first use; the language makes that first construction safe against concurrent
    // callers.
    static SPaletteQueues queues;
    return queues;
}

template <class TRequest, class TMake> void BuildOnCaller(const TRequest& request, TMake make)
{
    make(request);
    PaletteQueues().builtOnCaller.fetch_add(1, std::memory_order_relaxed);
}

// Queues a request without a lock: the atomic increment gives each caller a slot of its own. The
// count rises before the slot is filled, so queueing must be over on all threads before
// StartPaletteJob reads the queue.
template <class TRequest, class TMake>
void AppendRequest(std::array<TRequest, kPaletteQueueCapacity>& queue, std::atomic<uint32_t>& count,
                   const std::atomic<bool>& running, const TRequest& request, TMake make)
{
    // The jobs are reading the queue now, so a late request is built on the calling thread and its
    // palette is ready on return.
    if (running.load(std::memory_order_acquire))
    {
        BuildOnCaller(request, make);
        return;
    }
    // The old value is the slot. With capacity N, the caller that gets N - 1 takes the last slot
    // and the one that gets N builds its own palette. The count is not lowered again for the
    // overflow; FinishPaletteJob resets it.
    const uint32_t index = count.fetch_add(1, std::memory_order_acq_rel);
    // Past the capacity the palette is still wanted this frame: build it here.
    if (index >= kPaletteQueueCapacity)
    {
        BuildOnCaller(request, make);
        return;
    }
    queue[index] = request;
}

template <class TJob>
void StartPaletteJob(const char* name, std::atomic<uint32_t>& count, std::atomic<uint32_t>& handle,
                     std::atomic<bool>& running, TJob body)
{
    // An empty queue starts nothing, and a second start before the finish is ignored, so a batch
    // is not built twice.
    if (count.load(std::memory_order_acquire) == 0 || running.load(std::memory_order_acquire))
        return;
    // Raised before the job can begin, so that requests arriving from here on are built by their
    // callers and do not touch the queue.
    running.store(true, std::memory_order_release);
    const uint32_t key = Conc::MakeJobTypeKey(name);
    uint32_t id = kNoPaletteJob;
    if (Conc::IsInitialized() && Conc::FindJobType(key))
        id = Conc::StartJob(Conc::QUEUE_WORKERS, key);
    // Without a job system, a registered type or a started job, the whole batch is built here. The
    // id then stays invalid and the finish has nothing to wait for, but running remains set until
    // that finish.
    if (id == kNoPaletteJob)
        body(0);
    handle.store(id, std::memory_order_release);
}

// Ends a batch and opens the queue for the next one. Requests that were queued but not started are
// discarded here without being built, so StartPaletteJob has to come first.
void FinishPaletteJob(std::atomic<uint32_t>& count, std::atomic<uint32_t>& handle, std::atomic<bool>& running)
{
    // Taking the id out of the handle means that a second finish does not wait for the same job
    // again.
    const uint32_t id = handle.exchange(kNoPaletteJob, std::memory_order_acq_rel);
    if (id != kNoPaletteJob)
        Conc::WaitForJob(id, true);
    // Clamped because overflow requests raised the count without entering the queue; the peak is
    // meant to show queued ones.
    const uint32_t queued = std::min(count.exchange(0, std::memory_order_acq_rel), kPaletteQueueCapacity);
    std::atomic<uint32_t>& peak = PaletteQueues().peakQueued;
    uint32_t seen = peak.load(std::memory_order_relaxed);
    // Raises the peak to a new maximum. A failed exchange reloads seen: with 40 queued and 25
    // seen, if another thread stores 50 first, seen becomes 50 and the loop ends without lowering
    // it.
    while (queued > seen && !peak.compare_exchange_weak(seen, queued, std::memory_order_relaxed))
    {
    }
    // Lowered last, when the job is done and the count is back at 0. Earlier, a new request could
    // claim a slot still in use, or have its claim wiped by the reset.
    running.store(false, std::memory_order_release);
}

NPlatform::SAnimVec3 ToAnim(const CVector3f& v) { return {v.x, v.y, v.z}; }
} // namespace

// ---------------------------------------------------------------- sampler

ISampler::ISampler(std::shared_ptr<const ISkeleton> skeleton, std::shared_ptr<IAnimationInstance> track)
    : m_entry(std::make_unique<SSamplerEntry>())
{
    // A plain pointer into the track, kept valid by the shared pointer stored in the same entry.
    // It must be read before track is moved from below. Without a track it is null, and AddSampler
    // turns such a sampler away.
    m_entry->control = track ? &track->GetControl() : nullptr;
    m_entry->skeleton = std::move(skeleton);
    m_entry->track = std::move(track);
}

ISampler::~ISampler() = default;

// ---------------------------------------------------------------- blender

struct IBlender::SRecord
{
    explicit SRecord(size_t bones) : boneCount(bones), animatedSkeleton(bones) {}

    size_t boneCount;
    std::vector<std::shared_ptr<ISampler>> entries;
    NPlatform::CAnimatedSkeleton animatedSkeleton;
};

IBlender::IBlender() = default;
IBlender::~IBlender() = default;

std::shared_ptr<IBlender> IBlender::Create(const std::shared_ptr<const ISkeleton>& skeleton)
{
    std::shared_ptr<IBlender> blender(new IBlender());
    // A null skeleton gives a blender with zero bones.
    blender->m_record = std::make_unique<SRecord>(skeleton ? skeleton->GetBoneCount() : 0);
    return blender;
}

void IBlender::AddSampler(const std::shared_ptr<ISampler>& sampler)
{
    // Later loops use the entry's control and track without checking them. The sampler's
    // constructor sets a control only when there is a track, so this one test covers both.
    if (!sampler || !sampler->GetEntry().control)
        return;
    // The sampler list and the animated skeleton must hold the same controls; Sample removes from
    // both together.
    m_record->entries.push_back(sampler);
    m_record->animatedSkeleton.AddControl(sampler->GetEntry().control);
}

const std::vector<std::shared_ptr<ISampler>>& IBlender::GetSamplers() const { return m_record->entries; }

NPlatform::CAnimatedSkeleton& IBlender::GetAnimatedSkeleton() { return m_record->animatedSkeleton; }

void IBlender::Sample(float deltaTime, std::span<SQsTransform> out, std::span<const SQsTransform> below)
{
    SRecord& record = *m_record;
    // Time moves on first, so the ease states tested below are those after this step and a control
    // that has just faded out is not sampled again.
    record.animatedSkeleton.StepDeltaTime(deltaTime);
    std::erase_if(record.entries, [&record](const std::shared_ptr<ISampler>& sampler) {
        SSamplerEntry& entry = sampler->GetEntry();
        // A sampler marked for removal stays until it has eased out completely, which lets it fade
        // instead of vanishing from the blend.
        if (!entry.remove || entry.control->GetEaseStatus() != NPlatform::CAnimControl::EASED_OUT)
            return false;
        record.animatedSkeleton.RemoveControl(entry.control);
        return true;
    });
    record.animatedSkeleton.SampleAndCombine(below, out);
}

// Gives the weighted mean of the root motion over the coming deltaTime and returns the total
// weight, so a caller can tell no motion from motion of zero. It looks ahead from the controls'
// current time without stepping them, so for the same frame it belongs before Sample, which does
// step them.
float IBlender::BlendReferenceFrameMotion(float deltaTime, CVector3f& translation,
                                          CQuaternion& rotation) const
{
    // The rotation starts at zero, not at identity, since an identity here would count as an extra
    // contribution to the weighted sum.
    SQsTransform sum{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    float total = 0.0f;
    for (const std::shared_ptr<ISampler>& sampler : m_record->entries)
    {
        const SSamplerEntry& entry = sampler->GetEntry();
        const IAnimationInstance& instance = *entry.track;
        const NPlatform::CAnimControl& control = *entry.control;
        const int mode = instance.GetReferenceFrameBlendMode();
        const int ease = control.GetEaseStatus();
        // In a cross-fade of two mode 0 clips, the one easing out is left out and the one easing
        // in drives the motion alone; with mode 1 it is the other way round. Mode 2 skips neither
        // and uses GetWeight instead.
        if ((mode == 1 && ease == NPlatform::CAnimControl::EASING_IN) ||
            (mode == 0 && ease == NPlatform::CAnimControl::EASING_OUT))
            continue;
        const float weight = mode == 2 ? control.GetWeight() : control.GetMasterWeight();
        const NPlatform::SAnimBinding& binding = control.GetBinding();
        // The negated test also rejects a NaN weight. Motion counts only when track 0 drives bone
        // 0.
        if (!(weight > 0.0f) || binding.trackToBone.empty() || binding.trackToBone[0] != 0 ||
            !binding.animation || !binding.animation->HasExtractedMotion())
            continue;
        float future = 0.0f;
        int loops = 0;
        control.GetFutureTime(deltaTime, future, loops);
        // With a loop helper mode set, motion stops at the clip's end and does not wrap. For a
        // clip of 2.0 at time 1.9 and a step of 0.3, the future time 0.2 with one loop becomes 2.0
        // with none, so 0.1 of motion is taken. Playing backwards stops at 0.
        if (instance.GetLoopHelper().GetMode() != 0 && loops != 0)
        {
            future = loops > 0 ? control.GetDuration() : 0.0f;
            loops = 0;
        }
        SQsTransform delta = binding.animation->GetDeltaReferenceFrame(control.GetLocalTime(), future, loops);
        delta.scale = {0.0f, 0.0f, 0.0f};
        NPlatform::AccumulateBoneTransform(sum, delta, weight);
        total += weight;
    }
    if (total >= kMotionEpsilon)
    {
        // Translations 2 and 4 with weights 1 and 0.5 sum to 4, and 4 / 1.5 gives about 2.67. The
        // rotation needs no division, because normalizing removes the common factor.
        const float inverse = 1.0f / total;
        translation = {sum.translation.x * inverse, sum.translation.y * inverse, sum.translation.z * inverse};
        const SAnimQuat q = NPlatform::NormalizeQuat(sum.rotation);
        rotation = {q.x, q.y, q.z, q.w};
    }
    else
    {
        translation = {0.0f, 0.0f, 0.0f};
        rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    return total;
}

// ---------------------------------------------------------------- pose producer

std::vector<int32_t> BuildBoneOrder(std::span<const int16_t> parents)
{
    // Breadth-first order: the roots, then the children of each bone already listed, so a parent
    // comes before its children whatever the indices. Parents {1, -1, 1, 0} give 1, 0, 2, 3. Bones
    // whose chain does not end at -1 are left out, and MakeScaledPalette reads boneCount entries,
    // so every chain has to end there.
    std::vector<int32_t> order;
    int32_t parent = -1;
    size_t next = 0;
    for (;;)
    {
        for (size_t bone = 0; bone < parents.size(); ++bone)
            if (parents[bone] == parent)
                order.push_back(static_cast<int32_t>(bone));
        if (next >= order.size())
            break;
        parent = order[next++];
    }
    return order;
}

std::shared_ptr<IPoseProducer> IPoseProducer::Create(const std::shared_ptr<const ISkeleton>& skeleton)
{
    // The constructor dereferences both pointers unchecked, so producers should be made through
    // here.
    if (!skeleton || !skeleton->GetSkeleton())
        return nullptr;
    return std::make_shared<IPoseProducer>(skeleton);
}

IPoseProducer::IPoseProducer(const std::shared_ptr<const ISkeleton>& skeleton) : m_skeleton(skeleton)
{
    const NPlatform::SAnimSkeleton& data = *skeleton->GetSkeleton();
    m_pose = std::make_unique<NPlatform::CAnimPose>(skeleton->GetSkeleton());
    m_inverseBindMatrices = skeleton->GetInverseBindMatrices();
    m_boneScales.assign(data.GetBoneCount(), SQsTransform{});
    m_boneOrder = BuildBoneOrder(data.parents);
}

IPoseProducer::~IPoseProducer() = default;

void IPoseProducer::AddLayer(const std::shared_ptr<IBlender>& layer)
{
    // Layers blend in the order they were added, the first at the bottom. A layer listed twice
    // would have its time stepped twice per update, so a repeat is ignored.
    if (layer && !HasLayer(layer))
        m_layers.push_back(layer);
}

void IPoseProducer::RemoveLayer(const std::shared_ptr<IBlender>& layer) { std::erase(m_layers, layer); }

bool IPoseProducer::HasLayer(const std::shared_ptr<IBlender>& layer) const
{
    return std::find(m_layers.begin(), m_layers.end(), layer) != m_layers.end();
}

void IPoseProducer::ScaleLocal(std::span<const SQsTransform> local, std::vector<SQsTransform>& out) const
{
    const std::vector<int16_t>& parents = m_skeleton->GetSkeleton()->parents;
    out.assign(local.begin(), local.end());
    for (size_t bone = 0; bone < out.size(); ++bone)
    {
        const int parent = parents[bone];
        // A root keeps its translation as it is; its offset is not added here either.
        if (parent < 0)
            continue;
        // The parent's scale stretches the distance to the child: translation 3, parent scale 2
        // and offset 1 give 7. The bone's own scale is not written into the pose; it enters in
        // MakeScaledPalette.
        const SAnimVec3& k = m_boneScales[static_cast<size_t>(parent)].scale;
        const SAnimVec3& offset = m_boneScales[bone].translation;
        SAnimVec3& t = out[bone].translation;
        t = {t.x * k.x + offset.x, t.y * k.y + offset.y, t.z * k.z + offset.z};
    }
}

void IPoseProducer::CopyScaled(std::span<const SQsTransform> local)
{
    ScaleLocal(local, m_scaledLocal);
    m_pose->SetLocalPose(m_scaledLocal.data(), m_scaledLocal.size());
}

void IPoseProducer::GetScaledReferenceModelPose(std::vector<SQsTransform>& out) const
{
    std::vector<SQsTransform> local;
    ScaleLocal(m_skeleton->GetSkeleton()->referencePose, local);
    // A scratch pose works out the model transforms, so the producer's current pose is left alone.
    NPlatform::CAnimPose scratch(m_skeleton->GetSkeleton());
    scratch.SetLocalPose(local.data(), local.size());
    out = scratch.GetModelPose();
}

void IPoseProducer::UpdatePose(float deltaTime)
{
    // Without layers the pose keeps whatever was set last.
    if (m_layers.empty())
        return;
    const std::vector<SQsTransform>& reference = m_skeleton->GetSkeleton()->referencePose;
    // Sized before the loop, because below points into these buffers while the layers run.
    for (std::vector<SQsTransform>& buffer : m_buffers)
        buffer.resize(reference.size());
    std::span<const SQsTransform> below = reference;
    size_t current = 0;
    for (const std::shared_ptr<IBlender>& layer : m_layers)
    {
        // The two buffers take turns so that a layer does not overwrite its own input: the first
        // reads the reference pose and writes buffer 0, the second reads 0 and writes 1, the third
        // reads 1 and writes 0.
        layer->Sample(deltaTime, m_buffers[current], below);
        below = m_buffers[current];
        current ^= 1u;
    }
    CopyScaled(below);
}

void IPoseProducer::ApplyBoneScalingToReferencePose()
{
    CopyScaled(m_skeleton->GetSkeleton()->referencePose);
}

void IPoseProducer::UpdateScaledFlag(const SBoneScaleRecord& record)
{
    // A scale of 1.05 on one axis gives 0.0025 and leaves the flag alone; 1.2 gives 0.04 and sets
    // it. Nothing here clears it.
    const float dx = record.values[7] - 1.0f;
    const float dy = record.values[8] - 1.0f;
    const float dz = record.values[9] - 1.0f;
    if (dx * dx + dy * dy + dz * dz > kScaledFlagDistance)
        m_scaled = true;
}

namespace
{
SQsTransform BoneScaleFromRecord(const SBoneScaleRecord& record)
{
    SQsTransform scale;
    // Values 0 to 2 are the offset and 7 to 9 the scale; 3 to 6 are not used here.
    scale.translation = {record.values[0], record.values[1], record.values[2]};
    scale.scale = {record.values[7], record.values[8], record.values[9]};
    return scale;
}
} // namespace

void IPoseProducer::SetBoneScale(uint32_t boneNameHash, const SBoneScaleRecord& record)
{
    UpdateScaledFlag(record);
    const std::vector<uint32_t>& hashes = m_skeleton->GetBoneNameHashes();
    const auto found = std::find(hashes.begin(), hashes.end(), boneNameHash);
    if (found == hashes.end())
    {
        DebugPrintf("Error in bone scaling, bone not found!\n");
        return;
    }
    // The position of the hash is the bone index, so the name hashes and the scales must share one
    // order.
    m_boneScales[static_cast<size_t>(found - hashes.begin())] = BoneScaleFromRecord(record);
}

void IPoseProducer::SetAllBoneScales(const SBoneScaleRecord& record)
{
    UpdateScaledFlag(record);
    m_boneScales.assign(m_boneScales.size(), BoneScaleFromRecord(record));
}

void IPoseProducer::ResetBoneScales() { m_boneScales.assign(m_boneScales.size(), SQsTransform{}); }

SQsTransform IPoseProducer::GetBoneModelTransform(size_t bone)
{
    // Out of range, the caller gets a default transform and no error.
    if (bone >= m_pose->GetBoneCount())
        return {};
    return m_pose->GetBoneModel(bone);
}

void IPoseProducer::SetBoneModelTransform(size_t bone, const CVector3f& translation,
                                          const CQuaternion& rotation, const CVector3f& scale)
{
    if (bone >= m_pose->GetBoneCount())
        return;
    SQsTransform model;
    model.translation = ToAnim(translation);
    model.rotation = {rotation.x, rotation.y, rotation.z, rotation.w};
    model.scale = ToAnim(scale);
    // Model is parent times local, so local is the inverse parent times model: with an unrotated,
    // unscaled parent at x = 10, a wanted x of 12 is stored as 2. When placing several bones, set
    // parents before children, or the later parent move carries the child away.
    const int parent = m_skeleton->GetSkeleton()->parents[bone];
    // Written as a local transform, the descendants follow it.
    const SQsTransform local =
        parent < 0 ? model
                   : NPlatform::Multiply(
                         NPlatform::Inverse(m_pose->GetBoneModel(static_cast<size_t>(parent))), model);
    m_pose->SetBoneLocal(bone, local);
}

void IPoseProducer::QueueSkinningPalette(SBoneMatrix* output)
{
    SPlainPaletteRequest request;
    request.output = output;
    request.inverseBindMatrices = m_inverseBindMatrices.data();
    // The request keeps pointers, not copies, so the pose must not change before the palettes are
    // finished.
    request.modelTransforms = m_pose->GetModelPose().data();
    request.boneCount = static_cast<int32_t>(m_pose->GetBoneCount());
    QueueSkinningPaletteRequest(request);
}

void IPoseProducer::QueueScaledSkinningPalette(SBoneMatrix* output)
{
    const NPlatform::SAnimSkeleton& data = *m_skeleton->GetSkeleton();
    SScaledPaletteRequest request;
    request.output = output;
    request.boneCount = static_cast<int32_t>(m_pose->GetBoneCount());
    request.parentCount = static_cast<int32_t>(data.parents.size());
    request.parents = data.parents.data();
    request.boneOrder = m_boneOrder.data();
    request.inverseBindMatrices = m_inverseBindMatrices.data();
    request.boneScales = m_boneScales.data();
    // Local transforms here, where the plain request passes model ones: the scaled palette
    // rebuilds the model matrices itself, to keep parent scales out of the children.
    request.localTransforms = m_pose->GetLocalPose().data();
    QueueScaledSkinningPaletteRequest(request);
}

void IPoseProducer::AddPoseModifier(const std::shared_ptr<IPoseModifier>& modifier)
{
    if (modifier)
        m_poseModifiers.push_back(modifier);
}

std::shared_ptr<IPoseModifier> IPoseProducer::FindPoseModifier(uint32_t id) const
{
    // The first match in order of adding wins; modifiers without a target are passed over.
    for (const std::shared_ptr<IPoseModifier>& modifier : m_poseModifiers)
        if (IPoseModifierTarget* target = modifier->GetTarget(); target && target->GetId() == id)
            return modifier;
    return nullptr;
}

void IPoseProducer::ApplyPoseModifiers()
{
    // Modifiers run in order of adding, and a later one sees the pose as the earlier ones left it.
    // Apply must not add modifiers to this producer, as that could invalidate the loop's
    // iterators.
    for (const std::shared_ptr<IPoseModifier>& modifier : m_poseModifiers)
        if (IPoseModifierTarget* target = modifier->GetTarget())
            target->Apply(*this);
}

void IPoseProducer::ResetPoseModifiers()
{
    for (const std::shared_ptr<IPoseModifier>& modifier : m_poseModifiers)
        modifier->Reset(0);
}

// ---------------------------------------------------------------- palettes

void MakePlainPalette(const SPlainPaletteRequest& request)
{
    // With a null pointer the output stays untouched and the caller is not told.
    if (!request.output || !request.inverseBindMatrices || !request.modelTransforms)
        return;
    for (int32_t bone = 0; bone < request.boneCount; ++bone)
    {
        Matrix44 model;
        PoseTransformToMatrix(request.modelTransforms[bone], model);
        WritePaletteEntry(request.inverseBindMatrices[bone], model, request.output[bone]);
    }
}

void MakeScaledPalette(const SScaledPaletteRequest& request)
{
    if (!request.output || request.boneCount <= 0 || !request.boneOrder || !request.parents ||
        !request.inverseBindMatrices || !request.boneScales || !request.localTransforms)
        return;
    // Sized by the skeleton, not a fixed table.
    std::vector<std::array<std::array<float, 4>, 4>> models(static_cast<size_t>(request.boneCount));
    auto modelOf = [&models](int32_t bone) -> Matrix44& {
        // Relies on the nested arrays lying in memory as 16 floats in a row, like a Matrix44.
        return *reinterpret_cast<Matrix44*>(models[static_cast<size_t>(bone)].data());
    };
    // The first bone in the order is taken as a root: its parent scale is 1 and its local matrix
    // is its model matrix. It must be ready before the loop, since its children multiply by it;
    // its palette entry follows after the loop.
    const int32_t first = request.boneOrder[0];
    if (first < 0 || first >= request.boneCount)
        return;
    ScaledLocalMatrix(request.localTransforms[first], request.boneScales[first], {1.0f, 1.0f, 1.0f},
                      modelOf(first));
    for (int32_t i = 1; i < request.boneCount; ++i)
    {
        // The order puts parents first, so the parent's model matrix is complete when it is needed
        // below. A skipped entry leaves its output unwritten.
        const int32_t bone = request.boneOrder[i];
        if (bone < 0 || bone >= request.boneCount)
            continue;
        const int32_t parent = request.parents[bone];
        const SAnimVec3 parentScale =
            parent < 0 ? SAnimVec3{1.0f, 1.0f, 1.0f} : request.boneScales[parent].scale;
        Matrix44 local;
        ScaledLocalMatrix(request.localTransforms[bone], request.boneScales[bone], parentScale, local);
        // Skeletons may have more than one root; for a further one the local matrix is already the
        // model matrix.
        if (parent < 0)
            std::copy(&local[0][0], &local[0][0] + 16, &modelOf(bone)[0][0]);
        else
            MultiplyMatrices(local, modelOf(parent), modelOf(bone));
        WritePaletteEntry(request.inverseBindMatrices[bone], modelOf(bone), request.output[bone]);
    }
    WritePaletteEntry(request.inverseBindMatrices[first], modelOf(first), request.output[first]);
}

// Builds the queued plain palettes, as a job or called directly by StartPaletteJob, and returns
// how many. The argument is unused, as the work comes from the shared queue.
uintptr_t MakeSkinningPaletteJob(uintptr_t)
{
    SPaletteQueues& queues = PaletteQueues();
    const uint32_t count = std::min(queues.plainCount.load(std::memory_order_acquire), kPaletteQueueCapacity);
    for (uint32_t i = 0; i < count; ++i)
        MakePlainPalette(queues.plain[i]);
    queues.builtByJobs.fetch_add(count, std::memory_order_relaxed);
    return count;
}

uintptr_t MakeScaledSkinningPaletteJob(uintptr_t)
{
    SPaletteQueues& queues = PaletteQueues();
    // Overflow can push the count past the array, hence the clamp before it bounds the loop.
    const uint32_t count =
        std::min(queues.scaledCount.load(std::memory_order_acquire), kPaletteQueueCapacity);
    for (uint32_t i = 0; i < count; ++i)
        MakeScaledPalette(queues.scaled[i]);
    queues.builtByJobs.fetch_add(count, std::memory_order_relaxed);
    return count;
}

void QueueSkinningPaletteRequest(const SPlainPaletteRequest& request)
{
    SPaletteQueues& queues = PaletteQueues();
    AppendRequest(queues.plain, queues.plainCount, queues.plainRunning, request, &MakePlainPalette);
}

void QueueScaledSkinningPaletteRequest(const SScaledPaletteRequest& request)
{
    SPaletteQueues& queues = PaletteQueues();
    AppendRequest(queues.scaled, queues.scaledCount, queues.scaledRunning, request, &MakeScaledPalette);
}

uint32_t GetQueuedPlainPaletteCount()
{
    // Overflow requests are not included, since their callers built them. The count falls back to
    // 0 at the finish.
    return std::min(PaletteQueues().plainCount.load(std::memory_order_acquire), kPaletteQueueCapacity);
}

uint32_t GetQueuedScaledPaletteCount()
{
    return std::min(PaletteQueues().scaledCount.load(std::memory_order_acquire), kPaletteQueueCapacity);
}

void StartSkinningPaletteJobs()
{
    // The two queues start independently, so one may run as a job while the other is empty or
    // built inline.
    SPaletteQueues& queues = PaletteQueues();
    StartPaletteJob(kMakeSkinningPaletteJob, queues.plainCount, queues.plainJob, queues.plainRunning,
                    &MakeSkinningPaletteJob);
    StartPaletteJob(kMakeScaledSkinningPaletteJob, queues.scaledCount, queues.scaledJob, queues.scaledRunning,
                    &MakeScaledSkinningPaletteJob);
}

void FinishSkinningPaletteJobs()
{
    // The outputs of the started batches are complete when this returns. Until then, the memory
    // that the requests point to must stay valid.
    SPaletteQueues& queues = PaletteQueues();
    FinishPaletteJob(queues.plainCount, queues.plainJob, queues.plainRunning);
    FinishPaletteJob(queues.scaledCount, queues.scaledJob, queues.scaledRunning);
}

SPaletteBuildStats GetSkinningPaletteStats()
{
    const SPaletteQueues& queues = PaletteQueues();
    SPaletteBuildStats stats;
    // Separate relaxed reads: while palettes are being built, the three figures may come from
    // slightly different moments.
    stats.builtByJobs = queues.builtByJobs.load(std::memory_order_relaxed);
    stats.builtOnCaller = queues.builtOnCaller.load(std::memory_order_relaxed);
    stats.peakQueued = queues.peakQueued.load(std::memory_order_relaxed);
    return stats;
}

void ResetSkinningPaletteStats()
{
    SPaletteQueues& queues = PaletteQueues();
    queues.builtByJobs.store(0, std::memory_order_relaxed);
    queues.builtOnCaller.store(0, std::memory_order_relaxed);
    queues.peakQueued.store(0, std::memory_order_relaxed);
}

void RegisterSkinningPaletteJobTypes()
{
    // Looking first makes a repeated call harmless. Until the types are registered,
    // StartPaletteJob builds on its caller.
    if (!Conc::FindJobType(Conc::MakeJobTypeKey(kMakeSkinningPaletteJob)))
        Conc::RegisterJobType(kMakeSkinningPaletteJob, &MakeSkinningPaletteJob);
    if (!Conc::FindJobType(Conc::MakeJobTypeKey(kMakeScaledSkinningPaletteJob)))
        Conc::RegisterJobType(kMakeScaledSkinningPaletteJob, &MakeScaledSkinningPaletteJob);
}

// ---------------------------------------------------------------- pose operations

void ClearPoseForBlending(NPlatform::CAnimPose& pose)
{
    // Wanted before the first SamplePoseFromControl of a blend, which adds to the pose instead of
    // replacing it.
    std::vector<SQsTransform> cleared(pose.GetBoneCount());
    NPlatform::ClearForBlending(cleared);
    pose.SetLocalPose(cleared.data(), cleared.size());
}

void SamplePoseFromControl(NPlatform::CAnimPose& pose, const NPlatform::CAnimControl& control, float weight)
{
    const NPlatform::SAnimBinding& binding = control.GetBinding();
    if (!binding.animation)
        return;
    std::vector<SQsTransform> tracks(binding.animation->trackCount);
    binding.animation->SampleTracks(control.GetLocalTime(), tracks);
    std::vector<SQsTransform> local = pose.GetLocalPose();
    // With trackToBone {0, 4}, track 1 is added to bone 4. Tracks without a valid bone are
    // dropped, and bones without a track keep their value.
    for (size_t track = 0; track < tracks.size() && track < binding.trackToBone.size(); ++track)
    {
        const int bone = binding.trackToBone[track];
        if (bone >= 0 && static_cast<size_t>(bone) < local.size())
            NPlatform::AccumulateBoneTransform(local[static_cast<size_t>(bone)], tracks[track], weight);
    }
    pose.SetLocalPose(local.data(), local.size());
}

void AccumulateBoneTransform(NPlatform::CAnimPose& pose, size_t bone, const SQsTransform& transform,
                             float weight)
{
    if (bone >= pose.GetBoneCount())
        return;
    SQsTransform sum = pose.GetBoneLocal(bone);
    NPlatform::AccumulateBoneTransform(sum, transform, weight);
    pose.SetBoneLocal(bone, sum);
}

void WriteCrowdPalette(NPlatform::CAnimPose& pose, std::span<const CMatrix4f> inverseBindMatrices,
                       NGraphicsEngine::CSkinningPaletteData& palette)
{
    // The frame counter's parity picks the slot: frame 7 writes slot 1 and frame 8 slot 0, so the
    // palette of the frame before stays intact.
    SBoneMatrix* slot = palette.bones[NGraphicsEngine::GetGraphicsFrameCounter() % 2].get();
    if (!slot)
        return;
    const std::vector<SQsTransform>& model = pose.GetModelPose();
    // The smallest of the three counts keeps the loop inside the pose, the bind matrices and the
    // palette.
    const size_t bones =
        std::min({model.size(), inverseBindMatrices.size(), static_cast<size_t>(palette.boneCount)});
    for (size_t bone = 0; bone < bones; ++bone)
    {
        Matrix44 matrix;
        PoseTransformToMatrix(model[bone], matrix);
        WritePaletteEntry(inverseBindMatrices[bone], matrix, slot[bone]);
    }
}

bool RunCrowdSampleTask(const SCrowdSampleTask& task)
{
    if (!task.animation || !task.localPose || !task.output || !task.inverseBindMatrices ||
        task.boneCount <= 0)
        return false;
    // The keyed clips of this runtime stand for both sampled forms.
    if (task.kind != 3 && task.kind != 5)
    {
        DebugPrintf("Unknown animation format (0x%x) maxTrack 0x%x\n", task.kind, task.animation->trackCount);
        return false;
    }
    const size_t bones = static_cast<size_t>(task.boneCount);
    std::span<SQsTransform> local(task.localPose, bones);
    // Track i goes straight to bone i, without a binding. Bones past the last track keep what
    // localPose held on entry, so the caller must fill it beforehand.
    task.animation->SampleTracks(task.time, local.first(std::min<size_t>(bones, task.animation->trackCount)));
    // Model transforms are worked out in a copy, so localPose keeps the sampled local ones.
    std::vector<SQsTransform> model(local.begin(), local.end());
    for (size_t bone = 0; bone < bones; ++bone)
    {
        model[bone].rotation = NPlatform::NormalizeQuat(model[bone].rotation);
        const int parent = task.parents ? task.parents[bone] : -1;
        // A single pass works because the parent is already in model space, which requires parents
        // to have lower indices than their children. Without a parent table, the samples are used
        // as model transforms.
        if (parent >= 0 && static_cast<size_t>(parent) < bone)
        {
            const SQsTransform& p = model[static_cast<size_t>(parent)];
            SQsTransform& m = model[bone];
            // The parent's scale does not stretch the child's translation: an unrotated parent at
            // 5 with scale 2 puts a child at 3 to 8, not 11. Scales are multiplied on their own.
            const SAnimVec3 moved = Rotate(p.rotation, m.translation);
            m.translation = {p.translation.x + moved.x, p.translation.y + moved.y, p.translation.z + moved.z};
            m.rotation = NPlatform::Multiply(p.rotation, m.rotation);
            m.scale = {p.scale.x * m.scale.x, p.scale.y * m.scale.y, p.scale.z * m.scale.z};
        }
        Matrix44 matrix;
        PoseTransformToMatrix(model[bone], matrix);
        WritePaletteEntry(task.inverseBindMatrices[bone], matrix, task.output[bone]);
    }
    return true;
}

uintptr_t SampleAnimationTaskJob(uintptr_t argument)
{
    // The argument carries the task's address, so the task must outlive the job. The result is 1
    // when a palette was written and 0 for a null or refused task.
    const auto* task = reinterpret_cast<const SCrowdSampleTask*>(argument);
    return task && RunCrowdSampleTask(*task) ? 1 : 0;
}
} // namespace NAnimationSystem
