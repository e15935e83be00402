#pragma once
#include "Base/Vector.h"
#include "SoundLibrary/SoundContainers.h"
#include "SoundLibrary/SoundModule.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NSoundLibrary
{
class ISoundInstance;

// A spoken line's player as the caller sees it.
class CVoiceOverController
{
public:
    virtual ~CVoiceOverController() = default;
    virtual void SetState(int32_t state) = 0;
};

// Spoken lines in groups: each group has a bank, an optional focus parameter
// and a limit on how many lines play at once. Each line has a controller
// that may wrap it in a key-on and a key-off effect sound.
class CSMod_VoiceOver : public CSMod_Base
{
public:
    // Group ids size the table.
    static constexpr int32_t kMaxGroupId = 255;

    enum ENamedGroup
    {
        E_GROUP_DIALOGUE = 0,
        E_GROUP_EXCLAMATION = 1,
        E_GROUP_EXERTION = 2,
        E_NAMED_GROUP_COUNT = 3,
    };

    struct SEffect
    {
        int32_t bankId = -1;
        int32_t keyOnSoundId = -1;
        int32_t keyOffSoundId = -1;
        std::shared_ptr<IMixer> mixer;
        int32_t focusParameter = 0;
    };

    // Controller states.
    enum EState
    {
        E_STATE_IDLE = 0,
        E_STATE_WAITING = 1,
        E_STATE_KEY_ON = 2,
        E_STATE_LINE = 3,
        E_STATE_KEY_OFF = 4,
    };

    class CVoiceOverControllerInternal : public CVoiceOverController
    {
    public:
        explicit CVoiceOverControllerInternal(std::shared_ptr<const SEffect> effect) : m_effect(std::move(effect)) {}

        void SetState(int32_t state) override;
        // The main thread's id is recorded at start-up.
        // On the main thread the line starts its way at once; from another
        // thread it waits for the next update.
        void HandOver(const std::shared_ptr<ISoundInstance>& line);
        void Update();
        void SetFocus(int32_t parameter, float value);
        // Both sounds asked to stop (not at once).
        bool Stop(bool immediate);
        bool IsPlaying() const;
        bool SetPaused(bool paused);

        int32_t GetState() const;
        const std::shared_ptr<ISoundInstance>& GetLine() const { return m_line; }
        const std::shared_ptr<ISoundInstance>& GetEffectInstance() const { return m_effectInstance; }

    private:
        std::shared_ptr<ISoundInstance> CreateEffectSound(int32_t soundId) const;
        // Both with the lock held.
        void Adopt(const std::shared_ptr<ISoundInstance>& line);
        void EnterState(int32_t state);

        // Guards the state and the pending line against a hand-over from
        // another thread.
        mutable std::mutex m_lock;
        int32_t m_state = E_STATE_IDLE;
        std::shared_ptr<const SEffect> m_effect;
        std::shared_ptr<ISoundInstance> m_effectInstance;
        std::shared_ptr<ISoundInstance> m_line;
        std::shared_ptr<ISoundInstance> m_pending;
        float m_focusValue = 1.0f;
        int32_t m_focusParameter = -1;
    };

    struct SGroup
    {
        int32_t bankId = -1;
        int32_t focusParameter = -1;
        TSoundFIFO<CVoiceOverControllerInternal> fifo{2};
    };

    struct SRequest
    {
        int32_t group = 0;
        int32_t soundId = -1;
        std::string soundName;
        int32_t effect = -1;
        bool ignoreMixerModulation = false;
    };

    CSMod_VoiceOver(bool enabled, uint32_t pauseCount);

    bool InitEx(const std::string& path) override;
    void LoadEx(bool flag) override;
    void UnloadEx() override;
    void OnEnabled(bool enabled) override;
    void SetPaused(bool paused) override;
    void StopAll() override;
    void UpdateEx(float dt) override;

    // Null for a group or effect the settings do not have.
    std::shared_ptr<CVoiceOverControllerInternal> CreateController(const SRequest& request,
                                                                   const CVector3f* position = nullptr);

    size_t GetGroupCount() const { return m_groups.size(); }
    const SGroup& GetGroup(size_t index) const { return m_groups[index]; }
    size_t GetEffectCount() const { return m_effects.size(); }
    const SEffect& GetEffect(size_t index) const { return *m_effects[index]; }
    float GetFocus() const { return m_focus; }

private:
    void ReadGroups(const CPropertyContainer& groups);
    void ReadEffects(const CPropertyContainer& effects);
    void ClearControllers();
    std::vector<int32_t> BankIds() const;

    std::vector<SGroup> m_groups;
    float m_focus = 1.0f;
    // Shared with the controllers, which may outlive a new InitEx.
    std::vector<std::shared_ptr<const SEffect>> m_effects;
};

// The root's voice-over group module, or null without a sound system.
CSMod_VoiceOver* GetVoiceOverSoundModule();
} // namespace NSoundLibrary
