/*
 * Drives a character's animation from a stack of layers, each pairing an animation set and its
 * rules with a driver whose node feeds one shared pose. Init builds the skeleton, pose and layers,
 * and the per-frame methods do nothing until it has succeeded. Within a frame UpdateLayers
 * advances the drivers and rules, root motion and track events are read from the drivers, and
 * UpdatePose then moves the pose on and applies constraints and the ragdoll. FinishPose queues the
 * bone matrices that the render instance shares. Layer 0 is the base layer, which the play calls
 * address.
 */
#include "Game/Animation/AnimationControl.h"

#include "Base/Profiler.h"
#include "Game/Animation/AnimationDriverTransition.h"
#include "Game/Animation/AnimationInstance.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSet.h"
#include "Game/Animation/Constraints/ConstraintRunner.h"
#include "Game/Animation/Constraints/IKSetTransform.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/SkeletalAnimationInstanceManager.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Animation/State.h"
#include "Game/Animation/StateMachine.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Animation/TrackEvents.h"
#include "Graphics/RenderBlockInstance.h"
#include "platform/Animation/AnimMath.h"

#include <algorithm>
#include <limits>

namespace NCharacterSystem
{
using namespace NAnimationSystem;

namespace
{
// The base layer's weight serves as a divisor in ExtractRootMotion: an amount from 0.001 up makes
// its share 1, so it replaces the identity start value instead of mixing with it.
constexpr float kPrimaryLayerWeight = 0.001f;

CVector3f FromAnimVector(const NPlatform::SAnimVec3& v) { return {v.x, v.y, v.z}; }
CQuaternion FromAnimQuaternion(const NPlatform::SAnimQuat& q) { return {q.x, q.y, q.z, q.w}; }

bool HasTrack(const SAnimationLayer& layer)
{
    return layer.driver && layer.driver->GetCurrentTrack() != nullptr;
}
} // namespace

CPoseConstraintTarget::CPoseConstraintTarget(IPoseProducer& pose, const ISkeleton& skeleton,
                                             const CAnimationControl& control)
    : m_pose(pose), m_skeleton(skeleton), m_control(control)
{
}

// A missing modifier and one that is not an IIKBase end alike: the cast yields null and the caller
// gets false.
bool CPoseConstraintTarget::AddGain(uint32_t nameHash, float gain)
{
    const std::shared_ptr<IPoseModifier> modifier = m_pose.FindPoseModifier(nameHash);
    auto* node = dynamic_cast<IIKBase*>(modifier.get());
    if (!node)
        return false;
    node->AddGain(gain);
    return true;
}

// The position in the hash list is the bone index; with equal hashes the first bone wins. -1 means
// no such bone and must not reach GetBone or BlendBone, where the cast would make it a huge index.
int CPoseConstraintTarget::FindBone(uint32_t nameHash) const
{
    const std::vector<uint32_t>& hashes = m_skeleton.GetBoneNameHashes();
    const auto found = std::find(hashes.begin(), hashes.end(), nameHash);
    return found == hashes.end() ? -1 : static_cast<int>(found - hashes.begin());
}

void CPoseConstraintTarget::GetBone(int bone, CQuaternion& rotation, CVector3f& translation,
                                    CVector3f& scale) const
{
    const NPlatform::SQsTransform model = m_pose.GetBoneModelTransform(static_cast<size_t>(bone));
    rotation = FromAnimQuaternion(model.rotation);
    translation = FromAnimVector(model.translation);
    scale = FromAnimVector(model.scale);
}

void CPoseConstraintTarget::BlendBone(int bone, const CQuaternion& rotation, const CVector3f& translation,
                                      const CVector3f& scale, float weight)
{
    // Written this way round so that a NaN weight is turned away too, along with zero and negative
    // ones.
    if (!(weight > 0.0f))
        return;
    const float w = std::min(weight, 1.0f);
    CQuaternion blended;
    CVector3f position, size;
    GetBone(bone, blended, position, size);
    // The bone's present rotation is both the start and the result: at a weight of 0.25 it moves a
    // quarter of the way to the target, as position and size do below.
    CQuaternion::Slerp(rotation, blended, w);
    position.Lerp(translation, w);
    size.Lerp(scale, w);
    m_pose.SetBoneModelTransform(static_cast<size_t>(bone), position, blended, size);
}

bool CPoseConstraintTarget::GetKeyedTransform(uint32_t nameHash, CQuaternion& rotation,
                                              CVector3f& translation) const
{
    return m_control.GetConstraintTransform(nameHash, translation, rotation);
}

SAnimationLayer::SAnimationLayer() = default;

SAnimationLayer::~SAnimationLayer()
{
    driver.reset(); // before the instance manager it uses
}

CAnimationControl::CAnimationControl()
    : m_palettes(std::make_shared<NGraphicsEngine::CSkinningPaletteData>()),
      m_constraints(std::make_unique<CConstraintRunner>())
{
}

CAnimationControl::~CAnimationControl() = default;

bool CAnimationControl::Init(NGraphicsEngine::SRenderInstanceData* modelInstance,
                             const std::string& skeletonName, int layerCount,
                             std::span<const std::shared_ptr<const CAnimationSet>> sets,
                             std::span<const std::shared_ptr<CRuleSystem>> rules)
{
    PROFILE_SCOPE("CAnimationControl::Init", "ANIMATION");
    m_skeletonName = skeletonName;
    IAnimationManager* manager = IAnimationManager::GetInstance();
    m_skeleton = manager ? manager->GetSkeleton(skeletonName) : nullptr;
    if (!m_skeleton || !m_skeleton->GetSkeleton())
        return false;
    // The pose must exist before the layers are added, since AddLayer hooks each driver's node
    // into it.
    m_pose = IPoseProducer::Create(m_skeleton);
    m_palettes->Initialise(static_cast<int32_t>(m_skeleton->GetBoneCount()));
    if (modelInstance)
        BindPalettes(*modelInstance);
    m_constraints->Reset();
    m_layers.clear();
    // The shortest of the three decides: 3 layers asked for with 2 sets and 3 rule systems gives
    // 2. A negative layer count becomes 0 before the cast to an unsigned type.
    const size_t count = std::min({static_cast<size_t>(std::max(layerCount, 0)), sets.size(), rules.size()});
    if (count > 0)
        AddLayer(sets[0], rules[0], kPrimaryLayerWeight);
    // Layer 0 is added even without a set or rules, but a higher one is skipped when either is
    // missing. The rest then move down: with set 1 missing, set 2 becomes layer 1.
    for (size_t index = 1; index < count; ++index)
        if (sets[index] && rules[index])
            AddLayer(sets[index], rules[index], 1.0f);
    m_initialised = true;
    return true;
}

void CAnimationControl::BindPalettes(NGraphicsEngine::SRenderInstanceData& instance) const
{
    instance.textureSlots[0] = m_palettes;
    instance.textureSlots[1] = m_palettes;
}

SAnimationLayer& CAnimationControl::AddLayer(std::shared_ptr<const CAnimationSet> set,
                                             std::shared_ptr<CRuleSystem> rules, float weight)
{
    auto layer = std::make_unique<SAnimationLayer>();
    layer->skeleton = m_skeleton;
    layer->set = std::move(set);
    layer->rules = std::move(rules);
    // The set was moved into the layer above, so it is read from there. The instance manager comes
    // before the driver, which is given a plain pointer to it.
    layer->instances = std::make_unique<CSkeletalAnimationInstanceManager>(layer->set, m_skeleton);
    layer->driver = std::make_unique<CAnimationDriverTransition>();
    layer->driver->Init(layer->set, m_skeleton, layer->instances.get());
    layer->driver->SetRuleSystem(layer->rules);
    layer->weight = weight;
    if (m_pose && !m_pose->HasLayer(layer->driver->GetLayerNode()))
        m_pose->AddLayer(layer->driver->GetLayerNode());
    m_layers.push_back(std::move(layer));
    return *m_layers.back();
}

void CAnimationControl::UpdateLayers(float dt)
{
    if (!m_initialised)
        return;
    for (const std::unique_ptr<SAnimationLayer>& layer : m_layers)
    {
        layer->driver->Update(dt);
        if (!layer->rules)
            continue;
        // Set before UpdateState, so the rules can act on it in this same frame. A layer without a
        // track counts as finished, so that its rules are not left waiting for a clip.
        layer->rules->SetAnimationFinished(!HasTrack(*layer) ||
                                           layer->driver->GetCurrentTrack()->IsFinished());
        std::vector<std::shared_ptr<ISampler>> nodes = layer->driver->GetControlEntries();
        layer->rules->UpdateState(dt, nodes);
    }
}

// Blends the layers' motion in order, each over the result so far. A step too short to divide by
// leaves the previous frame's motion in place.
void CAnimationControl::ExtractRootMotion(float dt)
{
    if (!m_initialised || !(dt > 0.00001f))
        return;
    CVector3f translation(0.0f, 0.0f, 0.0f);
    CQuaternion rotation(0.0f, 0.0f, 0.0f, 1.0f);
    for (const std::unique_ptr<SAnimationLayer>& layer : m_layers)
    {
        CVector3f layerTranslation;
        CQuaternion layerRotation;
        float amount = 0.0f;
        layer->driver->GetRootMotion(dt, layerTranslation, layerRotation, amount);
        const float w = layer->driver->GetLayerNode() ? layer->weight : 0.0f;
        // The driver's amount is measured against the layer's weight. At weight 1, an amount of
        // 0.25 over a base motion of 2 and a layer motion of 4 gives 2 * 0.75 + 4 * 0.25 = 2.5. A
        // weight of 0 takes the second branch, which also avoids dividing by it.
        const float b = amount < w ? amount / w : 1.0f;
        translation = translation * (1.0f - b) + layerTranslation * b;
        CQuaternion::Slerp(layerRotation, rotation, b);
    }
    m_rootTranslation = translation;
    m_rootVelocity = translation * (1.0f / dt);
    m_rootRotation = rotation;
}

// Fires the events lying in the stretch each track is about to play, from its local time to time +
// speed * dt. It has to run before the pose advances the track, and it keeps eventsFiredTo per
// layer to join one frame's stretch to the next.
void CAnimationControl::ProcessTrackEvents(float dt)
{
    if (!m_initialised)
        return;
    for (const std::unique_ptr<SAnimationLayer>& layer : m_layers)
    {
        const std::shared_ptr<CTrackEvents>& events = layer->driver->GetTrackEvents();
        const std::shared_ptr<IAnimationInstance> track = layer->driver->GetCurrentTrack();
        if (!events || !track)
            continue;
        void* owner = m_trackEventOwner;
        if (!owner && layer->rules && layer->rules->GetInstance())
            owner = layer->rules->GetInstance()->GetOwner();
        const NPlatform::CAnimControl& control = track->GetControl();
        const float time = control.GetLocalTime();
        const float speed = control.GetPlaybackSpeed();
        const float duration = track->GetDuration();
        const bool looping = track->GetLoopHelper().GetMode() == 0;
        const bool sameTrack = layer->eventTrack == track.get();
        layer->eventTrack = track.get();
        if (!sameTrack || speed < 0.0f)
        {
            FireTrackEvents(*events, time, speed, dt, duration, looping, owner);
            layer->eventsFiredTo = time + speed * dt;
            continue;
        }
        // Forward on the same track: from where the last frame's events
        // stopped, so a step the pose took after them fires its events too
        // (at most one frame's step back; a jump in play position skips).
        const float end = time + speed * dt;
        float from = layer->eventsFiredTo;
        // The stopped point may lie past the end. In a clip of 1.0 at time 0.95 with a step of 0.1
        // it was 1.05, and after the wrap it means 0.05.
        if (looping && from > duration)
            from -= duration;
        if (from > time)
        {
            // A loop whose stopped point lies less than half a clip ahead
            // fell back (its speed dropped after the events, or it was set
            // to another layer's phase): nothing fires until it passes that
            // point again. Further ahead, the pose carried it over its end.
            if (looping && from - time >= 0.5f * duration)
            {
                // With a clip of 1.0, a stopped point of 0.98 and a time of 0.02, the gap is 0.96,
                // so the last 0.02 of the clip is fired first and the stretch restarts at 0.
                events->FireEvents(from, std::numeric_limits<float>::infinity(), owner);
                from = 0.0f;
            }
            else if (!looping)
                from = time;
        }
        // Limits the catching up to two of the present steps: at time 2.0 with a step of 0.03 the
        // stretch starts no earlier than 1.94.
        from = std::max(from, time - 2.0f * speed * dt);
        // The step runs over the end of the loop: at 0.95 with a step of 0.1 in a clip of 1.0, the
        // part from 0 to 0.05 is fired here.
        if (looping && duration < end)
            events->FireEvents(0.0f, end - duration, owner);
        events->FireEvents(from, end, owner);
        // Taking the larger value keeps the mark when the track fell back behind it, so events
        // already fired do not fire twice.
        layer->eventsFiredTo = std::max(from, end);
    }
}

void CAnimationControl::UpdatePose(float dt)
{
    if (!m_initialised)
        return;
    // Constraints work on the freshly updated pose, and the ragdoll comes last so that its bodies
    // overrule both.
    m_pose->UpdatePose(dt);
    RunConstraints();
    // A ragdoll's bodies give the pose of the bones they carry.
    if (m_ragdoll)
        m_ragdoll->MapOntoPose(*m_pose);
}

void CAnimationControl::ApplyPoseModifiers()
{
    if (m_initialised)
        m_pose->ApplyPoseModifiers();
}

void CAnimationControl::RunConstraints()
{
    CPoseConstraintTarget target(*m_pose, *m_skeleton, *this);
    for (const std::unique_ptr<SAnimationLayer>& layer : m_layers)
        for (const CAnimationScriptInstance& instance : layer->driver->GetScriptInstances())
        {
            const NPlatform::CAnimControl& control = instance.track->GetControl();
            m_constraints->Run(*instance.script, control.GetLocalTime(), control.GetWeight(), target);
        }
}

void CAnimationControl::SetConstraintTransform(uint32_t key, const CVector3f& translation,
                                               const CQuaternion& rotation)
{
    for (SConstraintTransform& record : m_constraintTransforms)
        if (record.key == key)
        {
            record.translation = translation;
            record.rotation = rotation;
            return;
        }
    m_constraintTransforms.push_back({key, translation, rotation});
}

bool CAnimationControl::GetConstraintTransform(uint32_t key, CVector3f& translation, CQuaternion& rotation) const
{
    for (const SConstraintTransform& record : m_constraintTransforms)
        if (record.key == key)
        {
            translation = record.translation;
            rotation = record.rotation;
            return true;
        }
    return false;
}

void CAnimationControl::FinishPose(uint32_t frameCounter)
{
    // Two buffers take turns, frame 7 writing to 1 and frame 8 to 0, so the previous frame's
    // matrices stay untouched while these are written.
    if (!m_initialised || !m_palettes->bones[frameCounter % 2])
        return;
    NGraphicsEngine::SBoneMatrix* palette = m_palettes->bones[frameCounter % 2].get();
    if (m_pose->IsScaled())
        m_pose->QueueScaledSkinningPalette(palette);
    else
        m_pose->QueueSkinningPalette(palette);
}

bool CAnimationControl::PlayAnimation(const std::string& animationName, bool loop, float easeIn)
{
    IAnimationManager* manager = IAnimationManager::GetInstance();
    std::shared_ptr<IAnimationInstance> instance =
        manager ? manager->CreateAnimationInstance(animationName) : nullptr;
    if (!instance)
        return false;
    instance->MapToSkeleton(m_skeleton);
    return PlayAnimationInstance(instance, loop, easeIn);
}

bool CAnimationControl::PlayAnimationInstance(const std::shared_ptr<IAnimationInstance>& instance, bool loop,
                                              float easeIn)
{
    if (!instance || m_layers.empty())
        return false;
    instance->GetLoopHelper().SetMode(loop ? 0 : 1);
    m_layers.front()->driver->PlayInstance(instance, easeIn);
    return true;
}

void CAnimationControl::ApplyBoneScales(std::span<const SBoneScaleEntry> scales)
{
    if (!m_pose)
        return;
    // Resetting first makes bones that have dropped out of the list lose their old scale.
    m_pose->ResetBoneScales();
    // A lone entry with hash 0 stands for the whole skeleton. Next to other entries, 0 is passed
    // on like any bone hash.
    if (scales.size() == 1 && scales[0].boneNameHash == 0 && scales[0].record)
    {
        m_pose->SetAllBoneScales(*scales[0].record);
        return;
    }
    for (const SBoneScaleEntry& entry : scales)
        if (entry.record)
            m_pose->SetBoneScale(entry.boneNameHash, *entry.record);
}

void CAnimationControl::AddPoseModifier(const std::shared_ptr<IPoseModifier>& modifier)
{
    if (m_pose)
        m_pose->AddPoseModifier(modifier);
}

bool CAnimationControl::IsLayerAnimationFinished(size_t layer) const
{
    // A layer that does not exist counts as finished, so waiting for it ends at once.
    // IsLayerRuleFinished answers false in that case.
    if (layer >= m_layers.size())
        return true;
    const std::shared_ptr<IAnimationInstance> track = m_layers[layer]->driver->GetCurrentTrack();
    return !track || track->IsFinished();
}

bool CAnimationControl::IsLayerBlendFinished(size_t layer) const
{
    if (layer >= m_layers.size())
        return true;
    return m_layers[layer]->driver->IsBlendFinished();
}

bool CAnimationControl::GetAnimationTime(float& out) const
{
    if (m_layers.empty())
        return false;
    out = m_layers.front()->driver->GetLocalTime();
    return true;
}

bool CAnimationControl::GetNormalisedAnimationTime(float& out) const
{
    return !m_layers.empty() && m_layers.front()->driver->GetNormalisedTime(out);
}

bool CAnimationControl::GetAnimationDuration(size_t layer, float& out) const
{
    return layer < m_layers.size() && m_layers[layer]->driver->GetDuration(out);
}

size_t CAnimationControl::GetBaseLayerAnimationCount() const
{
    return m_layers.empty() ? 0 : m_layers.front()->driver->GetTracks().size();
}

std::vector<std::shared_ptr<NAnimationSystem::ISampler>> CAnimationControl::GetCurrentPoseAnimations() const
{
    if (m_layers.empty())
        return {};
    return m_layers.front()->driver->GetControlEntries();
}

float CAnimationControl::GetTrackWeight(size_t track) const
{
    if (m_layers.empty())
        return 0.0f;
    const auto& tracks = m_layers.front()->driver->GetTracks();
    return track < tracks.size() ? tracks[track]->GetControl().GetWeight() : 0.0f;
}

void CAnimationControl::SetPlayPosition(float fraction)
{
    // Acts on the second layer, not the base one, and does nothing when there is none.
    if (m_layers.size() >= 2)
        m_layers[1]->driver->SetPlayPosition(fraction);
}

void CAnimationControl::SetLayerPlaybackSpeed(size_t layer, float speed)
{
    if (layer < m_layers.size() && HasTrack(*m_layers[layer]))
        m_layers[layer]->driver->SetPlaybackSpeed(speed);
}

void CAnimationControl::GetBoneTransformQs(int bone, CVector3f& translation, CQuaternion& rotation,
                                           CVector3f& scale) const
{
    // An unusable bone gives an identity rotation but a scale of 0. Callers who must tell the
    // cases apart can use GetBoneModelTransform, which returns false.
    if (!m_skeleton || !m_pose || bone < 0 || static_cast<size_t>(bone) >= m_skeleton->GetBoneCount())
    {
        translation = CVector3f(0.0f, 0.0f, 0.0f);
        rotation = CQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
        scale = CVector3f(0.0f, 0.0f, 0.0f);
        return;
    }
    const NPlatform::SQsTransform model = m_pose->GetBoneModelTransform(static_cast<size_t>(bone));
    translation = FromAnimVector(model.translation);
    rotation = FromAnimQuaternion(model.rotation);
    scale = FromAnimVector(model.scale);
}

bool CAnimationControl::GetBoneModelTransform(int bone, CMatrix4f& out) const
{
    if (!m_skeleton || !m_pose || bone < 0 || static_cast<size_t>(bone) >= m_skeleton->GetBoneCount())
        return false;
    out = GetBoneTransform(bone);
    return true;
}

bool CAnimationControl::IsLayerRuleFinished(size_t layer) const
{
    return layer < m_layers.size() && m_layers[layer]->rules && m_layers[layer]->rules->IsAnimationFinished();
}

bool CAnimationControl::GetLayerStateName(size_t layer, std::string& out) const
{
    if (layer >= m_layers.size() || !m_layers[layer]->rules)
        return false;
    const CRuleSystem& rules = *m_layers[layer]->rules;
    const NAnimationSystem::StateIdString& current = rules.GetCurrentStateName();
    if (!current.GetText().empty())
    {
        out = current.c_str();
        return true;
    }
    // With no current name, the initial state's name stands in. The result is true even when that
    // is missing too and out is left empty.
    const NAnimationSystem::CStateMachineInstance* instance = rules.GetInstance().get();
    const NAnimationSystem::CState* initial =
        instance && instance->GetStateMachine() ? instance->GetStateMachine()->GetInitialState() : nullptr;
    out = initial ? initial->GetName().c_str() : "";
    return true;
}

CMatrix4f CAnimationControl::GetBoneTransform(int bone) const
{
    CMatrix4f transform;
    if (!m_skeleton || !m_pose || bone < 0 || static_cast<size_t>(bone) >= m_skeleton->GetBoneCount())
        return transform;
    CVector3f translation, scale;
    CQuaternion rotation;
    GetBoneTransformQs(bone, translation, rotation, scale);
    rotation.ToMatrix(transform);
    // Scale goes in by rows: a scale of (2, 1, 1) doubles row 0 alone. The translation is set
    // afterwards and stays unscaled.
    for (int row = 0; row < 3; ++row)
        transform.SetRow(row, transform.GetRow(row) * scale[row], 0.0f);
    transform.SetTranslation(translation);
    return transform;
}
} // namespace NCharacterSystem
