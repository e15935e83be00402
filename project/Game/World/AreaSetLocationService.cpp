/*
 * Turns load and release calls into requests on the world's global location list, holding back
 * whatever would collide. Three path lists carry the state: m_loading for requests sent,
 * m_releases for releases waiting on those loads, and m_reloads for paths asked for again while
 * their old location is still leaving. Update moves the paths from one stage to the next, so it
 * has to be called repeatedly until IsSettled answers true.
 */
#include "Game/World/AreaSetLocationService.h"

#include "Base/Debug.h"
#include "Game/World/LocationStreaming.h"

#include <algorithm>
#include <utility>

CGameWorldAreaSetLocations::CGameWorldAreaSetLocations(CLocationStreaming& locations) : m_locations(locations)
{
}

bool CGameWorldAreaSetLocations::LoadLocation(const std::string& path)
{
    // The old location goes first; the load follows once it has.
    if (IsOnItsWayOut(path))
    {
        if (std::find(m_reloads.begin(), m_reloads.end(), path) == m_reloads.end())
            m_reloads.push_back(path);
        DebugPrintf("CGameWorld: area set location \"%s\" requested again once released\n", path.c_str());
        return true;
    }
    return Request(path);
}

bool CGameWorldAreaSetLocations::Request(const std::string& path)
{
    if (!m_locations.RequestGlobalLocation(path))
    {
        DebugPrintf("CGameWorld: no room in the global locations for \"%s\"\n", path.c_str());
        return false;
    }
    DebugPrintf("CGameWorld: area set location \"%s\" requested\n", path.c_str());
    if (std::find(m_loading.begin(), m_loading.end(), path) == m_loading.end())
        m_loading.push_back(path);
    return true;
}

void CGameWorldAreaSetLocations::ReleaseLocation(const std::string& path)
{
    // The latest call wins: a path being released no longer counts as loading, so it does not hold
    // back its own release, and a reload queued earlier is dropped.
    std::erase(m_loading, path);
    std::erase(m_reloads, path);
    if (std::find(m_releases.begin(), m_releases.end(), path) == m_releases.end())
        m_releases.push_back(path);
    Update();
}

bool CGameWorldAreaSetLocations::IsLoading(const std::string& path) const
{
    if (m_locations.IsLocationLoaded(path))
        return false;
    const std::deque<SLocationInfo>& global = m_locations.GetGlobalList();
    return std::any_of(global.begin(), global.end(), [&path](const SLocationInfo& entry) {
        return entry.HasName(path) && entry.state == SLocationInfo::STATE_USABLE &&
               (entry.loadRequested || entry.location);
    });
}

bool CGameWorldAreaSetLocations::IsOnItsWayOut(const std::string& path) const
{
    if (std::find(m_releases.begin(), m_releases.end(), path) != m_releases.end())
        return true;
    const std::deque<SLocationInfo>& global = m_locations.GetGlobalList();
    return std::any_of(global.begin(), global.end(), [&path](const SLocationInfo& entry) {
        return entry.HasName(path) && entry.location && entry.unloadRequested;
    });
}

void CGameWorldAreaSetLocations::Update()
{
    // Settled loads are dropped first, so the releases can go out in the same call that sees the
    // last load finish.
    std::erase_if(m_loading, [this](const std::string& path) { return !IsLoading(path); });
    if (m_loading.empty() && !m_releases.empty())
    {
        for (const std::string& path : m_releases)
        {
            m_locations.RequestUnloadLocation(path);
            DebugPrintf("CGameWorld: area set location \"%s\" released\n", path.c_str());
        }
        m_releases.clear();
    }
    // The list is emptied before the loop because paths still leaving are put back into it. This
    // follows the releases, whose paths are no longer in m_releases and are now recognised by the
    // world's unload flag.
    const std::vector<std::string> reloads = std::exchange(m_reloads, {});
    for (const std::string& path : reloads)
        if (IsOnItsWayOut(path))
            m_reloads.push_back(path);
        else
            Request(path);
}

bool CGameWorldAreaSetLocations::IsSettled() const
{
    // m_loading may still hold loads that finished since the last Update, so each one is checked
    // afresh.
    return m_releases.empty() && m_reloads.empty() &&
           std::none_of(m_loading.begin(), m_loading.end(),
                        [this](const std::string& path) { return IsLoading(path); });
}
