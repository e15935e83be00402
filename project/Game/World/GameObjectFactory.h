#pragma once
#include "Base/MemoryManager.h"
#include "Game/World/GameObject.h"
#include "GameSystem/World/GameObjectFactoryInterface.h"

#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

// The creator of game-object class T: the object comes from the program's
// heap, 16-byte aligned, and gets its weak self pointer; nothing else is set.
template <class T> class CGameObjectCreator : public IGameObjectCreator
{
public:
    std::shared_ptr<IWorldObject> Create() override
    {
        void* memory = CMemoryManager::GetInstance().Alloc(sizeof(T), 16);
        if (!memory)
            return nullptr;
        T* object = nullptr;
        try
        {
            object = ::new (memory) T();
        }
        catch (...)
        {
            CMemoryManager::GetInstance().Free(memory);
            throw;
        }
        std::shared_ptr<T> shared(object, [](T* created) {
            created->~T();
            CMemoryManager::GetInstance().Free(created);
        });
        shared->SetSelfPointer(std::weak_ptr<CGameObject>(shared));
        return shared;
    }
    uint32_t GetSize() const override { return uint32_t(sizeof(T)); }
};

// The world's factory: registers the creators of the game-object classes,
// the engine's first, in a fixed order.
class CGameObjectFactory : public IGameObjectFactory
{
public:
    // One registered name; a row whose class is not written yet has no creator.
    struct SCreatorRow
    {
        const char* className;
        std::unique_ptr<IGameObjectCreator> (*makeCreator)();
    };
    static constexpr size_t kBaseRowCount = 20;

    // The engine's classes (the first rows).
    void RegisterBaseCreators();
    // The engine's classes, then the game's. Rows without a class are skipped
    // and stay unknown to CreateObject.
    virtual void RegisterCreators();

    template <class T> void Register(const char* className)
    {
        RegisterCreator(className, std::make_unique<CGameObjectCreator<T>>());
        m_registrationOrder.push_back(className);
    }

    // Every row in registration order, and the names registered so far. The
    // rows name classes of every game area: they are compiled at the top.
    static std::span<const SCreatorRow> GetCreatorRows();
    const std::vector<std::string>& GetRegistrationOrder() const { return m_registrationOrder; }

protected:
    void AdoptObject(const std::shared_ptr<IWorldObject>& object) override;
    void ReadObject(IWorldObject& object, const CPropertyContainer& container) override
    {
        object.SetProperties(container);
        object.LoadChildren(container);
    }

private:
    void RegisterRows(std::span<const SCreatorRow> rows);

    std::vector<std::string> m_registrationOrder;
};
