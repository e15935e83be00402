/*
 * Runs a self-contained animated model: Load builds a state machine, rule system, animation set
 * and animation control, and Update moves them forward each frame. Track events sent by the
 * model's own animation reach the effects object, which starts or stops effects on bones by uid.
 * The effects object reads the model's world matrix and animation control through raw pointers, so
 * both must outlive it. Update works in a fixed order of world matrix, pose, state machine,
 * following effects and ragdoll, so the later steps see this frame's pose. Update and DoAct do
 * nothing until Load has succeeded.
 */
#include "Game/Character/AnimatedModel.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Base/SyncReadScope.h"
#include "Game/Animation/Animation.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSet.h"
#include "Game/Animation/AnimationSetManager.h"
#include "Game/Animation/RagdollDescription.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Animation/TrackEvents.h"
#include "Game/Character/CharacterRaycastFilter.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectInteraction.h"
#include "Game/Effects/EffectSystem.h"
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>
#include <atomic>

namespace NAnimatedModelDetail
{
uint32_t EffectsKey(const char* name) { return MakeKeyFromString(name); }

// Below this height an effect counts as in water.
constexpr float kWaterEffectHeight = 200.0f;
// Counted from one unit above the effect, so the ray reaches 99 units below it.
constexpr float kSurfaceRayLength = 100.0f;

using CEffectsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
} // namespace NAnimatedModelDetail

// --- effects ------------------------------------------------------------------

CAnimatedModelEffects::CAnimatedModelEffects(const void* owner, const CMatrix4f* world)
    : m_owner(owner), m_world(world)
{
}

// Unsubscribing comes first so that no event can reach a half-destroyed object. Effects still
// alive are then stopped, while those already gone fail the lock and are skipped.
CAnimatedModelEffects::~CAnimatedModelEffects()
{
    for (SBinding& binding : m_bindings)
        binding.handle->Unsubscribe(this);
    for (SRunning& running : m_running)
        if (std::shared_ptr<CEffect> effect = running.effect.lock())
            effect->Stop(false);
}

bool CAnimatedModelEffects::LoadEffects(const std::string& fileName,
                                        const NCharacterSystem::CAnimationControl* animation)
{
    if (!m_owner || !m_world || !animation || fileName.empty())
        return false;
    const CPathManager* paths = CPathManager::GetInstance();
    CPropertyContainer root;
    NAnimatedModelDetail::CEffectsFile file;
    // Bodies are made inside frames, where reading may not wait; the small
    // file is read at once.
    const NLibrary::CSyncReadScope syncReading(__LINE__, __FILE__, "Loading model effects");
    if (!file.Load(paths ? paths->GetFullPath(fileName) : fileName, root, 2))
    {
        DebugPrintf("CAnimatedModelEffects: \"%s\" not read, no effects\n", fileName.c_str());
        return false;
    }
    if (!ReadEffects(root, animation))
    {
        DebugPrintf("CAnimatedModelEffects: \"%s\" holds no effects\n", fileName.c_str());
        return false;
    }
    return true;
}

// Turns each child of the settings into one record and up to two event bindings, which are joined
// only by uid. HandleEvent goes from a channel to a binding's uid, and StartEffect from that uid
// to the record.
bool CAnimatedModelEffects::ReadEffects(const CPropertyContainer& root,
                                        const NCharacterSystem::CAnimationControl* animation)
{
    using NAnimatedModelDetail::EffectsKey;
    // Kept as a raw pointer for BoneWorld; the control must live as long as this object or until
    // the next read.
    m_animation = animation;
    const uint32_t settingsKey = EffectsKey("effect_settings");
    if (root.GetEntryKind(settingsKey) != CPropertyContainer::kEntryChild)
        return false;
    const CPropertyContainer& settings = root.GetChild(settingsKey);
    int32_t count = 0;
    settings.GetInt(EffectsKey("number_of_effects"), count);
    // The count only gates the read: the loop walks the children that are there, so a count of 5
    // over two children gives at most two records.
    if (count == 0)
        return false;
    const auto skeleton = animation ? animation->GetSkeleton() : nullptr;
    for (auto at = settings.FirstChild(); at != settings.End(); at = settings.NextChild(at))
    {
        const CPropertyContainer& entry = settings.ChildAt(at);
        SEffectRecord record;
        if (!entry.GetInt(EffectsKey("uid"), record.uid))
            continue;
        for (const bool start : {true, false})
        {
            std::string names;
            if (!entry.GetString(EffectsKey(start ? "start_event" : "stop_event"), names) || names.empty())
                continue;
            SBinding binding;
            binding.handle = std::make_unique<CSendEvent>();
            binding.handle->Parse(names.c_str(), NAnimationSystem::kTrackEventLabel);
            binding.handle->Subscribe(this);
            binding.uid = record.uid;
            binding.start = start;
            m_bindings.push_back(std::move(binding));
        }
        std::string bone;
        // A negative index from the lookup becomes 0, so such an entry is placed on bone 0 and not
        // dropped.
        if (entry.GetString(EffectsKey("attached_to_bone"), bone) && skeleton)
            record.bone = std::max(skeleton->FindBoneIndex(bone), 0);
        // The results of these reads are not checked; the record's defaults, such as effect id -1,
        // are set beforehand for entries that lack a value.
        entry.GetInt(EffectsKey("effect_id"), record.effectId);
        entry.GetMatrix(EffectsKey("offset_mat"), record.offset);
        int32_t follow = 0;
        entry.GetInt(EffectsKey("update_matrix"), follow);
        // Exactly 1 means follow; 0, 2 or any other number leaves the effect where it started.
        record.followBone = follow == 1;
        entry.GetBool(EffectsKey("play_at_water_surface"), record.playAtWaterSurface);
        m_records.push_back(record);
    }
    // StartEffect searches by halving and needs this order. Stable sorting keeps equal uids in
    // reading order, so uids 7, 3, 7 become 3, 7, 7 and a start of 7 takes the one read first.
    std::stable_sort(m_records.begin(), m_records.end(),
                     [](const SEffectRecord& a, const SEffectRecord& b) { return a.uid < b.uid; });
    return !m_records.empty();
}

void CAnimatedModelEffects::HandleEvent(CEventChannel* channel, void* data)
{
    // Track events carry the object whose animation sent them.
    const auto* record = static_cast<const NAnimationSystem::STrackEventRecord*>(data);
    // Models can share event names; comparing the owner keeps one model's track events from
    // starting effects on another.
    if (!record || record->owner != m_owner)
        return;
    for (const SBinding& binding : m_bindings)
        if (binding.handle->Contains(channel))
        {
            if (binding.start)
                StartEffect(binding.uid);
            else
                StopEffect(binding.uid);
            return;
        }
}

// Translation sits in row 3, and the product applies from left to right: bone, then offset, then
// the owner's world matrix. A missing control or world matrix is replaced by a default-built
// matrix.
CMatrix4f CAnimatedModelEffects::BoneWorld(int32_t bone, const CMatrix4f& offset) const
{
    const CMatrix4f boneTransform = m_animation ? m_animation->GetBoneTransform(bone) : CMatrix4f();
    return boneTransform * offset * (m_world ? *m_world : CMatrix4f());
}

void CAnimatedModelEffects::StartEffect(int32_t uid)
{
    const auto found = std::lower_bound(m_records.begin(), m_records.end(), uid,
                                        [](const SEffectRecord& r, int32_t id) { return r.uid < id; });
    if (found == m_records.end() || found->uid != uid)
        return;
    const SEffectRecord& record = *found;
    CMatrix4f placed = BoneWorld(record.bone, record.offset);
    const CVector3f at = placed.GetTranslation();

    // The surface under the effect: the material of the body a ray straight
    // down meets, characters left out. The terrain's shape carries one word
    // for the whole field, so its material comes from the terrain's own map
    // at the hit point.
    SEffectInteractionKey surface{SEffectInteractionKey::kMaterial, -1};
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (physics)
    {
        CharacterIgnoreRaycastFilter filter;
        SPfxRayResult result;
        const SPfxRay ray{at + CVector3f(0.0f, 1.0f, 0.0f), CVector3f(0.0f, -1.0f, 0.0f)};
        if (physics->CastRay(ray, 0.0f, NAnimatedModelDetail::kSurfaceRayLength, result, 0, false, 0, filter) &&
            result.hitShape)
        {
            surface.value = static_cast<int32_t>(GetRayHitMaterialWord(result) & kPfxMaterialIndexMask);
            const IPfxInstance* instance = GetPfxInstance(result.hitBody);
            const CPhysicsSystem::IPfxMaterialManager* materials = physics->GetMaterialManager();
            if (materials && instance && instance->IsOfType(E_PFX_HEIGHT_FIELD))
            {
                // The fraction is of the whole ray length: an effect at height 250 casts from 251,
                // and a fraction of 0.02 puts the hit 2 units down, at 249.
                const CVector3f hit =
                    ray.origin + ray.direction * (NAnimatedModelDetail::kSurfaceRayLength * result.fraction);
                const int32_t terrain = materials->GetMaterialAt(hit);
                if (terrain >= 0)
                    surface.value = terrain;
            }
        }
    }
    m_lastSurface = surface;
    // At 199 the water key replaces whatever the ray found; at exactly 200 the material stays.
    if (at.y < NAnimatedModelDetail::kWaterEffectHeight)
    {
        surface = SEffectInteractionKey{SEffectInteractionKey::kWater, 0};
        const CPhysicsSystem::IPfxSea* sea = physics ? physics->GetSea() : nullptr;
        if (record.playAtWaterSurface && sea)
            placed.m[3][1] = sea->GetWaterHeight(at.x, at.z);
    }
    // Noted before the effect system is asked, so the placement and uid can be read even where
    // there is no effect system or the effect id is -1.
    m_lastPlacement = placed;
    m_lastStarted = uid;
    CEffectSystem* effects = CEffectSystem::GetInstance();
    if (!effects || record.effectId == -1)
        return;
    SRunning running;
    running.uid = uid;
    running.bone = record.bone;
    running.follow = record.followBone;
    running.offset = record.offset;
    if (!effects->PlayEffect(record.effectId, surface, &placed, nullptr, nullptr, &running.effect))
        return;
    m_running.push_back(std::move(running));
    // Effects on hooves start many times a second: the first one tells.
    static std::atomic<bool> s_told{false};
    if (!s_told.exchange(true))
        DebugPrintf("CAnimatedModelEffects: the first model effect started: uid %d (effect %d) on bone %d at "
                    "(%.1f, %.1f, %.1f)%s\n",
                    uid, record.effectId, record.bone, double(placed.m[3][0]), double(placed.m[3][1]),
                    double(placed.m[3][2]), record.followBone ? ", following its bone" : "");
}

void CAnimatedModelEffects::StopEffect(int32_t uid)
{
    // One uid can be running several times, since each successful start adds an entry; all of them
    // are stopped and dropped together.
    std::erase_if(m_running, [uid](SRunning& running) {
        if (running.uid != uid)
            return false;
        if (std::shared_ptr<CEffect> effect = running.effect.lock())
            effect->Stop(false);
        return true;
    });
}

void CAnimatedModelEffects::Update()
{
    std::erase_if(m_running, [](const SRunning& running) { return running.effect.expired(); });
    for (const SRunning& running : m_running)
        if (running.follow)
            if (std::shared_ptr<CEffect> effect = running.effect.lock())
                effect->SetTransform(BoneWorld(running.bone, running.offset));
}

// --- model --------------------------------------------------------------------

CAnimatedModel::CAnimatedModel() = default;

// The effects go first because they point to m_world and m_animation. The control is handed over
// for later deletion, so it may outlive this object; the state machine instance is shared with the
// rules given to that control, and clearing its owner keeps it from naming a destroyed model.
CAnimatedModel::~CAnimatedModel()
{
    m_effects.reset();
    if (m_ragdoll)
        m_ragdoll->RemoveFromWorld();
    m_ragdoll.reset();
    m_ragdollParameters.reset();
    if (m_animation)
        NCharacterSystem::DeferAnimationControlDeletion(std::move(m_animation));
    m_rules.reset();
    if (m_instance)
        m_instance->SetOwner(nullptr);
    m_instance.reset();
    m_set.reset();
}

// Each step needs the ones before: the rules take the instance, the control takes the set and the
// rules, and the effects take the control. m_loaded is cleared first and set last, so a failure
// partway leaves a model that Update and DoAct ignore.
bool CAnimatedModel::Load(const std::string& skeleton, const std::string& stateMachine,
                          const std::string& animationSet, const std::string& effectsFile, const CMatrix4f& world)
{
    m_loaded = false;
    m_stateMachineName = stateMachine;
    // 1.
    if (skeleton.empty() || stateMachine.empty() || animationSet.empty())
        return false;
    // 2.
    m_world = world;
    const NLibrary::CSyncReadScope syncReading(67, __FILE__, "Loading Animated model resources");
    // 3.
    NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance();
    m_instance = animations ? animations->CreateStateMachineInstance(stateMachine) : nullptr;
    if (!m_instance)
        return false;
    // 4.
    m_rules = std::make_shared<NCharacterSystem::CRuleSystem>(m_instance);
    m_rules->SetActs(NAnimationSystem::EventIdString("AM_ACT_UPDATE"), NAnimationSystem::EventIdString("AM_ACT_NONE"));
    // 5.
    NAnimationSystem::CAnimationSetManager* sets = NAnimationSystem::CAnimationSetManager::GetInstance();
    std::string directory;
    if (const CPathManager* paths = CPathManager::GetInstance())
        directory = paths->GetDirectory(CPathManager::KeyOf("AnimationDirectory"));
    // Directory and name are joined without a separator, so one of them must supply it. With no
    // path manager the name stands alone.
    m_set = sets ? sets->GetAnimationSetFromFile(directory + animationSet) : nullptr;
    if (!m_set)
        return false;
    // The model's clips are read now, while reading may wait: its states
    // start them later inside frames, where it may not.
    m_clips.clear();
    // The animation manager is not null here, since the instance was made through it. Clips that
    // cannot be had are passed over without failing the load.
    for (const std::string& file : m_set->GetAnimationFiles())
        if (std::shared_ptr<NAnimationSystem::IAnimation> clip = animations->GetAnimation(file))
            m_clips.push_back(std::move(clip));
    // 6.
    if (m_animation)
        NCharacterSystem::DeferAnimationControlDeletion(std::move(m_animation));
    m_animation = std::make_unique<NCharacterSystem::CAnimationControl>();
    const std::shared_ptr<const NAnimationSystem::CAnimationSet> setList[] = {m_set};
    const std::shared_ptr<NCharacterSystem::CRuleSystem> rules[] = {m_rules};
    m_animation->Init(nullptr, skeleton, 1, setList, rules);
    // 7.
    if (m_animation->GetSkeleton() && !effectsFile.empty())
    {
        // HandleEvent compares owners as bare addresses, so this cast must be to the same base as
        // the one given to SetOwner below.
        m_effects = std::make_unique<CAnimatedModelEffects>(static_cast<const CRtti*>(this), &m_world);
        m_effects->LoadEffects(effectsFile, m_animation.get());
    }
    // 8.
    m_instance->SetOwner(static_cast<CRtti*>(this));
    m_loaded = true;
    return true;
}

void CAnimatedModel::Update(const CMatrix4f& ownerTransform, float dt)
{
    if (!m_loaded)
        return;
    const CVector3f position = ownerTransform.GetTranslation();
    // Movement is the step since the last call: from x 10.0 to 10.5 gives 0.5. The first call has
    // no earlier position and would otherwise count the whole distance from the origin.
    m_movement = m_firstFrame ? CVector3f(0.0f, 0.0f, 0.0f) : position - m_lastPosition;
    m_firstFrame = false;
    m_lastPosition = position;
    // Set before the animation runs because effects started by its track events are placed with
    // this matrix.
    m_world = ownerTransform;
    if (m_animation->IsInitialised())
    {
        m_animation->UpdateLayers(dt);
        m_animation->ProcessTrackEvents(dt);
        m_animation->UpdatePose(dt);
        m_animation->ApplyPoseModifiers();
    }
    const NAnimationSystem::StateIdString from = m_rules->GetCurrentStateName();
    m_rules->FireUpdateAct();
    std::vector<std::shared_ptr<NAnimationSystem::ISampler>> playing;
    m_rules->UpdateState(dt, playing);
    if (m_rules->GetCurrentStateName() != from)
        DebugPrintf("CAnimatedModel: \"%s\" moved on: %s -> %s\n", m_stateMachineName.c_str(), from.c_str(),
                    m_rules->GetCurrentStateName().c_str());
    if (m_effects)
        m_effects->Update();
    UpdateRagdoll(dt);
}

bool CAnimatedModel::DoAct(const NAnimationSystem::EventIdString& act)
{
    if (!m_loaded)
        return false;
    m_lastAct = act;
    const NAnimationSystem::StateIdString from = m_rules->GetCurrentStateName();
    if (!m_rules->DoAct(act))
        return false;
    DebugPrintf("CAnimatedModel: \"%s\" took %s: %s -> %s\n", m_stateMachineName.c_str(), act.c_str(),
                from.c_str(), m_rules->GetCurrentStateName().c_str());
    return true;
}

// Forgetting the applied parameters makes the next update apply the current set to the new ragdoll
// too.
void CAnimatedModel::SetRagdoll(std::shared_ptr<NAnimationSystem::IRagdollInstance> ragdoll)
{
    m_ragdoll = std::move(ragdoll);
    m_appliedParameters = nullptr;
}

// Takes effect in UpdateRagdoll, which compares addresses: passing the same object again does not
// reapply it, and null leaves the ragdoll with what it had.
void CAnimatedModel::SetRagdollParameters(std::shared_ptr<const NAnimationSystem::SRagdollParameters> parameters)
{
    m_ragdollParameters = std::move(parameters);
}

NCharacterSystem::ICharacterAnimationSource* CAnimatedModel::GetAnimationSource() const
{
    if (m_source)
        return m_source;
    return m_loaded && m_animation && m_animation->IsInitialised() ? m_animation.get() : nullptr;
}

void CAnimatedModel::UpdateRagdoll(float dt)
{
    if (!m_ragdoll || !m_animation || !m_animation->GetPose())
        return;
    NAnimationSystem::IPoseProducer* pose = m_animation->GetPose().get();
    if (!m_ragdoll->IsInWorld())
    {
        m_ragdoll->AddToWorld();
        m_ragdoll->SetPose(m_world, pose);
    }
    if (m_ragdollParameters && m_ragdollParameters.get() != m_appliedParameters)
    {
        m_ragdoll->ApplyParameters(*m_ragdollParameters);
        m_appliedParameters = m_ragdollParameters.get();
    }
    if (dt != 0.0f)
    {
        // The target lies one step ahead, as if the owner repeated its last movement: at x 10.5
        // after a step of 0.5 the target is 11.0. With dt 0 no target is set.
        CMatrix4f moved = m_world;
        moved.SetTranslation(m_world.GetTranslation() + m_movement);
        m_ragdoll->SetTargetPose(moved, *pose);
    }
}
