#pragma once
#include "Game/World/GameObject.h"
#include "Physics/PfxPreSimulationCallback.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Conc
{
struct SJobGroup;
}

namespace NCharacterSystem
{
class CAnimationControl;
class CCharacterBase;
class CCharacterManagerBase;

// Steps every animal and player character of the manager through the
// numbered phases of the frame from the world's object update. Main thread;
// phase 0 comes from the physics layer's stepping thread.
class CCharacterUpdateGameObject : public CGameObject
{
    RTTI_CLASS_IDENTITY("CCharacterUpdateGameObject", CGameObject)

public:
    explicit CCharacterUpdateGameObject(CCharacterManagerBase& manager);
    ~CCharacterUpdateGameObject() override;

    // Start of a RUN frame, before the physics step: the frame list becomes
    // the manager's list and each character gets phase -1.
    void BeginFrame(float dt);
    // Phase 0 for each character of the frame list.
    void PreSimulate(float stepTime);
    // Deletes the controls of characters gone since the last call, then
    // phases 1 to 4 one character at a time; always true.
    bool Update(float dt) override;
    void PostUpdate(float dt) override;
    int32_t GetUpdatePriority() const override { return -10; }
    void Reserved28(void* first, void* second) override
    {
        (void)first;
        (void)second;
    }

    const std::vector<CCharacterBase*>& GetFrameList() const { return m_frameList; }
    // Frames begun and updates run since construction.
    uint32_t GetFramesBegun() const { return m_framesBegun; }
    uint32_t GetUpdateCount() const { return m_updates; }

    // Phases 2 and 3 as jobs (2 on the workers, 3 on the main thread after
    // it); off unless switched on. Needs the job system running.
    void SetThreaded(bool on) { m_threaded = on; }
    bool IsThreaded() const { return m_threaded; }

    // Job body on a worker: one batch per character of the manager's list,
    // holding the two partial-phase jobs of an animal or player character
    // that takes them. The main thread waits meanwhile.
    void CharacterBuildLists(float dt);

private:
    void RunSerialSchedule(float dt);
    void RunThreadedSchedule(float dt);
    void AddPartialJobs(Conc::SJobGroup& batch, CCharacterBase* character, uint32_t typeKey, float dt);

    CCharacterManagerBase& m_manager;
    std::vector<CCharacterBase*> m_frameList;
    // Written by CharacterBuildLists, read by the main thread once it is done.
    std::vector<Conc::SJobGroup*> m_batches;
    // Characters whose jobs could not be had: their phases 2 and 3 run on the
    // main thread after the batches.
    std::vector<CCharacterBase*> m_unbatched;
    bool m_threaded = false;
    uint32_t m_framesBegun = 0;
    uint32_t m_updates = 0;
};

// Calls phase 0 of the update's frame list before each physics step.
class CCharacterManagerPrePhysicsUpdateCallbackObject : public CPfxPreSimulationCallback
{
public:
    explicit CCharacterManagerPrePhysicsUpdateCallbackObject(CCharacterUpdateGameObject& update)
        : m_update(update)
    {
    }
    void PreSimulate(NPlatform::CPhysicsWorld& world, float stepTime) override;

private:
    CCharacterUpdateGameObject& m_update;
};

// The job types of the update, registered once per process by the first
// update object.
extern const char kCharacterUpdatePartialJob[];
extern const char kCharacterBuildListsJob[];
extern const char kAnimalCharacterUpdatePartialJob[];
extern const char kUpdatePlayerProxyJob[];
void RegisterCharacterUpdateJobTypes();

// The phase step of a character that is an animal or a player character;
// false (nothing called) for any other class.
bool StepCharacterPhase(CCharacterBase* character, int32_t phase, float dt);
// Phases 2 and 3: the part of a character's step that changes only its own
// state. Returns 0.
uintptr_t UpdatePartialRO(CCharacterBase* character, float dt, int32_t phase);

// A character's animation control outlives it until the next character
// update, so that a sampling job still reading it finishes first.
void DeferAnimationControlDeletion(std::unique_ptr<CAnimationControl> control);
void DeletePendingAnimationControls();
size_t GetPendingAnimationControlCount();
} // namespace NCharacterSystem
