#pragma once
#include "Game/World/GameObject.h"
#include "Physics/PfxPreSimulationCallback.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

private:
    void RunSerialSchedule(float dt);

    CCharacterManagerBase& m_manager;
    std::vector<CCharacterBase*> m_frameList;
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
