/*
 * Keeps navmesh tiles in a vector sorted by id and loads each from its own file. RequestTile
 * creates a tile and starts its stream. The streamer then calls ResourceCreated, which first hands
 * the bytes to a worker job and on a later call collects the result and tells the listeners.
 * Reference counts decide a tile's lifetime: the cache holds one, each request adds one, and
 * Update evicts tiles left with the cache's alone. The streamer stays locked from the creation of
 * a job until DeleteJob, because the job reads the streamer's buffer.
 */
#include "AI/TileCache.h"

#include "AI/PathfindingQueues.h"
#include "AI/PathfindingSystem.h"
#include "Base/File.h"
#include "Base/Stream.h"
#include "GameSystem/Resources/ResourceStreamer.h"

#include <algorithm>
#include <cstdio>

namespace NVumAI
{
namespace
{
constexpr int kTileStreamPriority = 3;

// Serves both the tile and the listener vector. The result is the insertion point that keeps the
// vector sorted, so callers must still check for the end and for an equal id.
template <class TVector> auto LowerBoundById(TVector& entries, int tileId)
{
    return std::lower_bound(entries.begin(), entries.end(), tileId,
                            [](const auto& entry, int id) { return entry.tileId < id; });
}
} // namespace

int ClampTileId(int tileId) { return tileId < 0 || tileId > kMaxTileId ? 0 : tileId; }

// Id 1000 gives 1000 / 512 = 1 and so "patches/01/1000.aitile"; the highest id, 16383, lands in
// folder 1f.
std::string GetTileFileName(int tileId)
{
    const int id = ClampTileId(tileId);
    char name[64];
    std::snprintf(name, sizeof(name), "patches/%02x/%i.aitile", id / kTilesPerFolder, id);
    return name;
}

CLoadNavmeshJob::CLoadNavmeshJob(const void* data, uint32_t size, int tileId, CAIPathfindingSystem* system)
    : m_data(data), m_size(size), m_tileId(tileId), m_system(system)
{
}

void CLoadNavmeshJob::Execute(int64_t)
{
    if (IsDone())
    {
        m_loaded = false;
        return;
    }
    // The bytes are looked at through a read-only stream over the streamer's
    // buffer; no navmesh format is read from them yet.
    NLibrary::CRamStream stream(m_data, m_size);
    m_loaded = false;
    m_fresh = false;
    // Stored last with release order: a thread that sees IsDone() return true through its acquire
    // load also sees the result fields written above.
    m_done.store(true, std::memory_order_release);
}

CAITile::CAITile(int tileId) : m_tileId(ClampTileId(tileId)) {}

CAITile::~CAITile()
{
    if (IsStreaming())
        Cancel();
    // The queue item was built with this tile as its handler, so requests under its file name are
    // withdrawn before the tile goes away.
    CResourceStreamer* streamer = m_system ? m_system->GetStreamer() : nullptr;
    if (streamer && !m_fileName.empty())
        streamer->CancelRequestsByName(m_fileName);
    DeleteJob();
}

// The tile holds its queue item weakly, so streaming ends either when the tile resets the pointer
// or when the last outside owner drops the item.
bool CAITile::IsStreaming() const { return !m_streamItem.expired(); }

void CAITile::StartLoad()
{
    CResourceStreamer* streamer = m_system ? m_system->GetStreamer() : nullptr;
    // A failed tile is not tried again, and a tile already streaming is not queued twice.
    // SetSystem must have been called before, or nothing is loaded.
    if (IsStreaming() || m_failed || !streamer || !m_system->GetTileCache())
        return;
    const std::string plain = m_system->GetTileCache()->GetDirectory() + GetTileFileName(m_tileId);
    // The compressed file, the plain name with a "z" added, is preferred when it exists.
    const std::string compressedName = plain + "z";
    const bool compressed = NLibrary::FileExists(compressedName);
    m_fileName = compressed ? compressedName : plain;
    auto item = std::make_shared<CStreamQueueItem>(m_fileName, m_fileName, this, compressed);
    // An empty file holds no navmesh either.
    if (!item->GetFile() || !item->GetFile()->IsOpen() || item->GetSize() == 0)
    {
        Abort();
        return;
    }
    // Only a weak reference is kept; the local one holds the item alive until the streamer has it.
    m_streamItem = item;
    streamer->Enqueue(kTileStreamPriority, item);
}

// Works in two phases across repeated calls. The first call with data creates and queues the job
// and returns false; later calls change nothing until the job is both done and off the worker
// queue. The result is true once the tile has stopped streaming, be it with a navmesh or as
// failed.
bool CAITile::ResourceCreated(const std::string& name, const void* data, uint32_t size)
{
    CResourceStreamer* streamer = m_system ? m_system->GetStreamer() : nullptr;
    if (!m_system || !data)
    {
        m_streamItem.reset();
        m_failed = true;
        DeleteJob();
        return true;
    }
    if (!m_job)
    {
        if (streamer)
        {
            // Keeps the buffer in place for the job, which stores the bare data pointer. The flag
            // makes DeleteJob undo the lock exactly once.
            streamer->Lock(name);
            m_streamerLocked = true;
        }
        m_job = new CLoadNavmeshJob(data, size, m_tileId, m_system);
        if (!m_job)
        {
            m_streamItem.reset();
            m_failed = true;
            DeleteJob();
            return true;
        }
        m_system->GetWorkerQueue()->Push(m_job);
    }
    else if (m_job->IsDone() && !m_job->IsQueued())
    {
        // The result is read and the navmesh moved out before DeleteJob destroys the job that owns
        // them.
        const bool loaded = m_job->IsLoaded();
        m_failed = !loaded;
        if (loaded)
            m_navmesh = m_job->TakeNavmesh();
        m_streamItem.reset();
        DeleteJob();
        // Listeners hear last, when the tile already has its navmesh and no longer counts as
        // streaming.
        if (loaded && m_system->GetTileCache())
            m_system->GetTileCache()->NotifyListeners(m_tileId);
    }
    return !IsStreaming();
}

// Unlike Abort, this leaves m_failed alone, so StartLoad may run again.
void CAITile::Cancel()
{
    if (!IsStreaming())
        return;
    m_streamItem.reset();
    DeleteJob();
}

void CAITile::Abort()
{
    m_streamItem.reset();
    m_failed = true;
    DeleteJob();
}

void CAITile::DeleteJob()
{
    if (m_job)
    {
        // Waits for the worker when it is running the job.
        if (m_job->IsQueued() && m_system)
            m_system->GetWorkerQueue()->Remove(m_job);
        // The job is off the queue by now, and the streamer is unlocked only afterwards, since the
        // job points into its buffer.
        delete m_job;
        m_job = nullptr;
    }
    if (m_streamerLocked)
    {
        m_streamerLocked = false;
        if (CResourceStreamer* streamer = m_system ? m_system->GetStreamer() : nullptr)
            streamer->Unlock();
    }
}

CAITileCache::CAITileCache(CAIPathfindingSystem* system, std::string aiDirectory)
    : m_system(system), m_directory(std::move(aiDirectory))
{
    // File names are appended directly, so a separator must end the directory; an empty directory
    // stays empty.
    if (!m_directory.empty() && m_directory.back() != '/' && m_directory.back() != '\\')
        m_directory += '/';
}

CAITileCache::~CAITileCache()
{
    for (STileEntry& entry : m_tiles)
        entry.tile->Cancel();
    // Callers' counts die with the cache: only its own reference deletes.
    for (STileEntry& entry : m_tiles)
    {
        CAITile* tile = entry.tile.Get();
        while (tile->GetReferenceCount() > 1)
            tile->ReleaseNoDelete();
    }
    m_tiles.clear();
    m_listeners.clear();
}

CAITile* CAITileCache::FindTile(int tileId) const
{
    auto& tiles = const_cast<std::vector<STileEntry, TAIContainerAllocator<STileEntry>>&>(m_tiles);
    auto found = LowerBoundById(tiles, tileId);
    return found != tiles.end() && found->tileId == tileId ? found->tile.Get() : nullptr;
}

// A first request leaves a count of 2, the cache's and the caller's, and a second makes it 3. Two
// releases bring it back to 1, and the next Update may drop the tile.
void CAITileCache::RequestTile(int tileId)
{
    auto found = LowerBoundById(m_tiles, tileId);
    if (found != m_tiles.end() && found->tileId == tileId)
    {
        found->tile->AddRef();
        return;
    }
    CAITile* tile = new CAITile(tileId);
    if (!tile)
        return;
    tile->SetSystem(m_system);
    // Inserting at the position found keeps the vector sorted for later searches.
    found = m_tiles.insert(found, STileEntry{tileId, TIntrusivePointer<CAITile>(tile)});
    tile->AddRef();
    tile->StartLoad();
}

void CAITileCache::ReleaseTile(int tileId)
{
    CAITile* tile = FindTile(tileId);
    // The cache's own reference keeps the tile until Update.
    if (tile && tile->GetReferenceCount() > 1)
        tile->ReleaseNoDelete();
}

// A tile without holders survives while it streams. One requested again before this runs is kept
// without a second load.
void CAITileCache::Update()
{
    auto kept = std::remove_if(m_tiles.begin(), m_tiles.end(), [](const STileEntry& entry) {
        return !entry.tile->IsStreaming() && entry.tile->GetReferenceCount() == 1;
    });
    m_tiles.erase(kept, m_tiles.end());
}

// Does not look at whether the tile is already loaded: a listener hears only of notifications
// after it was added, and one added twice is called twice.
void CAITileCache::AddListener(int tileId, ITileLoadListener* listener)
{
    auto found = LowerBoundById(m_listeners, tileId);
    if (found == m_listeners.end() || found->tileId != tileId)
        found = m_listeners.insert(found, SListenerEntry{tileId, std::make_unique<TListeners>()});
    found->listeners->push_back(listener);
}

void CAITileCache::NotifyListeners(int tileId)
{
    auto found = LowerBoundById(m_listeners, tileId);
    if (found == m_listeners.end() || found->tileId != tileId)
        return;
    TListeners& listeners = *found->listeners;
    auto kept = std::remove_if(listeners.begin(), listeners.end(), [tileId](ITileLoadListener* listener) {
        return !listener->OnTileLoaded(tileId);
    });
    listeners.erase(kept, listeners.end());
    // An entry whose listeners have all answered false is removed, so entries in the vector are
    // not left empty.
    if (listeners.empty())
        m_listeners.erase(found);
}
} // namespace NVumAI
