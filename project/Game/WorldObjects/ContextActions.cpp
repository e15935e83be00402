/*
 * Extends CSmartObjectAction with actions that limit who may use them, repeat an animation, hide a
 * change behind a fade or open a message box, and registers their creators with the context-action
 * factory. Load reads the settings from the node. For the two actions that last over several
 * updates, Begin resets the progress that UpdateAction then advances, so each use has to start
 * with Begin. The overrides call the base version, except CHuntingTowerAction::UpdateAction, which
 * runs its own steps and ends by calling Finish.
 */
#include "Game/WorldObjects/ContextActions.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/ContextActionFactory.h"
#include "Game/Gui/MessageManager.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/RenderEngine.h"

namespace
{
// The player's character when it is a human one.
const CCharacter* ContextPlayerCharacter()
{
    // A missing player and a character of another class both give null, so callers need a single
    // test.
    const CPlayer* player = CPlayer::GetInstance();
    return player ? dynamic_cast<const CCharacter*>(player->GetGameCharacter()) : nullptr;
}

template <class TAction>
void RegisterContextCreator(NCharacterSystem::CContextActionFactory& factory, const char* name)
{
    factory.RegisterCreator(MakeKeyFromString(name),
                            std::make_unique<NCharacterSystem::CContextActionCreator<TAction>>());
}
} // namespace

bool CAIAnimationAction::IsAvailable(const NCharacterSystem::CCharacterBase& character) const
{
    if (character.IsPlayer())
        return false;
    return CSmartObjectAction::IsAvailable(character);
}

void CAIAnimationAction::Load(const CPropertyContainer& node)
{
    CSmartObjectAction::Load(node);
    node.GetInt(CPropertyContainer::MakeKey("play_count"), m_playCount);
}

void CAIAnimationAction::Begin(const CharacterPtr& character)
{
    m_playsDone = 0;
    CSmartObjectAction::Begin(character);
}

// Each finished play is aborted and counted before the next one starts. With a play_count of 3 the
// first two finishes restart the animation and the third does not; with the default of 1 nothing
// is restarted here.
bool CAIAnimationAction::UpdateAction(const CharacterPtr& character, float dt)
{
    if (character && HasUseAnimation() && character->IsFullBodyAnimationFinished())
    {
        static const NAnimationSystem::EventIdString abort(kAbortAct);
        character->DoAct(0, abort);
        ++m_playsDone;
        if (m_playsDone < m_playCount)
            character->DoPlayCustomAnimationByName(GetAnimationName(), 1, 0.1f, 0);
    }
    return CSmartObjectAction::UpdateAction(character, dt);
}

// The poses are read from the player's character, not from the character passed in. Without a
// human player character only the base test decides.
bool CHuntingTowerAction::IsAvailable(const NCharacterSystem::CCharacterBase& character) const
{
    if (!CSmartObjectAction::IsAvailable(character))
        return false;
    // A blend still running counts: the player must be out of the pose.
    if (const CCharacter* player = ContextPlayerCharacter())
        if (player->IsInAimPose(true) || player->IsInUsePose(true))
            return false;
    return true;
}

void CHuntingTowerAction::Load(const CPropertyContainer& node)
{
    CSmartObjectAction::Load(node);
    CSendEvent::Load(m_event, kDarkEventKey, "", node);
    // The tower moves the user itself, behind the fade.
    ClearPlacement();
}

void CHuntingTowerAction::Begin(const CharacterPtr& character)
{
    // A new object holds step 0, which would send the event with no fade before it, so every use
    // has to go back to -2.
    m_step = -2;
    CSmartObjectAction::Begin(character);
    // In and out both activate: the bit follows the climbs.
    if (CPlayer* player = CPlayer::GetInstance())
        player->SetFlags(player->GetFlags() ^ kTowerFlag);
}

NGraphicsEngine::CPostEffectsManager* CHuntingTowerAction::ScreenFade() const
{
    // A fade given through SetScreenFade wins over the engine's. The result may be null, and
    // UpdateAction then runs its steps without a fade.
    if (m_fade)
        return m_fade;
    NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    return engine ? engine->GetPostEffectsManager() : nullptr;
}

// Handles one step per call. Without a fade, call 1 leaves step -2, calls 2 and 3 pass step -1,
// call 4 sends the event, calls 5 to 7 pass step 1 and call 8 finishes. With a fade, step -1 also
// lasts until alpha reaches 1.
bool CHuntingTowerAction::UpdateAction(const CharacterPtr& character, float)
{
    static const float kBlack[3] = {0.0f, 0.0f, 0.0f};
    NGraphicsEngine::CPostEffectsManager* fade = ScreenFade();
    switch (m_step)
    {
    case -2:
        if (fade)
            fade->StartFadeToColour(kBlack, kFadeSeconds);
        m_step = -1;
        m_stepCounter = 0;
        return false;
    case -1:
        // Without a screen there is nothing to wait for.
        if (!fade || fade->GetFadeAlpha() >= 1.0f)
            if (++m_stepCounter > 1)
                m_step = 0;
        return false;
    case 0:
        m_event.Send();
        m_step = 1;
        m_stepCounter = 0;
        return false;
    case 1:
        if (++m_stepCounter > 2)
        {
            if (fade)
                fade->StartFadeFromColour(kBlack, kFadeSeconds);
            m_step = 2;
        }
        return false;
    case 2:
        // The action finishes on the call after the fade back has started and does not wait for
        // the screen to clear.
        Finish(character);
        return true;
    default:
        return false;
    }
}

void CMessageBoxAction::Load(const CPropertyContainer& node)
{
    CSmartObjectAction::Load(node);
    node.GetString(kTitleKey, m_title);
    node.GetString(kTextKey, m_text);
    node.GetString(kResumeEventKey, m_resumeEvent);
}

void CMessageBoxAction::Begin(const CharacterPtr& character)
{
    CSmartObjectAction::Begin(character);
    CVireoGui* gui = CVireoGui::GetInstance();
    CModalMessageManager* modal = CModalMessageManager::GetInstance();
    if (!modal && gui)
        modal = &gui->GetModalMessageManager();
    if (modal)
    {
        // The box asks the main presentation to show itself.
        modal->Show(m_title, m_text, m_resumeEvent);
        return;
    }
    if (gui)
        gui->SendEvent(CVireoGui::kMainSlot, kShowEvent);
}

void RegisterContextActionCreators()
{
    NCharacterSystem::CContextActionFactory* factory = NCharacterSystem::CContextActionFactory::GetInstance();
    // Nothing is kept for later when the factory is absent, so this has to be called after the
    // factory has been created.
    if (!factory)
        return;
    RegisterContextCreator<CSmartObjectAction>(*factory, "CSmartObjectAction");
    RegisterContextCreator<CAIAnimationAction>(*factory, "CAIAnimationAction");
    RegisterContextCreator<CHuntingTowerAction>(*factory, "CHuntingTowerAction");
    RegisterContextCreator<CMessageBoxAction>(*factory, "CMessageBoxAction");
}
