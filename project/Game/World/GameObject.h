#pragma once
#include "GameSystem/World/WorldObject.h"

#include <memory>

// The base of every object placed in the world. Held by shared pointers; the
// factory hands each new object a weak pointer to itself.
class CGameObject : public IWorldObject
{
  public:
    const char* GetClassName() const override { return "CGameObject"; }
    void SetProperties(const CPropertyContainer& container) override { (void)container; }
    void LoadChildren(const CPropertyContainer& container) override { (void)container; }

    std::shared_ptr<CGameObject> GetSelfPointer() const
    {
        return std::static_pointer_cast<CGameObject>(IWorldObject::GetSelfPointer());
    }
};
