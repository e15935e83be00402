#include "AI/PathfindingSystem.h"

#include "AI/PathfindingAgent.h"
#include "AI/PathfindingQueues.h"
#include "AI/TileCache.h"

#include <algorithm>

namespace NVumAI
{
CAIPathfindingSystem::CAIPathfindingSystem() = default;

CAIPathfindingSystem::~CAIPathfindingSystem() { Destroy(); }

void CAIPathfindingSystem::Create(CResourceStreamer* streamer, const std::string& aiDirectory)
{
    Destroy();
    m_streamer = streamer;
    m_tileCache = std::make_unique<CAITileCache>(this, aiDirectory);
    m_workerQueue = std::make_unique<CAIPathfindingWorkerThread>();
    m_thread = std::make_unique<CThread>();
    m_thread->Start(m_workerQueue.get());
    m_mainQueue = std::make_unique<CAIMainThreadJobQueue>();
}

void CAIPathfindingSystem::Update()
{
    if (m_workerQueue && !m_workerQueue->IsEmpty() && m_thread)
        m_thread->Wake();
    if (m_mainQueue && !m_mainQueue->IsEmpty())
        m_mainQueue->Run();
}

void CAIPathfindingSystem::Destroy()
{
    // The thread goes before the queue whose loop it runs; the tile cache
    // goes while the worker queue still exists, for its tiles' jobs.
    if (m_thread)
        m_thread->Stop();
    m_thread.reset();
    m_tileCache.reset();
    m_workerQueue.reset();
    m_mainQueue.reset();
    // Agents are not owned and may be gone: only the list goes.
    m_agents.clear();
    m_agents.shrink_to_fit();
}

void CAIPathfindingSystem::RegisterAgent(CAIPathfindingAgent* agent)
{
    if (!agent)
        return;
    if (CAIPathfindingSystem* previous = agent->GetSystem())
        previous->UnregisterAgent(agent);
    agent->SetSystem(this);
    m_agents.push_back(agent);
}

void CAIPathfindingSystem::UnregisterAgent(CAIPathfindingAgent* agent)
{
    auto found = std::find(m_agents.begin(), m_agents.end(), agent);
    if (found == m_agents.end())
        return;
    *found = m_agents.back();
    m_agents.pop_back();
    agent->SetSystem(nullptr);
}
} // namespace NVumAI
