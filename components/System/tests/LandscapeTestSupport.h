#pragma once
#include "Base/Debug.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "System/Landscape/GameZoneMap.h"
#include "System/Landscape/MapTexture.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainData.h"
#include "System/Landscape/TerrainMap.h"

#include <memory>
#include <string>
#include <vector>

// Collects every diagnostic line while it lives.
class CLandscapeDiagnostics
{
public:
    CLandscapeDiagnostics()
    {
        Lines().clear();
        SetDebugSink([](const char* text) { Lines().push_back(text); });
    }
    ~CLandscapeDiagnostics() { SetDebugSink(nullptr); }
    CLandscapeDiagnostics(const CLandscapeDiagnostics&) = delete;
    CLandscapeDiagnostics& operator=(const CLandscapeDiagnostics&) = delete;

    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    size_t Count(const std::string& part) const
    {
        size_t count = 0;
        for (const std::string& line : Lines())
            count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
    }
};

// A stream patch manager with every handler of this library, without files.
struct SLandscapeParts
{
    SLandscapeParts()
        : manager(std::make_unique<CStreamPatchManagerInstance>("")),
          map(std::make_unique<CTerrainMap>(manager.get(), nullptr)),
          data(std::make_unique<CTerrainData>(manager.get())),
          mapTexture(std::make_unique<CMapTexture>(manager.get())),
          zones(std::make_unique<CGameZoneMap>(manager.get()))
    {
    }
    // Requests the streamer refused (missing files) are failed on its next
    // update: that must reach these slots while they live.
    ~SLandscapeParts() { FlushStreamer(); }
    static void FlushStreamer()
    {
        CResourceStreamer::GetInstance()->ClearQueues();
        CResourceStreamer::GetInstance()->Update();
    }

    std::unique_ptr<CStreamPatchManagerInstance> manager;
    std::unique_ptr<CTerrainMap> map;
    std::unique_ptr<CTerrainData> data;
    std::unique_ptr<CMapTexture> mapTexture;
    std::unique_ptr<CGameZoneMap> zones;
};
