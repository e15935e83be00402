/*
 * Connects an AI agent to the character it moves and answers the AI's questions about that
 * character. SetCharacter shares ownership of the character and registers the avatar with its
 * body, and the destructor undoes that link. UpdateController hands the action map to the
 * character's controller, creating the controller on demand, and PostUpdate then drops the frame
 * flag. Bone and world matrix queries prefer the character and fall back to the body given to
 * SetBody. Hits and messages arrive from the game side and leave times behind for later queries.
 * The AI input names and the body maker are separate services at the end.
 */
#include "Game/Character/AgentAvatar.h"

#include "AI/AISystem.h"
#include "AI/Agent.h"
#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/RagdollInstance.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Character/AgentBody.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterController.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/ContextAction.h"
#include "Game/World/GameObject.h"
#include "Game/World/GameWorld.h"
#include "Game/World/WorldInterface.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputDeviceManager.h"

#include <algorithm>
#include <cstdint>

const CRtti::TClassId& CAgentAvatar::StaticClassId()
{
    // Built on the first call, so it is ready even when asked for during another file's static
    // initialisation.
    static const CRtti::TClassId id("CAgentAvatar");
    return id;
}

// Each agent has a map of its own: an empty name always makes a new one.
CAgentAvatar::CAgentAvatar()
{
    // With a device manager the map is borrowed and must be released; without one the avatar owns
    // a map itself. Whether m_ownActions is set tells the two cases apart later.
    if (Input::CInputDeviceManager* devices = Input::CInputDeviceManager::GetInstance())
    {
        m_actions = devices->AcquireActionMap("", kActionCount);
        return;
    }
    m_ownActions = std::make_unique<Input::CInputActionMap>(nullptr, "", kActionCount);
    m_ownActions->SetEnabled(true);
    m_actions = m_ownActions.get();
}

CAgentAvatar::~CAgentAvatar()
{
    // An owned map is deleted by its unique_ptr, so releasing it here as well would give it up
    // twice.
    if (m_actions && !m_ownActions)
        m_actions->Release();
    CGameCharacter* body = m_character ? m_character->GetGameCharacter() : nullptr;
    // The link is cleared only while the body still points here: another avatar may have taken the
    // body over since, and must keep it.
    if (body &&
        (body->IsKindOf(CCharacter::StaticClassId()) || body->IsKindOf(CAnimalCharacter::StaticClassId())) &&
        body->GetAvatar() == this)
        body->SetAvatar(nullptr);
}

void CAgentAvatar::SetCharacter(std::shared_ptr<NCharacterSystem::CCharacterBase> character)
{
    m_character = std::move(character);
    if (CGameCharacter* body = m_character ? m_character->GetGameCharacter() : nullptr)
        body->SetAvatar(this);
}

void CAgentAvatar::UpdateController(float dt)
{
    if (!m_character || !m_actions)
        return;
    // The character holds its controller weakly. Locking it tests that it exists and keeps it
    // alive until Update returns.
    std::shared_ptr<NCharacterSystem::CCharacterController> controller = m_character->GetController().lock();
    if (!controller)
    {
        if (CCharacterManager* manager = CCharacterManager::GetInstance())
            manager->AssignController(*m_character);
        // A new controller is reached through the character, so the link is locked again. If there
        // is still none, the next call tries the assignment afresh.
        controller = m_character->GetController().lock();
        if (!controller)
            return;
    }
    controller->Update(m_character.get(), m_actions, dt);
}

// The body's proxy (the move phase hands it the velocity and integrates it)
// and its ragdoll (the pose and bone phases set the target pose) are stepped
// once per frame by the character update; stepping them here too would move
// an AI-driven body twice as far as a player-driven one.
void CAgentAvatar::PostUpdate(float dt)
{
    (void)dt;
    // The flag lasts from SetFrameFlag to this call, so code that depends on it has to read it
    // earlier in the frame.
    m_frameFlag = false;
    m_flags[2] = 0;
}

int CAgentAvatar::GetBoneIndex(const std::string& bone)
{
    const auto& skeleton = m_character ? m_character->GetSkeleton() : nullptr;
    const int index = skeleton ? skeleton->FindBoneIndex(bone) : -1;
    // Both a missing skeleton and an unknown name become 0, so callers never see a negative index,
    // but 0 does not prove that the name was found.
    return index < 0 ? 0 : index;
}

void CAgentAvatar::GetBoneTransform(int bone, CMatrix4f& transform)
{
    // Without an animation control the bone number is ignored and the whole body's matrix is
    // given. With no body either, transform keeps what the caller put in it.
    if (const NCharacterSystem::CAnimationControl* control =
            m_character ? m_character->GetAnimationControl() : nullptr)
    {
        transform = control->GetBoneTransform(bone);
        return;
    }
    if (m_body)
        transform = m_body->GetWorldMatrix();
}

const CMatrix4f* CAgentAvatar::GetWorldMatrix() const
{
    // The result points into the character or the body and is not a copy, so it must not outlive
    // that object. It is null when the avatar has neither.
    if (m_character)
        return &m_character->GetWorldTransform();
    return m_body ? &m_body->GetWorldMatrix() : nullptr;
}

void CAgentAvatar::GetVelocity(CVector3f& velocity) const
{
    velocity = m_character ? m_character->GetWorldVelocity() : CVector3f(0.0f, 0.0f, 0.0f);
}

bool CAgentAvatar::IsCurrentContextAction(const CRtti* action) const
{
    // Matches by object identity: another action of the same type does not count. The null test
    // has to precede IsKindOf, which is called through the pointer.
    return m_character && action && action->IsKindOf(NCharacterSystem::CContextAction::StaticClassId()) &&
           m_character->GetCurrentContextAction().get() == action;
}

bool CAgentAvatar::IsContextActionAvailable(const CRtti* action) const
{
    if (!m_character || !action || !action->IsKindOf(NCharacterSystem::CContextAction::StaticClassId()))
        return false;
    const auto& available = m_character->GetAvailableContextActions();
    return std::any_of(available.begin(), available.end(),
                       [action](const auto& offered) { return offered.get() == action; });
}

void CAgentAvatar::GetCharacter(std::shared_ptr<CRtti>& character) const
{
    CGameCharacter* body = m_character ? m_character->GetGameCharacter() : nullptr;
    // The aliasing constructor makes a pointer to the body that shares ownership of m_character,
    // so whoever holds the result keeps the whole character alive.
    character = body ? std::shared_ptr<CRtti>(m_character, body) : nullptr;
}

bool CAgentAvatar::OnProjectileHit(bool shooterKnown)
{
    if (!shooterKnown)
        return false;
    Base::CClock* clock = Base::CClock::GetInstance();
    // Without a clock the hit is stamped 0, which is also the initial value of m_lastHitMs. That
    // is why m_hit, and not the time, records that a hit happened.
    const uint32_t now = clock ? clock->GetTimeMs() : 0u;
    // One hit by a known shooter; the listeners rank reports by the first word.
    if (NVumAI::CAISystem* ai = NVumAI::CAISystem::GetInstance())
        ai->GetHitReports().ReportAvatarHit(*this, NVumAI::SAIHitReport{{1u, 0u}}, now);
    m_lastHitMs = now;
    m_hit = true;
    return true;
}

bool GetAgentLastHitMilliseconds(const NVumAI::CAgent& agent, uint32_t& out)
{
    NVumAI::IAgentAvatar* avatar = agent.GetAvatar();
    // The kind test is what makes the static_cast below valid. On this early return out is left
    // unwritten, whereas an avatar that was never hit writes 0 to it and returns false.
    if (!avatar || !avatar->IsKindOf(CAgentAvatar::StaticClassId()))
        return false;
    return static_cast<const CAgentAvatar*>(avatar)->GetLastHitMilliseconds(out);
}

// The message names an animation bone (argument) of the character the
// agent attends to; it is mapped onto the body's ragdoll, so that what the
// message is about lands on a ragdoll body (-1 when nothing maps).
bool CAgentAvatar::HandleMessage(int32_t message, uintptr_t argument, bool& handled)
{
    (void)message;
    handled = false;
    // Reset first, so that a message that fails any test below does not leave the previous
    // message's bone in place.
    m_messageRagdollBone = -1;
    const NVumAI::CAISystem* ai = NVumAI::CAISystem::GetInstance();
    const NVumAI::CAgent* agent = ai ? ai->FindAgentForMessage(*this) : nullptr;
    // Kept as a shared pointer so that the target stays alive while targetObject points at it.
    const std::shared_ptr<CRtti> target = agent ? agent->GetTargetObject() : nullptr;
    const auto* targetObject = dynamic_cast<const CGameObject*>(target.get());
    const auto* ragdoll = m_character ? dynamic_cast<const NAnimationSystem::CRagdollInstanceImpl*>(
                                            m_character->GetRagdollInstance().get())
                                      : nullptr;
    // The target only decides whether to map at all; the lookup itself uses this avatar's own
    // ragdoll. The bound protects the cast: 2147483648 does not fit an int32_t and must not reach
    // MapAnimationBone.
    if (targetObject && targetObject->GetCharacterBase() && ragdoll && argument <= uintptr_t(INT32_MAX))
        m_messageRagdollBone = ragdoll->MapAnimationBone(int32_t(argument));
    // Milliseconds become seconds, so 2500 is stored as 2.5. Without a clock the earlier time
    // stays.
    if (const Base::CClock* frameClock = Base::CClock::GetInstance())
        m_lastMessageTime = static_cast<float>(frameClock->GetTotalTime()) * 0.001f;
    return true;
}

const NVumAI::TAIInputName (&InternAgentInputNames())[kAgentInputNameCount]
{
    // Local statics are initialised in the order control reaches them. This otherwise unused
    // reference must stay above the names, so that the team keys are interned before them.
    static const NVumAI::TAIInputName(&team)[2] = NVumAI::GetTeamCommunicationKeys();
    (void)team;
    static const NVumAI::TAIInputName names[kAgentInputNameCount] = {
        NVumAI::TAIInputName("EnterCover"),
        NVumAI::TAIInputName("EnterCoverAttack"),
        NVumAI::TAIInputName("UnhideCover"),
        NVumAI::TAIInputName("HideCover"),
        NVumAI::TAIInputName("LeaveCover"),
        NVumAI::TAIInputName("UnuseCover"),
        NVumAI::TAIInputName("Crouch"),
        NVumAI::TAIInputName("Kneel"),
        NVumAI::TAIInputName("SeekAborted"),
        NVumAI::TAIInputName("HideMovingCover"),
        NVumAI::TAIInputName("UnhideMovingCover"),
        NVumAI::TAIInputName("HideInVehicle"),
        NVumAI::TAIInputName("HijackExit"),
        NVumAI::TAIInputName("HijackEnter"),
        NVumAI::TAIInputName("HijackHide"),
        NVumAI::TAIInputName("HijackUnHide"),
        NVumAI::TAIInputName("TeamCommunication"),
        NVumAI::TAIInputName("IdleRoamIdle")};
    return names;
}

namespace
{
// No character or animal body can be made from a description yet: every
// creation reports and gives nothing.
class CGameAgentBodyMaker final : public IAgentBodyMaker
{
public:
    std::shared_ptr<IAgentBody> CreateBody(const CCharacterInfo& info, int32_t bodyKind) override
    {
        DebugPrintf("CCharacterManager: no body of kind %d for \"%s\"\n", bodyKind, info.name.c_str());
        return nullptr;
    }
    void AddToWorld(IAgentBody& body) override
    {
        // Without a world, or for a body that has no game object, this does nothing.
        CGameWorld* world = CGameWorld::GetInstance();
        std::shared_ptr<CGameObject> object = body.GetGameObject();
        if (world && object)
            static_cast<IGameWorld*>(world)->AddObject(object);
    }
    void RemoveFromWorld(IAgentBody& body) override
    {
        CGameWorld* world = CGameWorld::GetInstance();
        std::shared_ptr<CGameObject> object = body.GetGameObject();
        if (world && object)
            world->RemoveFromUpdateList(object);
    }
};
} // namespace

IAgentBodyMaker& GetGameAgentBodyMaker()
{
    // The maker has no state, so one instance, made on first use, serves every caller.
    static CGameAgentBodyMaker maker;
    return maker;
}
