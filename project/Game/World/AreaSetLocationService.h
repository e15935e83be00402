#pragma once
#include "GameSystem/World/AreaSetLocations.h"

#include <string>
#include <vector>

class CLocationStreaming;

// The area sets' locations are world locations: a path is requested by name
// in the world's global list and given back through its deferred unload, so
// their objects, roads, collision and "__LocationFinishedLoading" are the
// world's. A release waits until every location asked for before it has
// loaded (or failed), so that what two sets share stays in the world while
// one replaces the other. A path loaded after its release is read afresh:
// the request waits until the world has let go of the old location, so the
// path is never loaded twice at once. Main thread only.
class CGameWorldAreaSetLocations final : public IAreaSetLocationService
{
public:
    explicit CGameWorldAreaSetLocations(CLocationStreaming& locations);

    // False when the world's global list has no room for the request.
    bool LoadLocation(const std::string& path) override;
    void ReleaseLocation(const std::string& path) override;
    // Hands the waiting releases to the world once the loads have settled.
    void Update() override;
    bool IsSettled() const override;

    size_t GetWaitingReleaseCount() const { return m_releases.size(); }
    size_t GetWaitingReloadCount() const { return m_reloads.size(); }

private:
    // Requested and neither loaded nor failed.
    bool IsLoading(const std::string& path) const;
    // Released and its old location not yet gone from the world.
    bool IsOnItsWayOut(const std::string& path) const;
    bool Request(const std::string& path);

    CLocationStreaming& m_locations;
    std::vector<std::string> m_loading;
    std::vector<std::string> m_releases;
    // Loaded again once released: asked for when the world has let go.
    std::vector<std::string> m_reloads;
};
