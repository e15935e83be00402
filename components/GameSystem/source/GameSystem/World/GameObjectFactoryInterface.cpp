/*
 * Creates world objects and character controllers from creators registered by name.
 * CreateObjectFromProperties takes the class name from a property container, has CreateObject
 * build and adopt the object, fills it from the container and hands it to the context's list. The
 * context carries the time budget and the count across such calls, so Start comes before them.
 * CCreatedObjectList later takes its objects down from the back, telling its remover about each.
 */
#include "GameSystem/World/GameObjectFactoryInterface.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"

#include <algorithm>
#include <set>

namespace
{
// Names that failed once, reported no more.
std::set<std::string, std::less<>>& FactoryReportedNames()
{
    // Shared by all factories, so a name reported by one is silent in the others until
    // ResetReportedNames.
    static std::set<std::string, std::less<>> names;
    return names;
}

// Names of unknown classes, for the profiler scopes opened around them.
std::set<std::string, std::less<>>& FactoryScopeNames()
{
    // Nothing erases from this set, and a std::set does not move its elements, so a pointer to a
    // stored name stays valid as others are added.
    static std::set<std::string, std::less<>> names;
    return names;
}

} // namespace

// Resets the results of the previous run along with the budget. A null owner is allowed; created
// objects are then counted but not listed.
void CObjectCreationContext::Start(CCreatedObjectList* owner, int64_t budgetMicroseconds)
{
    m_owner = owner;
    m_budgetMicroseconds = budgetMicroseconds;
    m_budgetExhausted = false;
    m_createdCount = 0;
    m_budget.Start(budgetMicroseconds);
}

IGameObjectFactory::~IGameObjectFactory() = default;

// A null creator is ignored. Registering a name again replaces its creator.
void IGameObjectFactory::RegisterCreator(const std::string& className,
                                         std::unique_ptr<IGameObjectCreator> creator)
{
    if (!creator)
        return;
    DebugPrintf("Creator added: %s (mem size: %u)\n", className.c_str(), creator->GetSize());
    SCreator& entry = m_creators[className];
    entry.creator = std::move(creator);
    entry.scopeName = className + "::CreateObject()";
    // Inserting at the lower bound keeps m_classNames sorted and free of duplicates, which the
    // binary search in IsClassRegistered depends on. "Rock" goes between "Car" and "Tree".
    const auto position = std::lower_bound(m_classNames.begin(), m_classNames.end(), className);
    if (position == m_classNames.end() || *position != className)
        m_classNames.insert(position, className);
}

void IGameObjectFactory::RegisterControllerCreator(const std::string& name,
                                                   std::unique_ptr<ICharacterControllerCreator> creator)
{
    if (creator)
        m_controllerCreators[name] = std::move(creator);
}

std::shared_ptr<IWorldObject> IGameObjectFactory::CreateObject(const std::string& className)
{
    const auto found = m_creators.find(className);
    if (found == m_creators.end())
    {
        // insert reports true only for a new name, so each unknown class is logged once.
        if (FactoryReportedNames().insert(className).second)
            DebugPrintf("!!! IGameObjectFactory could not create class %s !!!\n", className.c_str());
        return nullptr;
    }
    PROFILE_SCOPE(found->second.scopeName.c_str(), "GAMEOBJECT");
    std::shared_ptr<IWorldObject> object = found->second.creator->Create();
    // Adoption happens before the caller sees the object, and so before its properties are read.
    if (object)
        AdoptObject(object);
    return object;
}

// Unlike an unknown class, an unknown controller is logged on every call.
std::shared_ptr<CRtti> IGameObjectFactory::CreateCharacterController(const std::string& name)
{
    const auto found = m_controllerCreators.find(name);
    if (found == m_controllerCreators.end())
    {
        DebugPrintf("!!! IGameObjectFactory could not create character controller.\n");
        return nullptr;
    }
    return found->second->Create();
}

bool IGameObjectFactory::IsClassRegistered(const std::string& className) const
{
    return std::binary_search(m_classNames.begin(), m_classNames.end(), className);
}

bool IGameObjectFactory::CreateObjectFromProperties(CObjectCreationContext& context,
                                                    const CPropertyContainer& container)
{
    static const uint32_t classKey = MakeKeyFromString("_class");
    std::string className;
    // A container without a class name leaves the context untouched, including its budget flag.
    if (!container.GetString(classKey, className))
        return false;

    bool created = false;
    {
        // The profiler keeps the scope's name: a text that outlives it.
        const auto found = m_creators.find(className);
        const char* scopeName = found != m_creators.end()
                                    ? found->first.c_str()
                                    : FactoryScopeNames().insert(className).first->c_str();
        PROFILE_SCOPE(scopeName, "GAMEOBJECT");
        if (std::shared_ptr<IWorldObject> object = CreateObject(className))
        {
            ReadObject(*object, container);
            // The properties are already read when the list receives the object.
            if (context.m_owner)
                context.m_owner->Add(std::move(object));
            ++context.m_createdCount;
            created = true;
        }
    }
    // Refreshed after a failed creation too. The budget is checked only between objects, so one
    // that overruns it is still completed.
    context.m_budgetExhausted = context.m_budget.IsExhausted();
    return created;
}

void IGameObjectFactory::ResetReportedNames() { FactoryReportedNames().clear(); }

void CCreatedObjectList::RemoveAll()
{
    while (!m_objects.empty())
        RemoveLast();
}

void CCreatedObjectList::RemoveLast()
{
    if (m_objects.empty())
        return;
    // Keep the object alive while the world lets go of it.
    const std::shared_ptr<IWorldObject> object = m_objects.back();
    // The object is still in the list while the remover runs. A null entry, or a list without a
    // remover, is simply popped.
    if (object && m_remover)
        m_remover(*object);
    m_objects.pop_back();
}
