#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "Game/World/GameObject.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CClayPigeon;
namespace NModelSystem
{
class CModel;
}
class CSoundPointEmitter;

// What the player fire event carries, as the house reads it: the shot's
// world position, then four fields passed on unchanged.
struct STrapShotRecord
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int32_t fields[4] = {0, 0, 0, 0};
};
static_assert(sizeof(STrapShotRecord) == 28, "the player fire event carries 28 bytes");

// One shot at an ended clay, as reported to the online service.
struct SClayShotReport
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t hit = 0;
    int32_t fields[4] = {0, 0, 0, 0};
    int32_t distanceCms = 0;
};
static_assert(sizeof(SClayShotReport) == 36, "a clay shot report is 36 bytes");

// printf for formats that come from data: only %d, %s and %% are taken, and
// only as many conversions as there are arguments; anything else is printed
// as it stands.
std::string FormatChecked(const std::string& format, std::span<const int32_t> arguments);

// A trap of the shooting range: throws clays when called, counts the
// player's shots at each volley, scores volleys and rounds of 25 and shows
// the results on the HUD.
class CTrapHouse : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CTrapHouse", "CTrapHouse", CGameObject)

    // Keys the data carries only as hashes.
    static constexpr uint32_t kThrowEventKey = 0xf17d05c4u;
    static constexpr uint32_t kSpreadKey = 0x31608d95u;
    static constexpr uint32_t kDoubleOffsetMaxKey = 0x506fde19u;
    static constexpr uint32_t kDoubleOffsetMinKey = 0x8642c6a2u;
    static constexpr uint32_t kDelayRandomKey = 0xb223734au;
    static constexpr uint32_t kImpulseRandomKey = 0x0b09f971u;
    static constexpr uint32_t kDoubleKey = 0x41d0b429u;
    // Degrees to radians as the data's angles have always been read.
    static constexpr double kDegreesToRadians = 0.0174531452;

    CTrapHouse();
    ~CTrapHouse() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    bool NeedsUpdate() const override { return true; }
    bool GetTransform(CMatrix4f& matrix) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    void OnClayHit(CClayPigeon& clay);
    void OnClayMissed(CClayPigeon& clay);
    void EvaluateVolley();
    void ShowRoundResult(bool hit);
    void ResetRound();

    bool IsEnabled() const { return m_enabled; }
    bool IsDouble() const { return m_double; }
    float GetThrowTimer() const { return m_throwTimer; }
    int32_t GetClaysInFlight() const { return m_claysInFlight; }
    int32_t GetVolleys() const { return m_volleys; }
    int32_t GetScore() const { return m_score; }
    int32_t GetMaxScore() const { return m_maxScore; }
    int32_t GetHits() const { return m_hits; }
    bool IsAwaitingResult() const { return m_awaitingResult; }
    const std::vector<STrapShotRecord>& GetShots() const { return m_shots; }
    const std::vector<std::shared_ptr<CClayPigeon>>& GetClays() const { return m_clays; }
    const CVector2f& GetSpread() const { return m_spread; }
    // The reports of the last clay that ended.
    const std::vector<SClayShotReport>& GetLastReports() const { return m_lastReports; }

protected:
    // Through the game world, which also adds the clay to it.
    virtual std::shared_ptr<CClayPigeon> CreateClay();

private:
    void ThrowClay();
    void OnClayEnded(CClayPigeon& clay, bool hit);
    void CreateBreakSound();

    CMatrix4f m_world;
    std::vector<std::shared_ptr<CClayPigeon>> m_clays;
    std::vector<STrapShotRecord> m_shots;
    CVector2f m_spread{50.0f, 0.0f};
    CVector2f m_doubleOffsetMax{10.0f, 0.0f};
    CVector2f m_doubleOffsetMin{2.0f, 0.0f};
    float m_delay = 2.0f;
    float m_delayRandom = 0.0f;
    float m_throwTimer = 0.0f;
    bool m_enabled = false;
    int32_t m_claysInFlight = 0;
    float m_impulse = 100.0f;
    float m_impulseRandom = 0.0f;
    std::string m_fileName;
    // Loaded with the house and kept: a clay is made mid-game, when files
    // may no longer be read on the main thread, and finds it in the cache.
    std::shared_ptr<NModelSystem::CModel> m_clayModel;
    std::string m_collision;
    std::shared_ptr<CSoundPointEmitter> m_breakSound;
    CSendEvent m_throwEvent;
    CSendEvent m_enableEvent;
    CSendEvent m_disableEvent;
    CSendEvent m_callEvent;
    CSendEvent m_playerFireEvent;
    int32_t m_volleys = 0;
    int32_t m_score = 0;
    int32_t m_volleysPerRound = 25;
    int32_t m_pointsFirstShot = 3;
    int32_t m_pointsSecondShot = 2;
    int32_t m_maxScore = 75;
    bool m_double = false;
    CVector2f m_lastAngles;
    int32_t m_hits = 0;
    bool m_awaitingResult = false;
    std::vector<SClayShotReport> m_lastReports;
};
