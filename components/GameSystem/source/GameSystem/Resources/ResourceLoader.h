#pragma once
#include "GameSystem/Resources/ResourceHandler.h"
#include "GameSystem/Resources/SarcFile.h"
#include "GameSystem/Resources/StreamDecompressor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NLibrary
{
class CStream;
class CRamStream;
class IAsyncFile;
} // namespace NLibrary
class CResourceStreamer;
class IResource;

// One body of an owner's static collision, kept with the loader; the owner's
// layer derives what it holds.
class CStaticCollisionInstance
{
public:
    virtual ~CStaticCollisionInstance() = default;
};

using CollisionInstanceList = std::vector<std::shared_ptr<CStaticCollisionInstance>>;

// Bounds one slice of world-object parsing; the world-object reader's
// extender pauses the parse when the budget is spent.
struct SParseBudget
{
    int32_t budgetUs = 0;
    int32_t objectsCreated = 0;
    int32_t slices = 0;
};

// Parses one world-object file (a game-world property file) slice by slice.
class IWorldObjectReader
{
public:
    virtual ~IWorldObjectReader() = default;
    // Parses until the file ends or the parse budget pauses it.
    virtual void ParseSlice() = 0;
    // A suspended load that the next slice continues.
    virtual bool HasPending() const = 0;
};

// The exported-entity collection that receives ".ee"/".epe" entries.
class IResourceEntitySet
{
public:
    virtual ~IResourceEntitySet() = default;
    virtual void ReadExportedEntities(const std::string& name, NLibrary::CStream& stream, int32_t flags) = 0;
    virtual void SetLoaded(bool loaded) = 0;
};

// What the loader's owner, a resource container, does with the entries that
// it handles itself. Streams point into the streamer's output buffer and are
// valid only during the call.
class IResourceLoaderOwner
{
public:
    virtual ~IResourceLoaderOwner() = default;
    virtual const std::string& GetResourceName() const = 0;
    // A road file entry: its own name and the name of the owner's own road
    // file (the owner's name + ".rds"), which other road files of the archive
    // do not share.
    virtual void LoadRoad(const std::string& name, NLibrary::CStream& stream,
                          const std::string& ownRoadFile) = 0;
    virtual void LoadAIData(NLibrary::CStream&) {}
    virtual void LoadStaticCollision(const std::string&, NLibrary::CStream&) {}
    virtual void LoadInstancedStaticCollisionToList(const std::string&, NLibrary::CStream&,
                                                    CollisionInstanceList&)
    {
    }
    virtual void LoadParticleSystemData(const std::string&, NLibrary::CStream&) {}
    virtual void AddBatch(const std::shared_ptr<IResource>&) {}
    // A streamed text table's localiser slot; true when the owner takes it
    // over (and deletes the table when it unloads).
    virtual bool TakeTextTable(int32_t) { return false; }
    // An exported-entity file outside any entity set.
    virtual void LoadExportedEntityFile(const std::string&, NLibrary::CStream&) {}
    // The reader creates its objects into the owner's object list. The stream
    // stays valid while the reader lives (the loader holds the streamer).
    virtual std::unique_ptr<IWorldObjectReader> CreateWorldObjectReader(const std::string&,
                                                                        NLibrary::CStream&, SParseBudget&)
    {
        return nullptr;
    }
    // All entries exist.
    virtual void OnObjectsCreated() {}
    virtual void BuildModelCollection(NLibrary::CStream&) {}
    // The load failed: the owner's listener hears of it.
    virtual void OnLoadFailed() {}
};

// Streams one SARC resource file (name + "z") through the resource streamer
// in chunks, inflates it on the decompression worker and creates every entry
// in name order: most through the resource factory, some by the owner.
// Main thread only.
class CResourceLoader : public IResourceHandler
{
public:
    static constexpr int32_t kDefaultPriority = 3;
    static constexpr int32_t kEmptyTableCreated = 666;
    static constexpr int32_t kExportedEntityFlags = 2;

    CResourceLoader();
    explicit CResourceLoader(IResourceLoaderOwner* owner);
    // With a streamer of the caller's (tests); otherwise the global one.
    CResourceLoader(IResourceLoaderOwner* owner, CResourceStreamer& streamer);
    ~CResourceLoader() override;
    CResourceLoader(const CResourceLoader&) = delete;
    CResourceLoader& operator=(const CResourceLoader&) = delete;

    // Queues the chunks of name + "z". The tag has no effect.
    bool Load(const std::string& name, uint32_t tag = 0);

    bool ResourceCreated(const std::string& name, const void* data, uint32_t size) override;
    void ResourceCanceled() override {}
    void ResourceFailed() override;
    virtual void Stop();
    virtual int32_t GetPriority() const { return m_priority; }
    virtual void StartParseSlice();
    virtual void OnLoaded();
    virtual void OnLoadFailed();
    // False only to be asked again later.
    virtual bool CreateType(const std::string& name, int32_t type, const uint8_t* data, uint32_t size);
    // The owner's frame step while loading.
    void Update();

    static int32_t GetTypeFromExtension(const std::string& name);
    // Microseconds for world-object parsing slices; copied by every new loader.
    static void SetLoaderBudget(int32_t microseconds);
    static int32_t GetLoaderBudget();

    void SetPriority(int32_t priority) { m_priority = priority; }
    void SetTimeBudget(int32_t microseconds) { m_timeBudget = microseconds; }
    void SetCreationFlags(int32_t flags) { m_creationFlags = flags; }
    void SetEntitySet(std::unique_ptr<IResourceEntitySet> entitySet);

    const std::vector<std::shared_ptr<IResource>>& GetResources() const { return m_resources; }
    CollisionInstanceList& GetCollisionInstances() { return m_collisionInstances; }
    bool IsParsing() const { return m_parsing; }
    bool IsLoading() const { return m_blockIndex >= 0; }
    bool HasFailed() const { return m_failed; }
    bool IsComplete() const { return m_complete; }
    int32_t GetEntriesLeft() const { return m_entriesLeft; }
    int32_t GetEntriesCreated() const { return m_entriesCreated; }
    int32_t GetTimeBudget() const { return m_timeBudget; }
    uint32_t GetTableRead() const { return m_tableRead; }
    const SarcTable& GetTable() const { return m_table.GetEntries(); }

private:
    enum class EChunkStep
    {
        Consumed,   // true to the streamer
        OfferAgain, // false to the streamer
        BlockReady, // go on with the entries
    };

    EChunkStep Inflate(const std::string& name, const uint8_t* data, uint32_t size);
    EChunkStep CollectInflated(bool lastChunk);
    bool SubmitJob();
    bool ReadTable();
    bool CreateNextEntry(bool& offerAgain);
    bool AdvanceBlock();
    bool TryEndStream();
    void FinishStreaming();
    void Abort(const char* reason);
    void Complete();
    void ReleaseLock();
    void DropReader();

    CollisionInstanceList m_collisionInstances;
    std::vector<std::shared_ptr<IResource>> m_resources;
    bool m_parsing = false;
    int32_t m_entriesLeft = 0;
    int32_t m_entriesCreated = 0;
    std::shared_ptr<NLibrary::IAsyncFile> m_file;
    // The chunks keep the file alive after the loader lets go of it; this
    // finds them for cancellation.
    std::weak_ptr<NLibrary::IAsyncFile> m_chunkFile;
    std::unique_ptr<IResourceEntitySet> m_entitySet;
    int32_t m_timeBudget = 0;
    std::unique_ptr<NLibrary::CRamStream> m_readerStream;
    std::unique_ptr<IWorldObjectReader> m_reader;
    int32_t m_creationFlags = 0;
    bool m_failed = false;
    bool m_streamerLocked = false;
    bool m_compressed = false;
    SDecompressJob m_job;
    bool m_ownsStream = false;
    int32_t m_priority = kDefaultPriority;
    IResourceLoaderOwner* m_owner = nullptr;
    std::vector<uint8_t> m_modelCollection;
    std::unique_ptr<SParseBudget> m_parseBudget;
    int32_t m_blockIndex = -1;
    uint32_t m_tableRead = 0;
    CSarcTable m_table;

    CResourceStreamer* m_streamer = nullptr;
    std::string m_path;
    std::vector<std::pair<std::string, SSarcEntry>> m_order; // the table in name order
    int32_t m_chunkCount = 0;
    bool m_jobSubmitted = false; // its result not yet taken
    bool m_needInput = false;    // the job has used up its chunk
    bool m_blockReady = false;   // the output buffer holds block m_blockIndex
    bool m_streamEnded = false;
    uint32_t m_blockBytes = 0;
    bool m_loadFailed = false; // damaged or hostile data, or a lost chunk
    bool m_failureReported = false;
    bool m_complete = false;
};
