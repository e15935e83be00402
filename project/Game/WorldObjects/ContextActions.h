#pragma once
#include "Base/SendEvent.h"
#include "Game/Character/SmartObjects/SmartObjectAction.h"

#include <cstdint>
#include <string>

namespace NGraphicsEngine
{
class CPostEffectsManager;
}

// A smart object's use animation, played a number of times ("play_count").
// Offered to AI characters only.
class CAIAnimationAction : public CSmartObjectAction
{
    RTTI_CLASS_IDENTITY("CAIAnimationAction", CSmartObjectAction)

public:
    static constexpr const char* kAbortAct = "ACT_ABORT_CUSTOM_ANIMATION";

    bool IsAvailable(const NCharacterSystem::CCharacterBase& character) const override;
    void Load(const CPropertyContainer& node) override;
    void Begin(const CharacterPtr& character) override;
    bool UpdateAction(const CharacterPtr& character, float dt) override;

    int32_t GetPlayCount() const { return m_playCount; }
    int32_t GetPlaysDone() const { return m_playsDone; }

private:
    int32_t m_playCount = 1;
    int32_t m_playsDone = 0;
};

// Climbing into or out of a hunting tower behind a fade to black, with an
// event sent while the screen is black.
class CHuntingTowerAction : public CSmartObjectAction
{
    RTTI_CLASS_IDENTITY("CHuntingTowerAction", CSmartObjectAction)

public:
    // The event's key; its text is not known.
    static constexpr uint32_t kDarkEventKey = 0x74feeb91u;
    // The player's flags bit that every use toggles.
    static constexpr uint32_t kTowerFlag = 1u << 1;
    static constexpr float kFadeSeconds = 1.0f;

    bool IsAvailable(const NCharacterSystem::CCharacterBase& character) const override;
    void Load(const CPropertyContainer& node) override;
    void Begin(const CharacterPtr& character) override;
    bool UpdateAction(const CharacterPtr& character, float dt) override;

    // The fade to use instead of the render engine's.
    void SetScreenFade(NGraphicsEngine::CPostEffectsManager* fade) { m_fade = fade; }
    int32_t GetStep() const { return m_step; }

private:
    NGraphicsEngine::CPostEffectsManager* ScreenFade() const;

    int32_t m_step = 0;
    int32_t m_stepCounter = 0;
    CSendEvent m_event;
    NGraphicsEngine::CPostEffectsManager* m_fade = nullptr;
};

// Shows a modal message box in the game's UI.
class CMessageBoxAction : public CSmartObjectAction
{
    RTTI_CLASS_IDENTITY("CMessageBoxAction", CSmartObjectAction)

public:
    // The three texts' keys; their texts are not known.
    static constexpr uint32_t kTitleKey = 0xc339fe4cu;
    static constexpr uint32_t kTextKey = 0x7ff19eebu;
    static constexpr uint32_t kResumeEventKey = 0x00df0f14u;
    static constexpr const char* kShowEvent = "gui_show_modal_message";

    void Load(const CPropertyContainer& node) override;
    void Begin(const CharacterPtr& character) override;

    const std::string& GetTitle() const { return m_title; }
    const std::string& GetText() const { return m_text; }
    const std::string& GetResumeEvent() const { return m_resumeEvent; }

private:
    std::string m_title;
    std::string m_text;
    std::string m_resumeEvent;
};

// The creators of the four smart-object actions, under the hashes of their
// class names, when the context-action factory exists.
void RegisterContextActionCreators();
