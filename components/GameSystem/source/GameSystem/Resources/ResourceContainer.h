#pragma once
#include "GameSystem/Resources/ResourceLoader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CCreatedObjectList;
class IWorldObject;
class CMatrix4f;
class CResourceContainer;
class CResourceStreamer;
class IResource;

// Base of the objects that are shared by counting: the count starts at 1,
// the creator's reference. Main thread only.
class CRefCounter
{
public:
    CRefCounter() = default;
    CRefCounter(const CRefCounter&) = delete;
    CRefCounter& operator=(const CRefCounter&) = delete;
    virtual ~CRefCounter() = default;

    void AddRef() { ++m_refCount; }
    // Destroys the object with the last reference.
    void Release();
    uint32_t GetRefCount() const { return m_refCount; }

private:
    uint32_t m_refCount = 1;
};

// Holds one reference of a CRefCounter object.
template <class T> class TRefPtr
{
public:
    TRefPtr() = default;
    // Takes a further reference.
    explicit TRefPtr(T* object) : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    TRefPtr(const TRefPtr& other) : TRefPtr(other.m_object) {}
    TRefPtr(TRefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    TRefPtr& operator=(TRefPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~TRefPtr() { Reset(); }

    // Takes over the reference that the caller holds.
    static TRefPtr Adopt(T* object)
    {
        TRefPtr ref;
        ref.m_object = object;
        return ref;
    }
    // Hands the reference to the caller.
    T* Detach() { return std::exchange(m_object, nullptr); }
    void Reset()
    {
        if (T* object = std::exchange(m_object, nullptr))
            object->Release();
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

template <class T, class... TArgs> TRefPtr<T> MakeRef(TArgs&&... args)
{
    return TRefPtr<T>::Adopt(new T(std::forward<TArgs>(args)...));
}

// What the game world does for resource containers and exported entities,
// handed to their constructors; without one, objects are only kept in their
// lists. Removal of an object from the world goes through
// the remover of the lists the world makes (CreateObjectList).
class IResourceWorld
{
public:
    virtual ~IResourceWorld() = default;
    // A new, empty list for the objects of one container.
    virtual std::shared_ptr<CCreatedObjectList> CreateObjectList();
    // Sets the object up, unless it has a parent that is already set up.
    virtual void InitializeObject(IWorldObject& object) { (void)object; }
    virtual void AddObject(const std::shared_ptr<IWorldObject>& object) { (void)object; }
    virtual void AnnounceObject(const std::shared_ptr<IWorldObject>& object) { (void)object; }
    // The container finished loading (state 2) or its load failed (state 1).
    virtual void OnContainerCompleted(CResourceContainer& container) { (void)container; }
    // The next free object id; exported-entity renumbering counts on from it.
    virtual int32_t GetNextObjectId() { return 1; }
    // The object's matrix becomes placement x its own; false for an object
    // that takes no placement.
    virtual bool ApplyPlacement(IWorldObject& object, const CMatrix4f& placement)
    {
        (void)object;
        (void)placement;
        return false;
    }
    // The reader of the container's world-object entry, creating into the
    // container's object list.
    virtual std::unique_ptr<IWorldObjectReader> CreateWorldObjectReader(CResourceContainer& container,
                                                                        const std::string& name,
                                                                        NLibrary::CStream& stream,
                                                                        SParseBudget& budget)
    {
        (void)container;
        (void)name;
        (void)stream;
        (void)budget;
        return nullptr;
    }
    // The model collection of a ".cgd" entry; empty when it cannot be built.
    virtual std::shared_ptr<IResource> CreateModelCollection(const std::string& name,
                                                             NLibrary::CStream& stream)
    {
        (void)name;
        (void)stream;
        return nullptr;
    }
};

// Loads one streamed resource file, owns everything created from it, puts
// its world objects into the world and later unloads it in time slices.
// Reference-counted (create with MakeRef); destruction unloads it.
class CResourceContainer : public CRefCounter, public IResourceLoaderOwner
{
public:
    enum EState : int32_t
    {
        STATE_IDLE = 0,
        STATE_LOADING = 1,
        STATE_LOADED = 2,
        STATE_UNLOADING = 3,
    };
    static constexpr int32_t kUnloadSliceUs = 2000;

    // The world is not owned; null for none.
    explicit CResourceContainer(IResourceWorld* world = nullptr);
    // Streams through the caller's streamer (tests); otherwise the global one.
    CResourceContainer(IResourceWorld* world, CResourceStreamer& streamer);
    ~CResourceContainer() override;

    // Loads the data directory + name. A load still running is stopped
    // first. timeBudget 0 keeps the loader's default.
    virtual bool Load(const std::string& name, int32_t timeBudget, int32_t priority);
    // As Load, with the file's full path given; reports nothing.
    bool LoadFromPath(const std::string& name, const std::string& path, int32_t timeBudget, int32_t priority);
    virtual void RequestUnload();
    virtual void Unload();
    // Every frame, by the owner.
    virtual void Update();
    virtual void ProcessUnload(int32_t budgetUs);
    virtual bool IsValid() const { return true; }

    // A localiser table that goes with this container.
    void RecordTextTable(int32_t slot) { m_textTables.push_back(slot); }

    int32_t GetState() const { return m_state; }
    const std::string& GetName() const { return m_name; }
    CResourceLoader* GetLoader() const { return m_loader.get(); }
    CCreatedObjectList& GetObjectList() const { return *m_objects; }
    const std::shared_ptr<IResource>& GetModelCollection() const { return m_modelCollection; }
    const std::vector<std::shared_ptr<IResource>>& GetBatches() const { return m_batches; }
    const std::vector<int32_t>& GetTextTables() const { return m_textTables; }

    // IResourceLoaderOwner
    const std::string& GetResourceName() const override { return m_name; }
    void LoadRoad(const std::string& name, NLibrary::CStream& stream,
                  const std::string& ownRoadFile) override;
    void AddBatch(const std::shared_ptr<IResource>& batch) override;
    bool TakeTextTable(int32_t slot) override
    {
        RecordTextTable(slot);
        return true;
    }
    std::unique_ptr<IWorldObjectReader> CreateWorldObjectReader(const std::string& name,
                                                                NLibrary::CStream& stream,
                                                                SParseBudget& budget) override;
    void OnObjectsCreated() override;
    void BuildModelCollection(NLibrary::CStream& stream) override;
    void OnLoadFailed() override;

private:
    void DropLoader();

    int32_t m_state = STATE_IDLE;
    std::unique_ptr<CResourceLoader> m_loader;
    std::shared_ptr<CCreatedObjectList> m_objects;
    std::vector<int32_t> m_textTables;
    std::string m_name;
    std::shared_ptr<IResource> m_modelCollection;
    std::vector<std::shared_ptr<IResource>> m_batches;
    IResourceWorld* m_world = nullptr;

    CResourceStreamer* m_streamer = nullptr; // null: the global one
    // The world may unload the container from inside a loader callback; the
    // loader then goes once its update has returned.
    bool m_updatingLoader = false;
    bool m_dropLoaderAfterUpdate = false;
};
