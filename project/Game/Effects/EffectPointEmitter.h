#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Saves/SaveContainer.h"

#include <cstdint>
#include <memory>

class CEffect;

// Plays an effect description at its transform when events tell it to.
// Main thread only.
class CEffectPointEmitter : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CEffectPointEmitter", "CEffectPointEmitter", CGameObject)

    // The save record's field of the enabled byte.
    static constexpr uint16_t kEnabledField = 0;

    CEffectPointEmitter();
    ~CEffectPointEmitter() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void SetEnabled(bool enabled) override;
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    bool IsEnabled() const { return m_enabled != 0; }
    int32_t GetEffectId() const { return m_effectId; }
    const std::shared_ptr<CEffect>& GetHeldEffect() const { return m_effect; }

private:
    void Play();
    void Stop();
    // Stops the held effect at once and lets it go.
    void DropEffect();

    std::shared_ptr<CEffect> m_effect;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_playEvents;
    CSendEvent m_stopEvents;
    CSendEvent m_finishedEvents;
    uint8_t m_enabled = 0;
    int32_t m_effectId = -1;
    CMatrix4f m_transform;
    CSaveObjectInfo m_saveInfo;
};
