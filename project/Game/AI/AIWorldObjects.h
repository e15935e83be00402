#pragma once
#include "AI/IntrusivePointer.h"
#include "AI/ReferenceCountedObject.h"
#include "AI/Waypoint.h"
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Saves/SaveContainer.h"

#include <map>
#include <memory>
#include <string>

namespace NVumAI
{
class CAreaOfOperationsBox;
}

// An area of operations placed in the world: a box, optionally widened by
// child boxes, registered under its name for the agents bound to it.
class CAOOBoxGameObject : public NEvent::CEventHandler, public CGameObject
{
    GAMEOBJECT_IDENTITY("CAOOBoxGameObject", "CAOOBoxGameObject", CGameObject)

    CAOOBoxGameObject();
    ~CAOOBoxGameObject() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool NeedsUpdate() const override { return false; }
    void SetTransform(const CMatrix4f& matrix) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    const std::shared_ptr<NVumAI::CAreaOfOperationsBox>& GetArea() const { return m_area; }

private:
    std::shared_ptr<NVumAI::CAreaOfOperationsBox> m_area;
    CMatrix4f m_world;
    CVector3f m_position;
    CVector3f m_halfExtents;
    // The frame child boxes are placed in.
    CMatrix4f m_base;
    CSendEvent m_enableEvent;
    CSendEvent m_disableEvent;
    CVector3f m_margins;
};

// The waypoint of a named point; it outlives the point while a path holds it.
class CNamedPointPosition final : public NVumAI::IAIWaypoint, public NVumAI::CReferenceCountedObject
{
    RTTI_CLASS_IDENTITY("CNamedPointPosition", NVumAI::IAIWaypoint)

public:
    CVector3f GetPosition() const override { return position; }
    // Strictly inside the radius.
    bool IsReached(const CVector3f& point, bool horizontalOnly) const override;
    // A one-shot point goes inactive; the event text is sent.
    void OnReached() override;
    void AddRef() override { CReferenceCountedObject::AddRef(); }
    void Release() override
    {
        if (DropReference())
            delete this;
    }

    CVector3f position;
    bool valid = true;
    bool active = true;
    bool oneShot = false;
    std::string eventText;
    int32_t userInt = 0;
    float radius = 1.0f;
    bool userFlag = false;
};

// A named position in the world; its waypoint is registered under its name.
class CNamedPoint : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CNamedPoint", "CNamedPoint", CGameObject)

    CNamedPoint();
    ~CNamedPoint() override;

    void SetProperties(const CPropertyContainer& node) override;
    void DebugRender(CRenderContext* context) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void SetEnabled(bool enabled) override;
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    CNamedPointPosition& GetWaypoint() const { return *m_waypoint; }
    // The waypoint registered under the name, or null.
    static CNamedPointPosition* Find(const std::string& name);

private:
    CMatrix4f m_world;
    std::string m_name;
    NVumAI::TIntrusivePointer<CNamedPointPosition> m_waypoint;
    CSendEvent m_enableEvent;
    CSendEvent m_disableEvent;
    CSaveObjectInfo m_saveInfo;
};

// A box marker for navigation data; it only keeps its box.
class CNavMeshShape : public CGameObject
{
    GAMEOBJECT_IDENTITY("CNavMeshShape", "CNavMeshShape", CGameObject)

    void SetProperties(const CPropertyContainer& node) override;

    CVector3f boxMin;
    CVector3f boxMax;
    CVector3f position;
};
