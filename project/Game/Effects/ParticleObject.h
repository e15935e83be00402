#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

#include <cstdint>
#include <string>

namespace NParticleSystem
{
class CParticleSystemData;
}

// Runs a particle system of the particle manager at its transform: on its
// first update after creation and on each restart event. Main thread only.
class CParticleObject : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CParticleObject", "CParticleObject", CGameObject)

    // Keys the descriptions hold only as hashes.
    static constexpr uint32_t kNameKey = 0xBF0369B0u;
    static constexpr uint32_t kStartKey = 0x122B5B13u;
    static constexpr uint32_t kTranslationOnlyKey = 0x75D345CAu;
    static constexpr uint32_t kRestartEventsKey = 0xD2AB39EAu;
    static constexpr uint32_t kStopEventsKey = 0x904273ABu;
    static constexpr uint32_t kMoveToPlayerEventsKey = 0xD3E83257u;
    static constexpr uint32_t kNoKey = 0xffffffffu;

    CParticleObject();
    ~CParticleObject() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    // Stops the systems of its data here and starts one anew.
    void Restart();
    void StopSystems();

    const std::string& GetParticleName() const { return m_name; }
    uint32_t GetDataKey() const { return m_key; }
    bool IsStartPending() const { return m_startPending != 0; }
    bool IsTranslationOnly() const { return m_translationOnly != 0; }
    // The data of its key, looked up now: a location may unload it.
    NParticleSystem::CParticleSystemData* FindData() const;
    // The matrix its systems follow.
    const CMatrix4f& GetOwnerTransform() const { return m_transform; }

private:
    void MoveToPlayer();

    CMatrix4f m_transform;
    std::string m_name;
    uint32_t m_key = kNoKey;
    CSendEvent m_restartEvents;
    CSendEvent m_stopEvents;
    CSendEvent m_moveToPlayerEvents;
    uint8_t m_startPending = 1;
    uint8_t m_translationOnly = 0;
};
