#pragma once
#include "Base/EventHandler.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCharacter;
namespace NSoundLibrary
{
class ISoundInstance;
}

// One expression a character may give off: kind 2 plays a sound id.
struct SCharacterExpressionRecord
{
    static constexpr int32_t kSoundKind = 2;
    int32_t kind = 0;
    int32_t second = 0;
    int32_t soundId = 0;
    std::string text;
    int32_t trailing = -1;
    bool flag = false;
};

// Plays an expression's sound id at a place; the sound system's by default.
class IExpressionSoundPlayer
{
public:
    virtual ~IExpressionSoundPlayer() = default;
    // Empty when nothing plays.
    virtual std::shared_ptr<NSoundLibrary::ISoundInstance> Play(int32_t soundId, const CVector3f& position) = 0;
    // Where the listener stands; false without one.
    virtual bool GetListenerPosition(CVector3f& position) const = 0;
    // The active camera's position; false without one.
    virtual bool GetCameraPosition(CVector3f& position) const = 0;
};

// The world's throttle on expressions and the table of game events that set
// them off: one expression at a time, a pause between them, and a hearing
// range that shrinks with each one and grows back over time.
class CCharacterExpressionCentral : public NEvent::CEventHandler
{
public:
    struct SEntry
    {
        CSendEvent handle;
        std::vector<SCharacterExpressionRecord> expressions;
        bool force = false;
    };
    // The character that sent an event's record; null for any other sender.
    using SenderResolver = std::function<CCharacter*(void* data)>;

    CCharacterExpressionCentral();
    ~CCharacterExpressionCentral() override;
    CCharacterExpressionCentral(const CCharacterExpressionCentral&) = delete;
    CCharacterExpressionCentral& operator=(const CCharacterExpressionCentral&) = delete;

    // Nothing for an empty path; false when the file does not open.
    bool Load(const std::string& path);
    // The object "character_expressions" of an opened file.
    void Apply(const CPropertyContainer& settings);
    void HandleEvent(CEventChannel* channel, void* data) override;
    // Once per running frame.
    void Update(float dt);

    // The character's side of an expression: all throttles pass.
    bool MayPlay(const CVector3f& position) const;
    void MarkFired() { m_fired = true; }

    float GetGlobalPauseTimer() const { return m_globalPauseTimer; }
    float GetLocalMinimumPause() const { return m_localMinimumPause; }
    float GetLocalPauseSpread() const { return m_localPauseSpread; }
    float GetGlobalMinimumPause() const { return m_globalMinimumPause; }
    float GetGlobalPauseSpread() const { return m_globalPauseSpread; }
    float GetMinimumRange() const { return m_minimumRange; }
    float GetMaximumRange() const { return m_maximumRange; }
    float GetCurrentRange() const { return m_currentRange; }
    float GetPerception() const { return m_perception; }
    float GetPerceptionLoss() const { return m_perceptionLoss; }
    float GetPerceptionRegain() const { return m_perceptionRegain; }
    bool HasFired() const { return m_fired; }
    const std::vector<std::unique_ptr<SEntry>>& GetEntries() const { return m_entries; }

    void SetSenderResolver(SenderResolver resolver) { m_resolver = std::move(resolver); }
    // The sound system unless a test hands its own; never null.
    void SetSoundPlayer(std::shared_ptr<IExpressionSoundPlayer> player);
    IExpressionSoundPlayer& GetSoundPlayer() const { return *m_player; }

private:
    void ReadEntry(const CPropertyContainer& element);
    void Clear();

    float m_globalPauseTimer = 0.0f;
    float m_localMinimumPause = 30.0f;
    float m_globalMinimumPause = 5.0f;
    float m_localPauseSpread = 10.0f;
    float m_globalPauseSpread = 1.0f;
    float m_minimumRange = 10.0f;
    float m_maximumRange = 50.0f;
    float m_currentRange = 50.0f;
    float m_perception = 1.0f;
    float m_perceptionLoss = 0.5f;
    float m_perceptionRegain = 0.1f;
    bool m_fired = false;
    std::vector<std::unique_ptr<SEntry>> m_entries;
    SenderResolver m_resolver;
    std::shared_ptr<IExpressionSoundPlayer> m_player;
};

// A character's own expression throttle: after one plays, the next waits at
// least the minimum pause plus a random part of the spread; the world's
// throttle and hearing range apply too.
class CCharacterExpression
{
public:
    // Both may be null (a character outside the game); the pauses come from
    // the central when there is one.
    CCharacterExpression(CCharacterExpressionCentral* central, const CCharacter* owner);
    CCharacterExpression(float minimumPause, float pauseSpread) : m_minimumPause(minimumPause), m_pauseSpread(pauseSpread)
    {
    }
    virtual ~CCharacterExpression();

    // Plays only when every throttle lets it and the camera is in range.
    bool TryPlay(const SCharacterExpressionRecord& expression);
    // Plays regardless and starts the pauses.
    void Play(const SCharacterExpressionRecord& expression);
    void Update(float dt);

    float GetPauseTimer() const { return m_pauseTimer; }
    float GetMinimumPause() const { return m_minimumPause; }
    float GetPauseSpread() const { return m_pauseSpread; }
    // What played last and how often anything did.
    const SCharacterExpressionRecord& GetLastPlayed() const { return m_lastPlayed; }
    uint32_t GetPlayCount() const { return m_playCount; }
    const std::shared_ptr<NSoundLibrary::ISoundInstance>& GetSound() const { return m_sound; }

private:
    CVector3f OwnerPosition() const;

    CCharacterExpressionCentral* m_central = nullptr;
    const CCharacter* m_owner = nullptr;
    float m_minimumPause = 30.0f;
    float m_pauseSpread = 10.0f;
    float m_pauseTimer = 0.0f;
    SCharacterExpressionRecord m_lastPlayed;
    uint32_t m_playCount = 0;
    std::shared_ptr<NSoundLibrary::ISoundInstance> m_sound;
};
