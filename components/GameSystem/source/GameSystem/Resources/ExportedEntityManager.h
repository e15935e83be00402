#pragma once
#include "Base/AppSystem.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "GameSystem/Resources/ResourceContainer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IWorldObject;
class CResourceLoadRequest;
class CResourceStreamer;

// An entity as the file declared it.
struct SExportedEntityNote
{
    std::string className;
    std::string name;
};

// The entity set of one exported-entity load: property-file descriptions of
// game objects, renumbered for this load so that one file can be placed many
// times, and what the spawner needs to place them.
class CExportedEntity : public CRefCounter, public IResourceEntitySet
{
public:
    // The world (not owned; null for none) numbers and takes the spawned objects.
    explicit CExportedEntity(IResourceWorld* world = nullptr);
    ~CExportedEntity() override;

    // A set read from a stream outside any load request; null for damaged input.
    static TRefPtr<CExportedEntity> LoadExportedEntity(const std::string& name, NLibrary::CStream& stream,
                                                       IResourceWorld* world = nullptr);

    // Parses the file (XML or binary by the name's extension) and renumbers
    // it. Damaged input: a diagnostic, an empty set, IsDamaged and false.
    bool Read(const std::string& name, NLibrary::CStream& stream);

    // IResourceEntitySet
    void ReadExportedEntities(const std::string& name, NLibrary::CStream& stream, int32_t flags) override;
    void SetLoaded(bool loaded) override { m_done = loaded; }

    bool IsDone() const { return m_done; }
    bool IsDamaged() const { return m_damaged; }
    // 0: ids count on from the world's next object id.
    void SetIdBase(int32_t idBase) { m_idBase = idBase; }
    int32_t GetIdBase() const { return m_idBase; }
    const CPropertyContainer& GetRoot() const { return *m_root; }
    const std::vector<SExportedEntityNote>& GetNotes() const { return m_notes; }
    // Any entity with a class to create.
    bool HasObjects() const;

    void SetPlacement(const CMatrix4f& placement) { m_placement = placement; }
    const CMatrix4f& GetPlacement() const { return m_placement; }
    // Creates, initialises and registers an object for every entity with a
    // class, placing those that take a placement.
    std::vector<std::shared_ptr<IWorldObject>> Spawn();
    bool IsSpawned() const { return m_spawned; }

private:
    void Renumber();

    IResourceWorld* m_world = nullptr;
    bool m_done = false;
    bool m_damaged = false;
    std::unique_ptr<CPropertyContainer> m_root;
    int32_t m_idBase = 0;
    CMatrix4f m_placement;
    bool m_spawned = false;
    std::vector<SExportedEntityNote> m_notes;
};

// Streams one exported-entity file into its entity set; the base routes the
// ".epe" and ".ee" entries into the set.
class CEntityResourceLoader final : public CResourceLoader
{
public:
    explicit CEntityResourceLoader(IResourceWorld* world = nullptr);
    explicit CEntityResourceLoader(CResourceStreamer& streamer, IResourceWorld* world = nullptr);
    ~CEntityResourceLoader() override;

    void StartParseSlice() override {}
    void OnLoaded() override;
    void OnLoadFailed() override;

    bool IsFailed() const { return m_failed; }
    const TRefPtr<CExportedEntity>& GetEntities() const { return m_entities; }

private:
    TRefPtr<CExportedEntity> m_entities;
    bool m_failed = false;
};

class IResourceLoadListener
{
public:
    enum EResult : int32_t
    {
        RESULT_SUCCESS = 0,
        RESULT_FAILURE = 1,
    };
    virtual ~IResourceLoadListener() = default;
    // On success the request's loader still holds the entities: take what is
    // needed now, the request is cancelled right after.
    virtual void OnResourceLoadCompleted(CResourceLoadRequest& request, int32_t result) = 0;
};

// One exported-entity load, owned by the requesting game code, which calls
// Start every frame.
class CResourceLoadRequest
{
public:
    // Starts, steps or completes the load; waits while the streamer has work.
    static void Start(CResourceLoadRequest& request, IResourceLoadListener& listener);
    static void Cancel(CResourceLoadRequest& request);

    std::unique_ptr<CEntityResourceLoader> loader;
    std::string requestedFile; // emptied when the load starts
    std::string currentFile;
    int32_t idBase = 0;                    // 0: none
    CResourceStreamer* streamer = nullptr; // null: the global one
    IResourceWorld* world = nullptr;       // null: objects are only created
};

// Hands out the loaded entity sets as object containers.
class CExportedEntityManager : public IAppSystem, public CSingle<CExportedEntityManager>
{
public:
    const char* GetName() const override { return "CExportedEntityManager"; }

    // A reference to the set, released with the shared pointer; empty for
    // none.
    std::shared_ptr<CExportedEntity> CreateObjectContainer(const TRefPtr<CExportedEntity>& entities) const;
    // From a request whose load has just succeeded (inside the listener).
    std::shared_ptr<CExportedEntity> CreateObjectContainer(const CResourceLoadRequest& request) const;
};
