/*
 * Steps the animal and player characters through the numbered phases of a frame. BeginFrame copies
 * the manager's list and runs phase -1, PreSimulate runs phase 0 on that copy, and Update runs
 * phases 1 to 4, either one character after another or with phase 2 spread over worker jobs.
 * Update also waits for the sampling groups before it deletes animation controls, and kicks the
 * groups again at its end. PostUpdate then works from the manager's own list, because Update has
 * emptied the copy.
 */
#include "Game/Character/CharacterUpdateGameObject.h"

#include "Base/Clock.h"
#include "Base/Conc.h"
#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Character/AnimationSamplingGroup.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterComponent.h"
#include "Game/Character/CharacterManagerBase.h"
#include "Game/Character/GameCharacter.h"
#include "Physics/PfxInstance.h"

#include <array>
#include <bit>
#include <mutex>

// Registration takes these names and the jobs' type keys are made from them, so both sides must
// use the same constants.
const char NCharacterSystem::kCharacterUpdatePartialJob[] = "character_update_partial_RO";
const char NCharacterSystem::kCharacterBuildListsJob[] = "character_build_lists";
const char NCharacterSystem::kAnimalCharacterUpdatePartialJob[] = "animal_character_update_partial_RO";
const char NCharacterSystem::kUpdatePlayerProxyJob[] = "update_player_proxy_id";

namespace NCharacterSystem
{
namespace
{
// 128 places as the frame's usual budget; the rest wait in the overflow
// instead of leaking.
struct SPendingControlDeletions
{
    // Guards all the fields below. The first count places of the array hold controls and the
    // others are null.
    std::mutex lock;
    std::array<std::unique_ptr<CAnimationControl>, 128> controls;
    size_t count = 0;
    std::vector<std::unique_ptr<CAnimationControl>> overflow;
};

// Never destroyed: controls still waiting at exit would be deleted after the
// skeletons, sets and palette jobs they point into, so the exit leaves them.
SPendingControlDeletions& PendingControlDeletions()
{
    static SPendingControlDeletions* const pending = new SPendingControlDeletions;
    return *pending;
}

const CRtti::TClassId& AnimalCharacterClassId()
{
    static const CRtti::TClassId id("CAnimalCharacter");
    return id;
}

const CRtti::TClassId& PlayerCharacterClassId()
{
    static const CRtti::TClassId id("CCharacter");
    return id;
}

// The character around the base when it is an animal or a player character.
CGameCharacter* SteppedCharacter(CCharacterBase* base)
{
    // Null, a base without a game character and a character of another class all give null, so
    // callers can pass on what they find in a list.
    CGameCharacter* character = base ? base->GetGameCharacter() : nullptr;
    if (!character)
        return nullptr;
    if (character->IsKindOf(AnimalCharacterClassId()) || character->IsKindOf(PlayerCharacterClassId()))
        return character;
    return nullptr;
}

// A character without a component has nothing to keep off the workers.
bool TakesCharacterPartialJobs(CGameCharacter& character)
{
    const ICharacterComponent* component = character.GetComponent();
    return !component || component->TakesPartialUpdateJobs(character.GetBase());
}

// The bits travel, not the number: 1.0f becomes 0x3F800000 and comes back as 1.0f. An ordinary
// conversion to an integer would turn a dt of 0.016 into 0.
uintptr_t CharacterJobFloatWord(float value) { return std::bit_cast<uint32_t>(value); }
float CharacterJobWordFloat(uintptr_t value) { return std::bit_cast<float>(static_cast<uint32_t>(value)); }

// Arguments: the character, dt, the phase.
void PartialUpdateInvoker(const Conc::SJobDescriptor& descriptor, Conc::SJob& job)
{
    // The order must match the arguments that AddPartialJobs sets. They are all read before
    // RestoreJobArguments is called on the job.
    auto* character = reinterpret_cast<CCharacterBase*>(job.arguments[0].value);
    const float dt = CharacterJobWordFloat(job.arguments[1].value);
    const auto phase = static_cast<int32_t>(job.arguments[2].value);
    Conc::SetJobResult(job, UpdatePartialRO(character, dt, phase));
    Conc::RestoreJobArguments(descriptor, job);
}

// Arguments: the update object, dt.
void BuildListsInvoker(const Conc::SJobDescriptor& descriptor, Conc::SJob& job)
{
    auto* update = reinterpret_cast<CCharacterUpdateGameObject*>(job.arguments[0].value);
    if (update)
        update->CharacterBuildLists(CharacterJobWordFloat(job.arguments[1].value));
    Conc::SetJobResult(job, 0);
    Conc::RestoreJobArguments(descriptor, job);
}

// Argument: the character manager.
uintptr_t UpdatePlayerProxyTask(uintptr_t argument)
{
    if (auto* manager = reinterpret_cast<CCharacterManagerBase*>(argument))
        manager->UpdatePlayerProxy();
    return 0;
}

uint32_t PartialUpdateJobKey() { return Conc::MakeJobTypeKey(kCharacterUpdatePartialJob); }
uint32_t AnimalPartialUpdateJobKey() { return Conc::MakeJobTypeKey(kAnimalCharacterUpdatePartialJob); }
} // namespace

void RegisterCharacterUpdateJobTypes()
{
    // Each update object calls this from its constructor; the flag makes sure the types are
    // registered once, even from several threads.
    static std::once_flag registered;
    std::call_once(registered, [] {
        // Places not named in the list are zero, so the number of leading words tells how many
        // arguments the job carries: three for character, dt and phase, two for update object and
        // dt.
        const uint32_t threeWords[Conc::kMaxTaskArguments] = {Conc::kArgumentWord, Conc::kArgumentWord,
                                                              Conc::kArgumentWord};
        const uint32_t twoWords[Conc::kMaxTaskArguments] = {Conc::kArgumentWord, Conc::kArgumentWord, 0};
        Conc::RegisterJobType(kCharacterUpdatePartialJob, &PartialUpdateInvoker, nullptr, threeWords);
        Conc::RegisterJobType(kCharacterBuildListsJob, &BuildListsInvoker, nullptr, twoWords);
        Conc::RegisterJobType(kAnimalCharacterUpdatePartialJob, &PartialUpdateInvoker, nullptr, threeWords);
        Conc::RegisterJobType(kUpdatePlayerProxyJob, &UpdatePlayerProxyTask);
    });
}

bool StepCharacterPhase(CCharacterBase* base, int32_t phase, float dt)
{
    // The result tells whether the character was of a stepped class, not how the phase went.
    CGameCharacter* character = SteppedCharacter(base);
    if (!character)
        return false;
    character->UpdatePhase(phase, dt);
    return true;
}

uintptr_t UpdatePartialRO(CCharacterBase* character, float dt, int32_t phase)
{
    PROFILE_SCOPE("UpdatePartialRO", "GAME");
    StepCharacterPhase(character, phase, dt);
    return 0;
}

void DeferAnimationControlDeletion(std::unique_ptr<CAnimationControl> control)
{
    if (!control)
        return;
    SPendingControlDeletions& pending = PendingControlDeletions();
    std::lock_guard<std::mutex> hold(pending.lock);
    // With 127 waiting, the next control takes place 127 and the count becomes 128; the one after
    // that goes to the overflow.
    if (pending.count < pending.controls.size())
        pending.controls[pending.count++] = std::move(control);
    else
        pending.overflow.push_back(std::move(control));
}

void DeletePendingAnimationControls()
{
    SPendingControlDeletions& pending = PendingControlDeletions();
    // The waiting controls are moved here and destroyed when the function returns. If they died
    // under the lock, a destructor that deferred another control would lock the same mutex twice,
    // and other threads would wait for all the deletions.
    std::array<std::unique_ptr<CAnimationControl>, 128> controls;
    std::vector<std::unique_ptr<CAnimationControl>> overflow;
    {
        std::lock_guard<std::mutex> hold(pending.lock);
        for (size_t index = 0; index < pending.count; ++index)
            controls[index] = std::move(pending.controls[index]);
        // The moved-from places are null, so resetting the count is enough to reuse them.
        pending.count = 0;
        overflow.swap(pending.overflow);
    }
    // The controls go here, outside the lock.
}

size_t GetPendingAnimationControlCount()
{
    SPendingControlDeletions& pending = PendingControlDeletions();
    std::lock_guard<std::mutex> hold(pending.lock);
    return pending.count + pending.overflow.size();
}

CCharacterUpdateGameObject::CCharacterUpdateGameObject(CCharacterManagerBase& manager) : m_manager(manager)
{
    SetFlags(kFlagUpdateWanted);
    RegisterCharacterUpdateJobTypes();
}

CCharacterUpdateGameObject::~CCharacterUpdateGameObject() = default;

void CCharacterUpdateGameObject::BeginFrame(float dt)
{
    ++m_framesBegun;
    // This copy serves PreSimulate and the threaded schedule until Update clears it. It holds
    // plain pointers, so a character in it must stay alive until then.
    m_frameList = m_manager.GetCharacters();
    for (CCharacterBase* character : m_frameList)
        StepCharacterPhase(character, -1, dt);
}

void CCharacterUpdateGameObject::PreSimulate(float stepTime)
{
    for (CCharacterBase* character : m_frameList)
        StepCharacterPhase(character, 0, stepTime);
}

bool CCharacterUpdateGameObject::Update(float dt)
{
    ++m_updates;
    for (size_t index = 0; index < CCharacterManagerBase::kSamplingGroupCount; ++index)
    {
        // The sampling kicked by the previous update has to end before controls are deleted and
        // characters stepped; otherwise it could still be running on what changes here.
        CAnimationSamplingGroup& group = m_manager.GetSamplingGroup(index);
        group.Wait();
        group.Advance(dt);
    }
    DeletePendingAnimationControls();
    // The serial schedule is also the fallback when the job system is not running.
    if (m_threaded && Conc::IsInitialized())
        RunThreadedSchedule(dt);
    else
        RunSerialSchedule(dt);
    // No write when empty: the physics thread may be reading it meanwhile.
    if (!m_frameList.empty())
        m_frameList.clear();
    const Base::CClock* clock = Base::CClock::GetInstance();
    const uint32_t frame = clock ? clock->GetFrameCounter() : 0;
    // Kicked last, when all phases are through, so the sampling starts from this frame's finished
    // state.
    for (size_t index = 0; index < CCharacterManagerBase::kSamplingGroupCount; ++index)
        m_manager.GetSamplingGroup(index).Kick(frame);
    return true;
}

// One character finishes all four phases before the next begins; the copy
// keeps characters added or removed meanwhile out of this pass.
void CCharacterUpdateGameObject::RunSerialSchedule(float dt)
{
    const std::vector<CCharacterBase*> characters = m_manager.GetCharacters();
    for (CCharacterBase* character : characters)
    {
        if (!SteppedCharacter(character))
            continue;
        StepCharacterPhase(character, 1, dt);
        // Phases 2 and 3 go through the same function as the jobs, here directly on the calling
        // thread.
        UpdatePartialRO(character, dt, 2);
        UpdatePartialRO(character, dt, 3);
        StepCharacterPhase(character, 4, dt);
    }
}

void CCharacterUpdateGameObject::RunThreadedSchedule(float dt)
{
    PROFILE_SCOPE("CCharacterUpdateGameObject::CharacterInitialKickAndMainThreadProcessing", "GAME");
    // Characters that keep out of the partial jobs get another phase -1 step here.
    // CharacterBuildLists passes them over, so in this schedule they go without phases 2 and 3.
    for (CCharacterBase* base : m_manager.GetCharacters())
    {
        CGameCharacter* character = SteppedCharacter(base);
        if (character && !TakesCharacterPartialJobs(*character))
            StepCharacterPhase(base, -1, dt);
    }
    for (CCharacterBase* character : m_frameList)
        StepCharacterPhase(character, 1, dt);

    m_batches.clear();
    m_unbatched.clear();
    Conc::SJob* build = Conc::AllocJob();
    if (build)
    {
        build->typeKey = Conc::MakeJobTypeKey(kCharacterBuildListsJob);
        build->queue = Conc::QUEUE_WORKERS;
        Conc::SetJobArgument(*build, 0, reinterpret_cast<uintptr_t>(this));
        Conc::SetJobArgument(*build, 1, CharacterJobFloatWord(dt), sizeof(float));
        // The id is copied before the job is submitted, because the job may finish and its storage
        // be reused before the wait below.
        const uint32_t id = build->id;
        Conc::SubmitJob(*build);
        Conc::RunPendingJobs();
        // The job fills m_batches and m_unbatched without a lock, so nothing here may read them
        // before it is done.
        Conc::WaitForJob(id, true);
    }
    else
    {
        CharacterBuildLists(dt);
    }

    // A held job goes first: its prerequisite may finish at once.
    for (Conc::SJobGroup* batch : m_batches)
        for (uint32_t index = batch->count; index-- > 0;)
            Conc::SubmitJob(*batch->jobs[index]);
    // All batches are submitted before the first wait, so the work of different characters can
    // overlap.
    Conc::RunPendingJobs();
    for (Conc::SJobGroup* batch : m_batches)
        Conc::WaitForGroup(*batch);
    m_batches.clear();
    // These characters got no jobs, so both phases run here in order; they must not be skipped, or
    // phase 4 would follow phase 1 directly.
    for (CCharacterBase* character : m_unbatched)
    {
        UpdatePartialRO(character, dt, 2);
        UpdatePartialRO(character, dt, 3);
    }
    m_unbatched.clear();

    // Phase 4 starts after the phases 2 and 3 of all characters have ended, not just those of its
    // own.
    for (CCharacterBase* character : m_frameList)
        StepCharacterPhase(character, 4, dt);
}

void CCharacterUpdateGameObject::CharacterBuildLists(float dt)
{
    PROFILE_SCOPE("CharacterBuildLists", "GAME");
    const std::vector<CCharacterBase*> characters = m_manager.GetCharacters();
    m_batches.reserve(characters.size());
    for (CCharacterBase* base : characters)
    {
        Conc::SJobGroup* batch = Conc::AllocGroup();
        // The group is made before the character is checked, so a batch may stay empty; the
        // schedule then submits nothing for it.
        if (batch)
            m_batches.push_back(batch);
        CGameCharacter* character = SteppedCharacter(base);
        if (!character || !TakesCharacterPartialJobs(*character))
            continue;
        // Both keys lead to the same invoker; they differ in the job's name.
        const uint32_t typeKey = character->IsKindOf(AnimalCharacterClassId()) ? AnimalPartialUpdateJobKey()
                                                                               : PartialUpdateJobKey();
        if (batch)
            AddPartialJobs(*batch, base, typeKey, dt);
        else
            m_unbatched.push_back(base);
    }
}

// Job A (phase 2) on the workers; job B (phase 3) on the main thread, queued
// when A finishes.
void CCharacterUpdateGameObject::AddPartialJobs(Conc::SJobGroup& batch, CCharacterBase* character,
                                                uint32_t typeKey, float dt)
{
    Conc::SJob* first = Conc::AllocJob();
    // The second job is requested only if the first was given. If either is missing, the first is
    // released and the character joins the unbatched ones, so phase 2 never goes out as a job
    // without its phase 3.
    Conc::SJob* second = first ? Conc::AllocJob() : nullptr;
    if (!second)
    {
        if (first)
            Conc::FreeJob(first->id);
        m_unbatched.push_back(character);
        return;
    }
    const struct
    {
        Conc::SJob* job;
        uint32_t queue;
        int32_t phase;
    } parts[2] = {{first, Conc::QUEUE_WORKERS, 2}, {second, Conc::QUEUE_MAIN_THREAD, 3}};
    for (const auto& part : parts)
    {
        part.job->typeKey = typeKey;
        part.job->queue = part.queue;
        Conc::SetJobArgument(*part.job, 0, reinterpret_cast<uintptr_t>(character));
        Conc::SetJobArgument(*part.job, 1, CharacterJobFloatWord(dt), sizeof(float));
        Conc::SetJobArgument(*part.job, 2, static_cast<uint32_t>(part.phase), sizeof(int32_t));
    }
    // Makes the second job wait for the first, which keeps phase 3 behind phase 2 although they
    // use different queues.
    Conc::AddDependent(*first, *second);
    // The order matters: the first job gets index 0 and the second index 1, and
    // RunThreadedSchedule submits from the highest index down. The dependent job is thus already
    // submitted when its prerequisite starts.
    Conc::AddJobToGroup(batch, *first);
    Conc::AddJobToGroup(batch, *second);
}

void CCharacterUpdateGameObject::PostUpdate(float dt)
{
    // Characters added since BeginFrame are included here, and those the manager has dropped are
    // not.
    for (CCharacterBase* base : m_manager.GetCharacters())
    {
        if (CGameCharacter* character = SteppedCharacter(base))
            character->CharacterPostUpdate(dt);
    }
}

void CCharacterManagerPrePhysicsUpdateCallbackObject::PreSimulate(NPlatform::CPhysicsWorld&, float stepTime)
{
    // Passes the physics world's step time on, so phase 0 follows the physics steps rather than
    // the frame's dt.
    m_update.PreSimulate(stepTime);
}
} // namespace NCharacterSystem
