#pragma once
#include "AI/AIContainerAllocator.h"

#include <memory>
#include <string>
#include <vector>

class CResourceStreamer;

namespace NVumAI
{
class CAIMainThreadJobQueue;
class CAIPathfindingAgent;
class CAIPathfindingWorkerThread;
class CAITileCache;
class CThread;

// The on-foot pathfinding service of the AI system: the two job queues, the
// worker thread, the navmesh tile cache and the registered agents.
class CAIPathfindingSystem
{
public:
    using TAgents = std::vector<CAIPathfindingAgent*, TAIContainerAllocator<CAIPathfindingAgent*>>;

    CAIPathfindingSystem();
    ~CAIPathfindingSystem();
    CAIPathfindingSystem(const CAIPathfindingSystem&) = delete;
    CAIPathfindingSystem& operator=(const CAIPathfindingSystem&) = delete;

    // streamer: where tiles stream from (null: tiles never load); aiDirectory:
    // the current world's AI data folder, tile files lie under it.
    void Create(CResourceStreamer* streamer, const std::string& aiDirectory);
    // Once per AI update, right after the tile cache's.
    void Update();
    // Queued jobs are left alone: queues never own them.
    void Destroy();

    // An agent registered elsewhere is first unregistered there.
    void RegisterAgent(CAIPathfindingAgent* agent);
    // The last agent takes the gap.
    void UnregisterAgent(CAIPathfindingAgent* agent);
    const TAgents& GetAgents() const { return m_agents; }

    CAITileCache* GetTileCache() const { return m_tileCache.get(); }
    CThread* GetThread() const { return m_thread.get(); }
    CAIPathfindingWorkerThread* GetWorkerQueue() const { return m_workerQueue.get(); }
    CAIMainThreadJobQueue* GetMainThreadQueue() const { return m_mainQueue.get(); }
    CResourceStreamer* GetStreamer() const { return m_streamer; }

private:
    std::unique_ptr<CAITileCache> m_tileCache;
    std::unique_ptr<CThread> m_thread;
    std::unique_ptr<CAIPathfindingWorkerThread> m_workerQueue;
    std::unique_ptr<CAIMainThreadJobQueue> m_mainQueue;
    TAgents m_agents;
    CResourceStreamer* m_streamer = nullptr;
};
} // namespace NVumAI
