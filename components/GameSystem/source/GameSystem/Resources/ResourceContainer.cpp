/*
 * Takes one resource file from load to unload. Load gives the file to a CResourceLoader, which
 * calls back into the container as its owner, and Update, run every frame, steps either that
 * loader or the timed unload, as m_state says. Finished objects pass to the world one by one in
 * OnObjectsCreated. The world may unload the container from inside those callbacks, so the
 * loader's deletion is put off until its own Update has returned.
 */
#include "GameSystem/Resources/ResourceContainer.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/TimeBudget.h"
#include "GameSystem/Resources/ResourceHandler.h"
#include "GameSystem/Text/Locator.h"
#include "GameSystem/World/GameObjectFactoryInterface.h"

namespace
{
std::string ContainerDataPath(const std::string& name)
{
    // Without a path manager the name itself serves as the path.
    const CPathManager* paths = CPathManager::GetInstance();
    return paths ? paths->GetFullPath(name) : name;
}
} // namespace

void CRefCounter::Release()
{
    // The count starts at 1 for the creator, so an object made with MakeRef and never shared dies
    // with its first Release.
    if (--m_refCount == 0)
        delete this;
}

std::shared_ptr<CCreatedObjectList> IResourceWorld::CreateObjectList()
{
    return std::make_shared<CCreatedObjectList>();
}

CResourceContainer::CResourceContainer(IResourceWorld* world) : m_world(world)
{
    if (m_world)
        m_objects = m_world->CreateObjectList();
    // A world may return no list. The plain one stands in, so m_objects is never null and the
    // other methods use it unchecked.
    if (!m_objects)
        m_objects = std::make_shared<CCreatedObjectList>();
}

CResourceContainer::CResourceContainer(IResourceWorld* world, CResourceStreamer& streamer)
    : CResourceContainer(world)
{
    m_streamer = &streamer;
}

// The qualified call names this class's Unload, as an override in a derived class is already out
// of reach during destruction.
CResourceContainer::~CResourceContainer() { CResourceContainer::Unload(); }

bool CResourceContainer::Load(const std::string& name, int32_t timeBudget, int32_t priority)
{
    if (LoadFromPath(name, ContainerDataPath(name), timeBudget, priority))
        return true;
    DebugPrintf("Failed to load Resource Container %s\n", name.c_str());
    return false;
}

bool CResourceContainer::LoadFromPath(const std::string& name, const std::string& path, int32_t timeBudget,
                                      int32_t priority)
{
    // One loader per container: a running load is not left unowned.
    DropLoader();
    m_name = name;
    m_loader = m_streamer ? std::make_unique<CResourceLoader>(this, *m_streamer)
                          : std::make_unique<CResourceLoader>(this);
    // 0 leaves the budget that the loader took in its constructor.
    if (timeBudget != 0)
        m_loader->SetTimeBudget(timeBudget);
    m_loader->SetPriority(priority);
    if (!m_loader->Load(path))
    {
        DropLoader();
        return false;
    }
    m_state = STATE_LOADING;
    return true;
}

void CResourceContainer::RequestUnload() { m_state = STATE_UNLOADING; }

void CResourceContainer::Update()
{
    if (m_state == STATE_LOADING && m_loader)
    {
        // The world may drop its reference from inside the loader's callbacks.
        const TRefPtr<CResourceContainer> keepAlive(this);
        m_updatingLoader = true;
        m_loader->Update();
        m_updatingLoader = false;
        // m_updatingLoader must be false again by now, or DropLoader would only put the deletion
        // off once more.
        if (m_dropLoaderAfterUpdate)
            DropLoader();
        return;
    }
    if (m_state == STATE_UNLOADING)
        ProcessUnload(kUnloadSliceUs);
}

// Removes objects from the last one back until the budget is used up and goes on in the next call;
// Update passes 2000 microseconds a frame. The rest of the content goes in one step, once the list
// is empty.
void CResourceContainer::ProcessUnload(int32_t budgetUs)
{
    CTimeBudget budget;
    budget.Start(budgetUs);
    while (m_objects->GetCount() > 0 && !budget.IsExhausted())
        m_objects->RemoveLast();
    if (m_objects->GetCount() > 0)
        return;
    m_state = STATE_IDLE;
    Unload();
}

void CResourceContainer::Unload()
{
    // Dropped, not removed: removal from the world is ProcessUnload's work.
    *m_objects = CCreatedObjectList();
    // The list object itself stays and only its content is replaced, so references from
    // GetObjectList remain valid.
    m_modelCollection.reset();
    DropLoader();
    if (CLocator* locator = CLocator::GetInstance())
        for (const int32_t slot : m_textTables)
            locator->UnloadTable(slot);
    m_textTables.clear();
    m_batches.clear();
}

// While Update runs the loader, the loader's code is still on the call stack and deleting it would
// pull the object away underneath. The flag makes Update drop it afterwards.
void CResourceContainer::DropLoader()
{
    if (!m_loader)
        return;
    if (m_updatingLoader)
    {
        m_dropLoaderAfterUpdate = true;
        return;
    }
    m_dropLoaderAfterUpdate = false;
    m_loader->Stop();
    m_loader.reset();
}

void CResourceContainer::LoadRoad(const std::string&, NLibrary::CStream&, const std::string&) {}

void CResourceContainer::AddBatch(const std::shared_ptr<IResource>& batch) { m_batches.push_back(batch); }

std::unique_ptr<IWorldObjectReader> CResourceContainer::CreateWorldObjectReader(const std::string& name,
                                                                                NLibrary::CStream& stream,
                                                                                SParseBudget& budget)
{
    return m_world ? m_world->CreateWorldObjectReader(*this, name, stream, budget) : nullptr;
}

void CResourceContainer::OnObjectsCreated()
{
    for (const std::shared_ptr<IWorldObject>& object : m_objects->GetObjects())
    {
        if (!object || !m_world)
            continue;
        m_world->InitializeObject(*object);
        m_world->AddObject(object);
        m_world->AnnounceObject(object);
    }
    // Set before the world is told, because the state is how OnContainerCompleted tells success
    // (2) from failure (1).
    m_state = STATE_LOADED;
    if (m_world)
        m_world->OnContainerCompleted(*this);
}

// The loader calls this after OnObjectsCreated, so the collection does not exist yet when the
// world hears of the completion. A container named "town" asks for "town.cgd".
void CResourceContainer::BuildModelCollection(NLibrary::CStream& stream)
{
    m_modelCollection.reset();
    if (m_world)
        m_modelCollection = m_world->CreateModelCollection(m_name + ".cgd", stream);
}

// The state stays STATE_LOADING, which marks the failure for the world.
void CResourceContainer::OnLoadFailed()
{
    if (m_world)
        m_world->OnContainerCompleted(*this);
}
