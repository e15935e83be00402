/*
 * Runs one use of a smart object by a character, from loading its settings to the closing event.
 * Start only marks a begin as pending; the next Update turns the character reference into a shared
 * pointer, calls Begin and polls UpdateAction in the same call. UpdateAction then ends the use
 * through Finish or Abort, which both clear the running flag and send one event. The target is
 * held weakly: Begin claims it for the character, Abort drops the claim, and Finish moves the
 * character into it.
 */
#include "Game/Character/SmartObjects/SmartObjectAction.h"

#include "Base/PropertyContainer.h"
#include "Base/Scalar.h"
#include "Game/Animation/Animation.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/ContextActionFactory.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Character/SmartObjects/AIActionPrototypeHandler.h"
#include "Game/Character/SmartObjects/SmartObject.h"

#include <cmath>

namespace
{
uint32_t ActionKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The horizontal unit direction; false below the length limit.
bool FlatDirection(CVector3f v, CVector3f& out)
{
    // Height is dropped so that only headings are compared: (3, 5, 4) has length 5 on the ground
    // and becomes (0.6, 0, 0.8).
    v.y = 0.0f;
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    if (length < 0.0001f)
        return false;
    out = CVector3f(v.x / length, 0.0f, v.z / length);
    return true;
}

// The character shared with the game object it belongs to; null for a part
// outside a character.
CSmartObjectAction::CharacterPtr ShareCharacter(NCharacterSystem::CCharacterBase& character)
{
    CGameCharacter* owner = character.GetGameCharacter();
    std::shared_ptr<CGameObject> self = owner ? owner->GetSelfPointer() : nullptr;
    if (!self)
        return nullptr;
    // The aliasing constructor points at the character part but shares ownership of the whole game
    // object, so the object cannot be destroyed while the pointer is held.
    return CSmartObjectAction::CharacterPtr(self, &character);
}
} // namespace

CSmartObjectAction::CSmartObjectAction() = default;
CSmartObjectAction::~CSmartObjectAction() = default;

void CSmartObjectAction::Load(const CPropertyContainer& node)
{
    CContextAction::Load(node);
    std::string text;
    if (node.GetString(ActionKey("name"), text))
        m_nameHash = MakeKeyFromString(text);
    CSendEvent::Load(m_finishEvent, kFinishEventKey, "", node);
    CSendEvent::Load(m_beginEvent, kBeginEventKey, "", node);
    CSendEvent::Load(m_abortEvent, kAbortEventKey, "", node);
    CSendEvent::Load(m_playerFinishEvent, kPlayerFinishEventKey, "", node);
    CSendEvent::Load(m_playerBeginEvent, kPlayerBeginEventKey, "", node);
    CSendEvent::Load(m_playerAbortEvent, kPlayerAbortEventKey, "", node);

    // Cleared first, so that loading a node without an animation does not keep the one from an
    // earlier load. If there is no manager the name stays but the pointer is null, and
    // UpdateAction treats the action as having no animation.
    m_animationName.clear();
    m_animation.reset();
    node.GetString(kAnimationKey, m_animationName);
    if (!m_animationName.empty())
        if (NAnimationSystem::IAnimationManager* manager = NAnimationSystem::IAnimationManager::GetInstance())
            m_animation = manager->GetAnimation(m_animationName);
    node.GetBool(kChangeStateKey, m_changeState);
    if (node.GetString(kPlayStateKey, text))
        m_playState = NAnimationSystem::StateIdString(text);
    if (node.GetString(kEndStateKey, text))
        m_endState = NAnimationSystem::StateIdString(text);
    node.GetFloat(kKeptFloatKey, m_keptFloat);
    node.GetInt(kGoalIdKey, m_goalId);
    node.GetBool(kAnchorUserKey, m_anchorUser);
    float degrees = 0.0f;
    // Stored as a cosine so that IsAvailable can compare it with a dot product: 60 degrees to
    // either side gives 0.5. Without the key the default of -1 stays, which practically lets
    // through every direction.
    if (node.GetFloat(kFacingAngleKey, degrees))
        m_facingCosine = std::cos(degrees * 3.1415927f / 180.0f);
    node.GetBool(kUsableWhileAttachedKey, m_usableWhileAttached);
    // An empty text does not replace the key already held.
    if (node.GetString(kAIKeyKey, text) && !text.empty())
        m_aiKey = NVumAI::TFactoryKey(text);
    for (size_t i = 0; i < 4; ++i)
        node.GetBool(kKeptFlagKeys[i], m_keptFlags[i]);
}

bool CSmartObjectAction::IsAvailable(const NCharacterSystem::CCharacterBase& character) const
{
    if (IsRunning() && !m_allowWhileInUse)
        return false;
    const std::shared_ptr<CSmartObject> target = m_target.lock();
    // Without a live linked target the busy and facing tests are skipped, and only the last test
    // decides.
    if (m_linked && target)
    {
        if (!m_ignoreBusyTarget && target->HasUser())
            return false;
        if (character.IsPlayer())
        {
            const CMatrix4f& self = character.GetWorldTransform();
            CVector3f toTarget;
            CVector3f facing;
            // A player right above, below or on the target has no heading towards it, so the
            // action is refused.
            if (!FlatDirection(target->GetPlacement().GetTranslation() - self.GetTranslation(), toTarget))
                return false;
            // Facing is taken as the negated third row of the world transform.
            if (!FlatDirection(self.GetRow(2) * -1.0f, facing))
                return false;
            // Both vectors have unit length, so the dot product is the cosine of the angle between
            // them. With a limit of 0.5, a target 45 degrees off gives about 0.71 and passes,
            // while one at 90 degrees gives 0 and fails.
            if (CVector3f::Dot(toTarget, facing) < m_facingCosine)
                return false;
        }
    }
    // By default this is true at once; with the flag off, a character that already has a smart
    // object is refused.
    return m_usableWhileAttached || !character.GetSmartObject();
}

void CSmartObjectAction::SendFor(const NCharacterSystem::CCharacterBase& character, const CSendEvent& player,
                                 const CSendEvent& other) const
{
    if (character.IsPlayer())
        player.Send();
    else
        other.Send();
}

void CSmartObjectAction::Begin(const CharacterPtr& character)
{
    // Cleared before the null test, so a begin without a character is not tried again on the next
    // update.
    m_beginPending = false;
    if (!character)
        return;
    if (const std::shared_ptr<CSmartObject> target = m_target.lock(); m_linked && target)
        target->SetClaimant(character);
    SetRunning(true);
    if (m_changeState)
        character->SetLayerState(m_playState);
    // The loaded pointer only decides whether to play; the character gets the name, and
    // UpdateAction later asks the character whether it is still playing.
    if (m_animation)
        character->DoPlayCustomAnimationByName(m_animationName, 1, 0.1f, 0);
    SendFor(*character, m_playerBeginEvent, m_beginEvent);
}

bool CSmartObjectAction::UpdateAction(const CharacterPtr& character, float dt)
{
    (void)dt;
    // True lets Update clear the running flag.
    if (!character)
        return true;
    // Tested before the animation, so a use whose target has gone is aborted even if its animation
    // ended in the same update. The trigger's destructor raises the interruption too.
    if ((m_linked && m_target.expired()) || IsInterrupted())
    {
        Abort(character);
        return true;
    }
    // Nothing to wait for: the use finishes in the same update that began it.
    if (!m_animation)
    {
        Finish(character);
        return true;
    }
    if (!character->IsPlayingCustomAnimation())
    {
        character->AbortCustomAnimation();
        Finish(character);
        return true;
    }
    return false;
}

void CSmartObjectAction::Update(NCharacterSystem::CCharacterBase& character, Input::CInputActionMap& actions,
                                float dt)
{
    (void)actions;
    const CharacterPtr shared = ShareCharacter(character);
    if (!shared)
    {
        // Nothing to hold the character by: the action cannot run.
        SetRunning(false);
        // Cleared as well, so that an old interruption does not abort a later use.
        SetInterrupted(false);
        return;
    }
    if (m_beginPending)
        Begin(shared);
    // Finish and Abort clear the flag themselves; this also covers a null character and overrides
    // that return true in another way.
    if (UpdateAction(shared, dt))
        SetRunning(false);
}

// Leaves out the claim, the play state and the animation of Begin, but runs all of Finish, so a
// linked character still ends up at its target.
void CSmartObjectAction::Execute(const CharacterPtr& character)
{
    if (!character)
        return;
    SendFor(*character, m_playerBeginEvent, m_beginEvent);
    Finish(character);
}

void CSmartObjectAction::Abort(const CharacterPtr& character)
{
    if (!character)
        return;
    character->AbortCustomAnimation();
    SetRunning(false);
    SetInterrupted(false);
    // Only an unlinked action takes the character out of its smart object; a linked one leaves
    // that as it was.
    if (!m_linked)
    {
        character->SetSmartObject({});
        character->SetSmartObjectCompanion(nullptr);
    }
    if (const std::shared_ptr<CSmartObject> target = m_target.lock())
        target->SetClaimant(nullptr);
    SendFor(*character, m_playerAbortEvent, m_abortEvent);
}

void CSmartObjectAction::Finish(const CharacterPtr& character)
{
    if (!character)
        return;
    if (const std::shared_ptr<CSmartObject> current = character->GetSmartObject())
    {
        // The user place and the claim are each given up only if this character holds them, so
        // another character's hold on the same object is left alone.
        if (current->IsUser(character.get()))
            current->DetachUser();
        if (current->IsClaimant(character.get()))
            current->SetClaimant(nullptr);
    }
    // The old object is released before the target is entered because both may be the same object;
    // the other way round, the release would undo the new attachment.
    const std::shared_ptr<CSmartObject> target = m_target.lock();
    if (!m_linked || !target)
    {
        character->SetSmartObjectCompanion(nullptr);
        character->SetSmartObject({});
    }
    else
    {
        // Claimed again, since the release above may have dropped the claim and Execute never made
        // one.
        target->SetClaimant(character);
        if (m_anchorUser)
            character->AttachToParent(&target->GetAnchorMatrix(), nullptr, character->GetCollisionLayer());
        // Only a target with a companion object takes the character as its user; otherwise the
        // character just holds the claim.
        if (std::shared_ptr<CGameObject> companion = target->GetCompanionObject())
        {
            target->AttachUser(character);
            character->SetSmartObject(target);
            character->SetSmartObjectCompanion(std::move(companion));
        }
    }
    SetRunning(false);
    if (m_changeState)
        character->SetLayerState(m_endState);
    SendFor(*character, m_playerFinishEvent, m_finishEvent);
}

void CSmartObjectAction::Link(const std::shared_ptr<CSmartObject>& target,
                              const std::shared_ptr<CGameObject>& root)
{
    m_target = target;
    // Kept apart from the weak pointer so that a lost target can be told from an action that never
    // had one: the first aborts, the second runs on. Linking a null target therefore aborts the
    // next update.
    m_linked = true;
    if (CAIActionPrototypeHandler* handler = CAIActionPrototypeHandler::GetInstance())
    {
        NVumAI::TFactoryKey key = handler->GetActionKey(*this, root);
        // A default key means the handler has none to give, and the key from Load stays.
        if (key != NVumAI::TFactoryKey())
            m_aiKey = key;
    }
}

void RegisterSmartObjectActionCreators(NCharacterSystem::CContextActionFactory& factory)
{
    // The key must be hashed the same way as the "_class" text in
    // CSmartObjectTrigger::SetProperties, or the lookup would miss.
    factory.RegisterCreator(MakeKeyFromString("CSmartObjectAction"),
                            std::make_unique<NCharacterSystem::CContextActionCreator<CSmartObjectAction>>());
}
