#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CResourceStreamer;

// What the area-set manager asks of the game world: load and release the
// location at a path ("Global\AreaSets\<name>"). The game world puts its own
// location operations behind this once it exists.
class IAreaSetLocationService
{
public:
    virtual ~IAreaSetLocationService() = default;
    // False when the request was refused at once (the file is missing).
    virtual bool LoadLocation(const std::string& path) = 0;
    // Nothing for a path that is not loaded.
    virtual void ReleaseLocation(const std::string& path) = 0;
    // One frame's step while locations stream in.
    virtual void Update() {}
};

// Until the game world takes over: each location is a SARC resource file,
// "<location directory><path>.location" + "z", streamed by a resource loader of
// its own at the locations' priority. Releasing drops the loader with what it
// created and cancels its queued chunks. Main thread only.
class CAreaSetLocationStreamer final : public IAreaSetLocationService
{
public:
    static constexpr int32_t kLocationPriority = 2;

    // With the global streamer.
    CAreaSetLocationStreamer();
    explicit CAreaSetLocationStreamer(CResourceStreamer& streamer);
    ~CAreaSetLocationStreamer() override;
    CAreaSetLocationStreamer(const CAreaSetLocationStreamer&) = delete;
    CAreaSetLocationStreamer& operator=(const CAreaSetLocationStreamer&) = delete;

    bool LoadLocation(const std::string& path) override;
    void ReleaseLocation(const std::string& path) override;
    // Drives the loaders; the streamer itself is updated by the frame.
    void Update() override;

    // The file a location path streams from (without the loader's "z").
    static std::string GetLocationFile(const std::string& path);

    bool IsRequested(const std::string& path) const { return m_locations.count(path) != 0; }
    bool IsLoaded(const std::string& path) const;
    bool HasFailed(const std::string& path) const;
    size_t GetLocationCount() const { return m_locations.size(); }

private:
    class CAreaLocation;

    CResourceStreamer* m_streamer = nullptr;
    std::map<std::string, std::unique_ptr<CAreaLocation>> m_locations;
};
