#pragma once
#include "Base/AppSystem.h"
#include "Base/Bitmap.h"
#include "Base/Vector.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IAreaSetLocationService;

// A group of world content painted on the area map in one colour; also the
// location "Global\AreaSets\<name>".
struct SAreaSet
{
    std::string name;
    float color[3] = {0.0f, 0.0f, 0.0f}; // R, G, B in 0..255
    std::string folder;
    int32_t isGeneral = 0; // loaded for the whole game
    std::vector<std::string> spare;
};

class IAreaSetsManagerInterface
{
public:
    virtual ~IAreaSetsManagerInterface() = default;
    virtual void ReloadAll() = 0;
    virtual const std::vector<SAreaSet>& GetAreaSets() const = 0;
    virtual void SetAreaSets(const std::vector<SAreaSet>& areaSets) = 0;
    virtual const std::string& GetTextureName() const = 0;
    virtual void SetTextureName(const std::string& name) = 0;
    virtual bool IsValid() const = 0;
    virtual bool GetAreaSetAt(const CVector3f& position, SAreaSet& out) const = 0;
    virtual bool GetGeneralAreaSet(SAreaSet& out) const = 0;
    virtual bool GetUniformAreaSetAround(const CVector3f& position, float distance, SAreaSet& out) const = 0;
    virtual CVector3f GetColourAt(const CVector3f& position) const = 0;
    virtual void SetDebugDraw(bool enabled) = 0;
    virtual bool GetDebugDraw() const = 0;
    virtual void Update(const CVector3f& cameraPosition) = 0;
    virtual const std::vector<SAreaSet>& GetLoadedAreaSets() const = 0;
    virtual const SAreaSet& GetGeneralAreaSetRecord() const = 0;
    virtual void GetMapColourAt(const CVector3f& position, uint32_t& colour) const = 0;
};

// Keeps the general area set loaded and streams the others around the camera
// from the area map: a 64 x 64 palette bitmap over the 32,768 m world square.
class CAreaSetsManager : public IAreaSetsManagerInterface,
                         public CSingle<IAreaSetsManagerInterface>,
                         public IAppSystem
{
public:
    static constexpr int kGridSize = 64;
    static constexpr uint32_t kBackgroundColour = 0xff00ff;
    static constexpr float kCellSize = 2048.0f;
    static constexpr float kWorldHalfSize = 16384.0f;
    static constexpr float kMapPixelSize = 512.0f;
    static constexpr float kSampleOffset = 1000.0f;

    // The camera position, false while there is no camera.
    using CameraPositionSource = std::function<bool(CVector3f& position)>;
    // One line of debug text for the screen.
    using DebugTextRenderer = std::function<void(const std::string& line)>;

    CAreaSetsManager();
    ~CAreaSetsManager() override;
    CAreaSetsManager(const CAreaSetsManager&) = delete;
    CAreaSetsManager& operator=(const CAreaSetsManager&) = delete;

    const char* GetName() const override { return "CAreaSetsManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;

    void ReloadAll() override;
    const std::vector<SAreaSet>& GetAreaSets() const override { return m_areaSets; }
    void SetAreaSets(const std::vector<SAreaSet>& areaSets) override { m_areaSets = areaSets; }
    const std::string& GetTextureName() const override { return m_textureName; }
    void SetTextureName(const std::string& name) override { m_textureName = name; }
    bool IsValid() const override { return true; }
    bool GetAreaSetAt(const CVector3f& position, SAreaSet& out) const override;
    bool GetGeneralAreaSet(SAreaSet& out) const override;
    bool GetUniformAreaSetAround(const CVector3f& position, float distance, SAreaSet& out) const override;
    CVector3f GetColourAt(const CVector3f& position) const override;
    void SetDebugDraw(bool enabled) override { m_debugDraw = enabled; }
    bool GetDebugDraw() const override { return m_debugDraw; }
    void Update(const CVector3f& cameraPosition) override;
    const std::vector<SAreaSet>& GetLoadedAreaSets() const override { return m_loadedSets; }
    const SAreaSet& GetGeneralAreaSetRecord() const override { return m_generalAreaSet; }
    void GetMapColourAt(const CVector3f& position, uint32_t& colour) const override;

    // The frame's update from the camera source; nothing without a camera.
    void UpdateFromCamera();
    void SetCameraPositionSource(CameraPositionSource source) { m_cameraSource = std::move(source); }
    void SetDebugTextRenderer(DebugTextRenderer renderer) { m_debugText = std::move(renderer); }
    // Not owned; without one no area-set location is loaded.
    void SetLocationService(IAreaSetLocationService* service) { m_locations = service; }
    IAreaSetLocationService* GetLocationService() const { return m_locations; }

    // Reads the area-set list and the texture name; false, with a diagnostic,
    // for a file that is missing, damaged or holds an unusable record.
    bool LoadAreaSetsFile(const std::string& path);
    // Reads the area map named by the texture name from the area-sets folder.
    bool LoadAreaMap();
    void BuildColourGrid();

    static std::string GetLocationPath(const std::string& areaSetName);
    // The nearest multiple of the cell size, halves away from zero.
    static float RoundToCell(float coordinate);

    const std::string& GetFileName() const { return m_fileName; }
    bool IsLoaded() const { return m_isLoaded; }
    const CVector3f& GetLastCameraCell() const { return m_lastCameraCell; }
    uint32_t GetGridColour(int row, int column) const
    {
        return m_colourGrid[size_t(row) * kGridSize + size_t(column)];
    }

private:
    void LoadLocation(const SAreaSet& areaSet);
    void ReleaseLocation(const SAreaSet& areaSet);
    void StreamAreaSets(const CVector3f& cell);
    void DrawDebugText(const CVector3f& cameraPosition) const;
    uint32_t PixelColour(int x, int y, uint32_t& previous) const;
    uint32_t FillBackground(int x, int y, uint32_t& previous) const;

    SAreaSet m_generalAreaSet;
    std::string m_fileName;
    // No rounded position has these, so the first update always streams.
    CVector3f m_lastCameraCell{123.0f, 456.0f, 789.0f};
    std::vector<SAreaSet> m_areaSets;
    std::vector<SAreaSet> m_loadedSets;
    std::string m_textureName;
    SBitmap m_bitmap;
    bool m_isLoaded = false;
    bool m_debugDraw = false;
    std::array<uint32_t, size_t(kGridSize) * kGridSize> m_colourGrid{};

    CameraPositionSource m_cameraSource;
    DebugTextRenderer m_debugText;
    IAreaSetLocationService* m_locations = nullptr;
};
