#pragma once
#include "Game/World/GameObject.h"
#include "GameSystem/World/GameObjectFactoryInterface.h"

#include <memory>

// The creator of game-object class T.
template <class T> class CGameObjectCreator : public IGameObjectCreator
{
  public:
    std::shared_ptr<IWorldObject> Create() override { return std::make_shared<T>(); }
    uint32_t GetSize() const override { return uint32_t(sizeof(T)); }
};

// The world's factory: registers the creators of the world-object classes.
class CGameObjectFactory : public IGameObjectFactory
{
  public:
    virtual void RegisterCreators();

    template <class T> void Register(const char* className)
    {
        RegisterCreator(className, std::make_unique<CGameObjectCreator<T>>());
    }

  protected:
    void AdoptObject(const std::shared_ptr<IWorldObject>& object) override { object->SetSelfPointer(object); }
    void ReadObject(IWorldObject& object, const CPropertyContainer& container) override
    {
        object.SetProperties(container);
        object.LoadChildren(container);
    }
};
