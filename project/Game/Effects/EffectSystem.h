#pragma once
#include "Base/AppSystem.h"
#include "Game/Effects/EffectInteraction.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CEffect;
class CEffectDescription;
class CGameObject;
class CMatrix4f;
class CVector3f;

// A created effect waiting for the next RUN frame's start.
struct SEffectRequest
{
    std::shared_ptr<CEffect> effect;
    std::vector<SEffectInteractionKey> keys;
};

// Plays the data-driven effects: finds the description loaded for an effect
// uid, creates the playing effect, starts it at the next RUN frame and
// updates it until it has finished. Main thread only.
class CEffectSystem : public IAppSystem, public CSingle<CEffectSystem>
{
public:
    using InputMap = std::map<int32_t, float>;
    using TargetList = std::span<const std::weak_ptr<CGameObject>>;

    CEffectSystem();
    ~CEffectSystem() override;
    CEffectSystem(const CEffectSystem&) = delete;
    CEffectSystem& operator=(const CEffectSystem&) = delete;

    const char* GetName() const override { return "CEffectSystem"; }
    // Reads "settings_file" (relative to the master root) and every effect
    // description it lists. True when the settings file holds
    // "zvk_effect_system", also when some effects failed.
    bool InitializeSystem(const CPropertyContainer* settings) override;
    void ShutdownSystem() override;

    // A stopped effect of that uid; empty without a description or while
    // more effects play than "max_playing_effects" allows (a count equal to
    // the limit still creates).
    std::shared_ptr<CEffect> CreateEffect(int32_t uid);
    // Fire and forget: queued for the next PlayEffects, then owned here.
    bool PlayEffect(int32_t uid, const CMatrix4f* transform = nullptr, const InputMap* inputs = nullptr);
    // The full form; handle, when given, becomes a weak pointer to the effect.
    bool PlayEffect(int32_t uid, const std::vector<SEffectInteractionKey>& keys, const CMatrix4f* transform,
                    const CVector3f* velocity = nullptr, const InputMap* inputs = nullptr,
                    std::weak_ptr<CEffect>* handle = nullptr, TargetList targets = {},
                    const CVector3f* direction = nullptr);
    bool PlayEffect(int32_t uid, const SEffectInteractionKey& key, const CMatrix4f* transform,
                    const CVector3f* velocity = nullptr, const InputMap* inputs = nullptr,
                    std::weak_ptr<CEffect>* handle = nullptr, TargetList targets = {},
                    const CVector3f* direction = nullptr);
    // A created, unstarted effect the caller owns and drives; the system
    // only updates it while it lives.
    std::shared_ptr<CEffect> GetEffect(int32_t uid);
    // Once per RUN frame: starts the requests queued since the last one.
    void PlayEffects();
    void Update(float frameTime);

    // Adds or replaces the description of its uid.
    void AddDescription(const std::shared_ptr<CEffectDescription>& description);
    std::shared_ptr<CEffectDescription> FindDescription(int32_t uid) const;
    const std::map<int32_t, std::shared_ptr<CEffectDescription>>& GetDescriptions() const
    {
        return m_descriptions;
    }
    int32_t GetMaxPlayingEffects() const { return m_maxPlayingEffects; }
    const std::vector<std::shared_ptr<CEffect>>& GetOwnedEffects() const { return m_owned; }
    size_t GetTrackedCount() const { return m_tracked.size(); }
    size_t GetQueuedCount() const { return m_queue.size(); }

    // The effects of the process that are not stopped.
    static uint32_t GetPlayingCount() { return ms_playingCount; }
    // Kept by the playing effects as they start and stop.
    static void RaisePlayingCount() { ++ms_playingCount; }
    static void LowerPlayingCount() { --ms_playingCount; }

    // The description file an entry names: the ending from the last "." is
    // replaced by ".bin".
    static std::string BinaryFileName(const std::string& name);

private:
    bool LoadSettings(const CPropertyContainer* settings);
    void LoadEffect(const CPropertyContainer& entry);
    bool QueueRequest(std::shared_ptr<CEffect> effect, std::vector<SEffectInteractionKey> keys);

    static inline uint32_t ms_playingCount = 0;

    int32_t m_maxPlayingEffects = 0;
    std::map<int32_t, std::shared_ptr<CEffectDescription>> m_descriptions;
    std::vector<std::shared_ptr<CEffect>> m_owned;
    std::vector<std::weak_ptr<CEffect>> m_tracked;
    std::vector<std::shared_ptr<SEffectRequest>> m_queue;
};
