#pragma once
#include "Base/AppSystem.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/TimeBudget.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CRtti;
class IWorldObject;
class CCreatedObjectList;

// Creates the objects of one game-object class.
class IGameObjectCreator
{
public:
    virtual ~IGameObjectCreator() = default;
    virtual std::shared_ptr<IWorldObject> Create() = 0;
    // Byte size of the class it creates.
    virtual uint32_t GetSize() const = 0;
};

class ICharacterControllerCreator
{
public:
    virtual ~ICharacterControllerCreator() = default;
    // Character controllers belong to the character system, a higher layer:
    // the framework only creates them and hands them on by class identity.
    virtual std::shared_ptr<CRtti> Create() = 0;
};

// What one file being read has created so far, and when to stop for the frame.
class CObjectCreationContext
{
public:
    // Owner null: objects are released once read.
    void Start(CCreatedObjectList* owner, int64_t budgetMicroseconds);

    CCreatedObjectList* GetOwner() const { return m_owner; }
    bool IsBudgetExhausted() const { return m_budgetExhausted; }
    int GetCreatedCount() const { return m_createdCount; }

private:
    friend class IGameObjectFactory;
    CCreatedObjectList* m_owner = nullptr;
    CTimeBudget m_budget;
    int64_t m_budgetMicroseconds = 0;
    bool m_budgetExhausted = false;
    int m_createdCount = 0;
};

// Creation of game objects and character controllers by class name. The
// world's factory registers the creators and supplies what only a game
// object knows (its self pointer, its property reading).
class IGameObjectFactory : public CSingle<IGameObjectFactory>
{
public:
    IGameObjectFactory() = default;
    IGameObjectFactory(const IGameObjectFactory&) = delete;
    IGameObjectFactory& operator=(const IGameObjectFactory&) = delete;
    ~IGameObjectFactory() override;

    // A later registration of the same name replaces the earlier creator.
    void RegisterCreator(const std::string& className, std::unique_ptr<IGameObjectCreator> creator);
    void RegisterControllerCreator(const std::string& name,
                                   std::unique_ptr<ICharacterControllerCreator> creator);

    // Empty for a class without a creator, reported once per name.
    std::shared_ptr<IWorldObject> CreateObject(const std::string& className);
    std::shared_ptr<CRtti> CreateCharacterController(const std::string& name);
    bool IsClassRegistered(const std::string& className) const;
    const std::vector<std::string>& GetRegisteredClassNames() const { return m_classNames; }

    // One object element of a world or resource file: creates the object its
    // "_class" names, reads it and hands it to the context's owner. False
    // when nothing was created.
    bool CreateObjectFromProperties(CObjectCreationContext& context, const CPropertyContainer& container);

    // Forgets the class names already reported (tests).
    static void ResetReportedNames();

protected:
    // Gives a new object its weak pointer to itself.
    virtual void AdoptObject(const std::shared_ptr<IWorldObject>& object) = 0;
    // Reads the object's properties, then its nested child objects.
    virtual void ReadObject(IWorldObject& object, const CPropertyContainer& container) = 0;

private:
    struct SCreator
    {
        std::unique_ptr<IGameObjectCreator> creator;
        std::string scopeName; // the profiler keeps the pointer while the scope is open
    };
    std::map<std::string, SCreator, std::less<>> m_creators;
    std::vector<std::string> m_classNames; // sorted
    std::map<std::string, std::unique_ptr<ICharacterControllerCreator>, std::less<>> m_controllerCreators;
};

// The objects one location or resource container has created, in order.
class CCreatedObjectList
{
public:
    // The world's removal of one object; the world makes its lists with it.
    using Remover = void (*)(IWorldObject& object);
    explicit CCreatedObjectList(Remover remover = nullptr) : m_remover(remover) {}

    void Add(std::shared_ptr<IWorldObject> object) { m_objects.push_back(std::move(object)); }
    // Asks the world to remove each object, last first, then empties the list.
    void RemoveAll();
    void RemoveLast();
    size_t GetCount() const { return m_objects.size(); }
    const std::vector<std::shared_ptr<IWorldObject>>& GetObjects() const { return m_objects; }

private:
    std::vector<std::shared_ptr<IWorldObject>> m_objects;
    Remover m_remover = nullptr;
};
