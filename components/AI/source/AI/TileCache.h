#pragma once
#include "AI/AIContainerAllocator.h"
#include "AI/IntrusivePointer.h"
#include "AI/MemoryPool.h"
#include "AI/PathfindingJob.h"
#include "AI/ReferenceCountedObject.h"
#include "AI/TileLoader.h"
#include "GameSystem/Resources/ResourceHandler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CStreamQueueItem;

namespace NVumAI
{
class CAIPathfindingSystem;

// Navmesh of one tile. Nothing reads a navmesh out of tile files yet, so it
// stays empty.
using TNavmeshData = std::vector<uint8_t>;

inline constexpr int kMaxTileId = 16383;
inline constexpr int kTilesPerFolder = 512;

// "patches/<two hex digits of id / 512>/<id>.aitile"; ids outside 0..16383
// name tile 0.
std::string GetTileFileName(int tileId);
int ClampTileId(int tileId);

// Turns a tile file's streamed bytes into navmesh data on the worker thread.
// The bytes belong to the streamer, which stays locked while the job exists.
class CLoadNavmeshJob final : public CPathfindingJob,
                              public TPoolAllocated<CLoadNavmeshJob, zvk::CSimpleAllocator>
{
public:
    CLoadNavmeshJob(const void* data, uint32_t size, int tileId, CAIPathfindingSystem* system);

    void Execute(int64_t budget) override;
    bool IsDone() const override { return m_done.load(std::memory_order_acquire); }
    bool IsLoaded() const { return m_loaded; }
    TNavmeshData TakeNavmesh() { return std::move(m_navmesh); }

private:
    std::atomic<bool> m_done{false};
    bool m_loaded = false;
    bool m_fresh = true;
    const void* m_data;
    uint32_t m_size;
    int m_tileId;
    CAIPathfindingSystem* m_system;
    TNavmeshData m_navmesh;
};

// One navmesh tile: streamed, handed to the worker, then kept or failed.
// Main thread only, apart from its job.
class CAITile final : public IResourceHandler,
                      public CReferenceCountedObject,
                      public TPoolAllocated<CAITile, zvk::CSimpleAllocator>
{
public:
    explicit CAITile(int tileId);
    ~CAITile() override;

    void SetSystem(CAIPathfindingSystem* system) { m_system = system; }
    void StartLoad();
    bool ResourceCreated(const std::string& name, const void* data, uint32_t size) override;
    void ResourceCanceled() override { Cancel(); }
    void ResourceFailed() override { Abort(); }
    // Drops the streaming and any job (the job leaves the worker queue first).
    void Cancel();
    // The file could not be read: no navmesh.
    void Abort();

    int GetTileId() const { return m_tileId; }
    bool IsFailed() const { return m_failed; }
    bool IsStreaming() const;
    bool HasJob() const { return m_job != nullptr; }
    CLoadNavmeshJob* GetJob() const { return m_job; }
    const TNavmeshData& GetNavmesh() const { return m_navmesh; }
    const std::string& GetFileName() const { return m_fileName; }

private:
    void DeleteJob();

    bool m_failed = false;
    int m_tileId;
    CAIPathfindingSystem* m_system = nullptr;
    std::weak_ptr<CStreamQueueItem> m_streamItem;
    CLoadNavmeshJob* m_job = nullptr;
    bool m_streamerLocked = false;
    TNavmeshData m_navmesh;
    std::string m_fileName;
};

// Hands out tiles by id, counted per caller; evicts tiles nobody holds once
// they stopped streaming.
class CAITileCache final : public IAITileLoader
{
public:
    struct STileEntry
    {
        int tileId;
        TIntrusivePointer<CAITile> tile;
    };
    using TListeners = std::vector<ITileLoadListener*>;
    struct SListenerEntry
    {
        int tileId;
        std::unique_ptr<TListeners> listeners;
    };

    CAITileCache(CAIPathfindingSystem* system, std::string aiDirectory);
    ~CAITileCache() override;
    CAITileCache(const CAITileCache&) = delete;
    CAITileCache& operator=(const CAITileCache&) = delete;

    void RequestTile(int tileId) override;
    void ReleaseTile(int tileId) override;
    // Once per AI update, before the pathfinding system's.
    void Update();

    // Waits for the tile's navmesh (kept until it answers false).
    void AddListener(int tileId, ITileLoadListener* listener);
    void NotifyListeners(int tileId);

    // Null when the id is not cached.
    CAITile* FindTile(int tileId) const;
    size_t GetTileCount() const { return m_tiles.size(); }
    size_t GetListenerEntryCount() const { return m_listeners.size(); }
    const std::string& GetDirectory() const { return m_directory; }
    CAIPathfindingSystem* GetSystem() const { return m_system; }

private:
    CAIPathfindingSystem* m_system;
    std::vector<STileEntry, TAIContainerAllocator<STileEntry>> m_tiles;
    std::vector<SListenerEntry, TAIContainerAllocator<SListenerEntry>> m_listeners;
    std::string m_directory;
};
} // namespace NVumAI
