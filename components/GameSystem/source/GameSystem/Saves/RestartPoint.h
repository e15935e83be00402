#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/SendEvent.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "GameSystem/Saves/SaveManager.h"

#include <cstdint>

struct CColor4f;
class CVector3f;

// What a restart point draws with in the debug view.
class IRestartPointDebugDraw
{
public:
    virtual ~IRestartPointDebugDraw() = default;
    virtual void DrawLine(const CVector3f& from, const CVector3f& to, const CColor4f& color) = 0;
    virtual void DrawWireSphere(const CVector3f& center, float radius, const CColor4f& color) = 0;
    // The terrain height under (x, z); false without terrain.
    virtual bool GetTerrainHeight(float x, float z, float& height) = 0;
};

// What a restart point is to the save manager: where play resumes. At most
// one point is the save manager's current one: the last enabled in load
// order, or the last whose enabling event arrived. The event also saves a
// checkpoint and the automatic slot. The world's placed object (the game's
// CRestartPoint) is built on it.
class CRestartPointBase : public NEvent::CEventHandler
{
public:
    CRestartPointBase() = default;
    ~CRestartPointBase() override;
    CRestartPointBase(const CRestartPointBase&) = delete;
    CRestartPointBase& operator=(const CRestartPointBase&) = delete;

    // The world's object id: the key of the saved state.
    void SetSaveId(uint32_t low, uint32_t high)
    {
        m_idLow = low;
        m_idHigh = high;
    }
    // The save settings, "world", "enabled" and the "enable_event" subscription.
    void SetProperties(const CPropertyContainer& container);
    // After the object tree is read.
    void PostLoad() { SetCurrent(m_enabled); }
    void DebugRender(IRestartPointDebugDraw& draw) const;

    void SaveState(CSaveContainer& container);
    void LoadState(CSaveContainer& container);
    const CSaveObjectInfo* GetSaveObjectInfo() const { return &m_saveInfo; }

    void HandleEvent(CEventChannel* channel, void* data) override;

    void SetCurrent(bool current);
    bool IsEnabled() const { return m_enabled; }
    bool IsCurrent() const;
    const CMatrix4f& GetWorldTransform() const { return m_world; }

private:
    CMatrix4f m_world;
    bool m_enabled = false;
    CSaveObjectInfo m_saveInfo;
    CSendEvent m_enableEvent{CSendEvent::RELEASE_DEFERRED};
    uint32_t m_idLow = 0;
    uint32_t m_idHigh = 0;
};
