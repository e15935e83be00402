#pragma once
#include "Base/PropertyContainerFwd.h"

#include <memory>

// The base of every object placed in the world. Held by shared pointers; the
// factory hands each new object a weak pointer to itself.
class CGameObject
{
  public:
    CGameObject() = default;
    CGameObject(const CGameObject&) = delete;
    CGameObject& operator=(const CGameObject&) = delete;
    virtual ~CGameObject() = default;

    virtual const char* GetClassName() const { return "CGameObject"; }
    // Reads the object from its property node.
    virtual void SetProperties(const CPropertyContainer& container) { (void)container; }
    // Reads the nested child objects of the node.
    virtual void LoadChildren(const CPropertyContainer& container) { (void)container; }

    void SetSelfPointer(const std::shared_ptr<CGameObject>& self) { m_self = self; }
    std::shared_ptr<CGameObject> GetSelfPointer() const { return m_self.lock(); }

  private:
    std::weak_ptr<CGameObject> m_self;
};
