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

// Where play resumes. At most one point is the save manager's current one:
// the last enabled in load order, or the last whose enabling event arrived.
// The event also saves a checkpoint and the automatic slot.
class CRestartPoint : public ISaveObject, public NEvent::CEventHandler
{
public:
    CRestartPoint() = default;
    ~CRestartPoint() override;

    static uint32_t GetStaticClassId();
    uint32_t GetClassId() const { return GetStaticClassId(); }
    bool IsKindOf(uint32_t classId) const { return classId == GetStaticClassId(); }
    const char* GetClassName() const { return "CRestartPoint"; }

    // The world's object id: the key of the saved state.
    void SetObjectId(uint32_t low, uint32_t high)
    {
        m_idLow = low;
        m_idHigh = high;
    }
    void SetProperties(const CPropertyContainer& container);
    // After the object tree is read.
    void PostLoad() { SetCurrent(m_enabled); }
    void DebugRender(IRestartPointDebugDraw& draw) const;

    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }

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
