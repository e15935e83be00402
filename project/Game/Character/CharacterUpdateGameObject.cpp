#include "Game/Character/CharacterUpdateGameObject.h"

#include "Game/Animation/AnimationControl.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterManagerBase.h"
#include "Game/Character/GameCharacter.h"

#include <array>
#include <mutex>

namespace NCharacterSystem
{
namespace
{
// 128 places as the frame's usual budget; the rest wait in the overflow
// instead of leaking.
struct SPendingControlDeletions
{
    std::mutex lock;
    std::array<std::unique_ptr<CAnimationControl>, 128> controls;
    size_t count = 0;
    std::vector<std::unique_ptr<CAnimationControl>> overflow;
};

SPendingControlDeletions& PendingControlDeletions()
{
    static SPendingControlDeletions pending;
    return pending;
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
    CGameCharacter* character = base ? base->GetGameCharacter() : nullptr;
    if (!character)
        return nullptr;
    if (character->IsKindOf(AnimalCharacterClassId()) || character->IsKindOf(PlayerCharacterClassId()))
        return character;
    return nullptr;
}
} // namespace

bool StepCharacterPhase(CCharacterBase* base, int32_t phase, float dt)
{
    CGameCharacter* character = SteppedCharacter(base);
    if (!character)
        return false;
    character->UpdatePhase(phase, dt);
    return true;
}

uintptr_t UpdatePartialRO(CCharacterBase* character, float dt, int32_t phase)
{
    StepCharacterPhase(character, phase, dt);
    return 0;
}

void DeferAnimationControlDeletion(std::unique_ptr<CAnimationControl> control)
{
    if (!control)
        return;
    SPendingControlDeletions& pending = PendingControlDeletions();
    std::lock_guard<std::mutex> hold(pending.lock);
    if (pending.count < pending.controls.size())
        pending.controls[pending.count++] = std::move(control);
    else
        pending.overflow.push_back(std::move(control));
}

void DeletePendingAnimationControls()
{
    SPendingControlDeletions& pending = PendingControlDeletions();
    std::array<std::unique_ptr<CAnimationControl>, 128> controls;
    std::vector<std::unique_ptr<CAnimationControl>> overflow;
    {
        std::lock_guard<std::mutex> hold(pending.lock);
        for (size_t index = 0; index < pending.count; ++index)
            controls[index] = std::move(pending.controls[index]);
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
}

CCharacterUpdateGameObject::~CCharacterUpdateGameObject() = default;

void CCharacterUpdateGameObject::BeginFrame(float dt)
{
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
    DeletePendingAnimationControls();
    RunSerialSchedule(dt);
    // No write when empty: the physics thread may be reading it meanwhile.
    if (!m_frameList.empty())
        m_frameList.clear();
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
        UpdatePartialRO(character, dt, 2);
        UpdatePartialRO(character, dt, 3);
        StepCharacterPhase(character, 4, dt);
    }
}

void CCharacterUpdateGameObject::PostUpdate(float dt)
{
    for (CCharacterBase* base : m_manager.GetCharacters())
    {
        if (CGameCharacter* character = SteppedCharacter(base))
            character->CharacterPostUpdate(dt);
    }
}

void CCharacterManagerPrePhysicsUpdateCallbackObject::PreSimulate(NPlatform::CPhysicsWorld&, float stepTime)
{
    m_update.PreSimulate(stepTime);
}
} // namespace NCharacterSystem
