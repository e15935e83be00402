#pragma once
#include "Base/PropertyContainerFwd.h"

#include <memory>

// What the framework needs of an object placed in the world: its class, its
// reading from a property node and its children, and a weak pointer to
// itself. The game's objects implement it; the framework names only this.
// Held by shared pointers.
class IWorldObject
{
  public:
    IWorldObject() = default;
    IWorldObject(const IWorldObject&) = delete;
    IWorldObject& operator=(const IWorldObject&) = delete;
    virtual ~IWorldObject() = default;

    virtual const char* GetClassName() const = 0;
    // Reads the object from its property node.
    virtual void SetProperties(const CPropertyContainer& container) = 0;
    // Reads the nested child objects of the node.
    virtual void LoadChildren(const CPropertyContainer& container) = 0;

    void SetSelfPointer(const std::shared_ptr<IWorldObject>& self) { m_self = self; }
    std::shared_ptr<IWorldObject> GetSelfPointer() const { return m_self.lock(); }

  private:
    std::weak_ptr<IWorldObject> m_self;
};
