#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Physics/PfxPhantom.h"

#include <cstdint>
#include <memory>
#include <vector>

class CSmartObject;
class CSmartObjectAction;

// A box around a smart object in which characters are offered its actions,
// on entering and on every poll while they stay.
class CSmartObjectTrigger : public NEvent::CEventHandler, public CPfxPhantomObserver
{
public:
    static constexpr uint32_t kHalfExtentsKey = 0x2be10cceu;

    // Owned by the smart object; the phantom exists while there is a
    // physics system.
    explicit CSmartObjectTrigger(CSmartObject& owner);
    ~CSmartObjectTrigger() override;
    CSmartObjectTrigger(const CSmartObjectTrigger&) = delete;
    CSmartObjectTrigger& operator=(const CSmartObjectTrigger&) = delete;

    void HandleEvent(CEventChannel* channel, void* data) override;
    // The observer on the phantom, then the phantom into the world.
    virtual void Activate();
    // Child actions, "local" and the box's half extents.
    virtual void SetProperties(const CPropertyContainer& node);
    // True while anything is inside.
    virtual bool Poll();
    virtual void SetEnabled(bool enabled);
    virtual void TriggerReserved(uintptr_t first, uintptr_t second)
    {
        (void)first;
        (void)second;
    }

    // Set once by the owner right after construction.
    void SetSelfPointer(const std::weak_ptr<CSmartObjectTrigger>& self) { m_self = self; }
    // The phantom at local x the owner's placement.
    void Place(const CMatrix4f& placement);
    void DebugDraw() const;

    // Characters only; called from the physics step, reads the class alone.
    static bool Accept(IPfxGameObject* object);
    void OnEnter(IPfxGameObject* object) override { Offer(object); }
    void OnStay(IPfxGameObject* object) override { Offer(object); }
    void OnPollRequested() override;
    bool IsIgnored(IPfxGameObject* object) override { return !Accept(object); }

    const CMatrix4f& GetLocal() const { return m_local; }
    const std::vector<std::shared_ptr<CSmartObjectAction>>& GetActions() const { return m_actions; }
    CSmartObject& GetSmartObject() const { return m_owner; }
    const std::shared_ptr<CPfxPhantomInstance>& GetPhantomInstance() const { return m_phantomInstance; }

private:
    void Offer(IPfxGameObject* object) const;

    std::weak_ptr<CSmartObjectTrigger> m_self;
    CMatrix4f m_local;
    std::shared_ptr<CPfxPhantomInstance> m_phantomInstance;
    CSmartObject& m_owner;
    std::vector<std::shared_ptr<CSmartObjectAction>> m_actions;
};
