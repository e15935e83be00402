#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Saves/SaveContainer.h"

// Fires when the player (or a position sent to it by event) comes within, or
// leaves, a distance of its placement. The distance is kept as a half float.
class CDistanceTrigger : public NEvent::CEventHandler, public CGameObject
{
    // Named, but with the id and kind test of CGameObject.
    GAMEOBJECT_CLASS_NAME("CDistanceTrigger")

    static constexpr uint8_t kInside = 1u << 0;
    static constexpr uint8_t kOnce = 1u << 1;
    static constexpr uint8_t kIgnoreX = 1u << 2;
    static constexpr uint8_t kIgnoreY = 1u << 3;
    static constexpr uint8_t kIgnoreZ = 1u << 4;
    static constexpr uint8_t kEnabled = 1u << 5;
    static constexpr uint8_t kPlayerMode = 1u << 6;

    static constexpr uint32_t kOnceKey = 0xf245225u;
    static constexpr uint32_t kIgnoreXKey = 0xf84c5ee8u;
    static constexpr uint32_t kIgnoreYKey = 0xb0bd5711u;
    static constexpr uint32_t kIgnoreZKey = 0xdc6bdcb7u;
    static constexpr uint32_t kPlayerModeKey = 0xa697da28u;
    static constexpr uint32_t kDistanceKey = 0xb9ec78c9u;
    static constexpr uint32_t kPositionEventKey = 0x6748bd3u;
    static constexpr uint32_t kEnteredKey = 0xd3bbcec6u;
    static constexpr uint32_t kLeftKey = 0x124fbf89u;

    CDistanceTrigger() = default;
    ~CDistanceTrigger() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override { m_placement = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    void TestPosition(const CVector3f& position);
    float GetDistance() const;
    uint8_t GetTriggerFlags() const { return m_triggerFlags; }

private:
    void Enable();
    void Disable();
    void SetTriggerFlag(uint8_t flag, bool on);
    // Once-rule: a non-empty handle about to be sent disables a once trigger.
    void SendOnce(const CSendEvent& handle);

    uint8_t m_triggerFlags = 0;
    uint16_t m_distance = 0;
    CMatrix4f m_placement;
    CSaveObjectInfo m_saveInfo;
    CSendEvent m_positionEvents;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_enteredEvents;
    CSendEvent m_leftEvents;
};
