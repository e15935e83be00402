#pragma once
#include "Base/AppSystem.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "System/DayParameters.h"

#include <cstdint>
#include <memory>
#include <vector>

class CFractal;
class CMatrix4f;
class CGroundHaze;
class CPrecipitation;

namespace NGraphicsEngine
{
class CCamera;
class CRenderPass;
class CRenderBlockInstance;
class CRenderBlockClouds;
class CRenderBlockCirrusClouds;
class CRenderBlockGodRays;
class IRenderBlockType;
class ITextureBase;
struct SRenderInstanceData;
} // namespace NGraphicsEngine

// What "Settings/WeatherSettings.bin" sizes the weather with.
struct SWeatherSettings
{
    int32_t cloudParticleCount = 0;
    float cloudBase = 0.0f;
    float cloudHeight = 0.0f;
    int32_t mistCount = 0;
    float mistAltitude = 0.0f;
    int32_t godRayCount = 0;
    float drawDistance = 0.0f;
};

// What a weather step reads of the world: taken on the main thread, so the
// jobs never touch the camera or the clock themselves.
struct SWeatherFrame
{
    CVector3f camera;
    float dt = 0.0f;
    float hour = 12.0f;
    CVector3f sunDirection{0.0f, -1.0f, 0.0f};
    // The terrain's height below the camera.
    float ground = 0.0f;
    // The view-projection the visibility tests use; everything is visible
    // without one.
    const NGraphicsEngine::CCamera* view = nullptr;
    // The water's reflection camera: what it sees counts as visible too, so
    // that the sea mirrors clouds the camera itself does not see.
    const NGraphicsEngine::CCamera* reflection = nullptr;
    // The camera's axes: the haze faces them, the shelter probe runs behind.
    CVector3f right{1.0f, 0.0f, 0.0f};
    CVector3f up{0.0f, 1.0f, 0.0f};
    CVector3f forward{0.0f, 0.0f, 1.0f};
};

// A billboard of the cloud layer: cloud particle (kind 0), mist bank (1) or
// god ray (2). The fields after the head are read per kind, as named.
struct SWeatherBillboard
{
    float distance = 0.0f;
    CVector3f position;
    int32_t kind = 0;
    float size = 0.0f;           // god ray: width
    float alpha = 0.0f;          // god ray: length
    float startSize = 0.0f;      // god ray: opacity
    float startAlpha = 0.0f;     // god ray: target opacity
    float targetSize = 0.0f;     // god ray: scroll 1
    float targetAlpha = 0.0f;    // god ray: scroll 2; mist: target opacity
    float baseHeight = 0.0f;     // god ray: tint 1
    float topShade = 0.0f;       // god ray: tint 2
    float bottomShade = 0.0f;    // god ray: centre height
    float progress = 0.0f;
    float maximumSize = 0.0f;
    float timer = 0.0f;
    uint8_t tile = 0;
    int32_t key = 0;
    bool flip = false;
};

struct SWeatherNearParticle
{
    CVector3f position;
    float size = 0.0f;
    float distance = 0.0f;
    float rotation = 0.0f;
    float spin = 0.0f;
    uint8_t tile = 0;
};

struct SWeatherCell
{
    std::vector<std::unique_ptr<SWeatherBillboard>> particles;
    CVector3f origin;
    CVector3f boundsMin;
    CVector3f boundsMax;
    float distance = 0.0f;
};

struct SLightningFlash
{
    CVector3f position;
    float intensity = 0.0f;
    int32_t phase = 0; // 0 rising, 1 falling
    bool active = false;
};

// 20 bytes: position, the packed kind/shade/opacity, the atlas coordinate.
struct SWeatherVertex
{
    float position[3];
    float colour;
    int16_t uv[2];
};
static_assert(sizeof(SWeatherVertex) == 20, "weather vertices are 20 bytes");

// What the vertex job reads and writes; filled before it starts.
struct SWeatherBuildContext
{
    uint32_t drawCount = 0;
    SWeatherBillboard* const* drawList = nullptr;
    float drawDistance = 0.0f;
    float hour = 0.0f;
    CVector3f sunDirection;
    uint32_t nearCount = 0;
    SWeatherNearParticle* const* nearList = nullptr;
    float inCloud = 0.0f;
    float nearRange = 80.0f;
    CVector3f camera;
    SWeatherVertex* staging = nullptr;
    uint32_t vertexCount = 0;
};

// The weather of the world: a weather time, a severity, and a cloud density
// field drifting with the wind, from which the overcast, the rain, the wind
// and the cloud layer's billboards follow. The atmosphere owns it.
class CWeather : public CSingle<CWeather>
{
public:
    // A lightning strike at a position; the context is the installer's.
    using LightningCallback = void (*)(const CVector3f& position, void* context);
    // Where the weather takes each step's view of the world; the default
    // reads the camera, the clock, the render engine and the lights.
    using FrameSource = SWeatherFrame (*)(void* context);

    static constexpr int kCellCount = 25;
    static constexpr int kFlashCount = 5;
    static constexpr uint32_t kMaxCloudDraws = 1499;
    static constexpr int kMaxSettingsCount = 65535;
    static constexpr float kNearHalfSize = 80.0f;
    static constexpr int32_t kBillboardPassId = 60;
    static constexpr int32_t kPreCloudsPassId = 55;
    static constexpr int32_t kPostCloudsPassId = 59;
    static constexpr int32_t kUnderwaterCloudsPassId = 45;
    static constexpr const char* kTextureName = "Weather\\Weather_dif.dds";
    static constexpr const char* kPreUpdateJobName = "WeatherPreUpdate";
    static constexpr const char* kBuildVerticesJobName = "WeatherBuildVerticesTask";

    // An empty weather: no cloud layer, still air.
    CWeather();
    explicit CWeather(const SWeatherSettings& settings);
    ~CWeather();
    CWeather(const CWeather&) = delete;
    CWeather& operator=(const CWeather&) = delete;

    // Null (with a diagnostic) when the memory for the cloud layer, the
    // cirrus, the precipitation or the haze is not there; the counts are
    // limited to 0..65535 first.
    static std::unique_ptr<CWeather> Create(const SWeatherSettings& settings);
    // The job bodies, registered once with the job system.
    static void RegisterJobs();

    void SetLightningCallback(LightningCallback callback, void* context)
    {
        m_lightning = callback;
        m_lightningContext = context;
    }
    // Tells the installed callback of a strike; nothing without one.
    void Strike(const CVector3f& position) const;
    void SetFrameSource(FrameSource source, void* context)
    {
        m_frameSource = source;
        m_frameContext = context;
    }

    // The wind keys of the weather settings; a missing key reads as 0.
    void ReadWindSettings(const CPropertyContainer& container);
    void SetWindDirection(float degrees);
    // A transition to `target` over `seconds`; nothing when it is the current severity.
    void SetSeverity(float seconds, float target);
    // The next pre-update places the cloud layer afresh from seed 31337; a
    // severity written with the request holds after it.
    void RequestReset() { resetRequested = true; }
    // Main thread: the weather placed afresh at a severity, as a scenario's
    // start puts it: the worker waited for, the layer reset, no transition.
    void StartAt(float newSeverity);
    // The precipitation at once, the rain and snow included, not smoothed towards.
    void SetPrecipitationNow(float amount);

    // Unclamped density of the cloud field; a negative time is the weather time.
    float CloudDensity(const CVector3f& position, float time = -1.0f) const;
    // Precipitation and overcast amounts from a column above the position.
    void ComputeSkyAmounts(const CVector3f& position, float& precipitationAmount,
                           float* overcastAmount = nullptr) const;

    // Main thread, RUN frame: starts the pre-update job (or runs it here when
    // there is no job system).
    void PreUpdate();
    // Main thread: waits for the pre-update job, when one runs.
    void WaitForPreUpdate();
    // Worker: moves the cloud layer and starts the vertex job.
    void PreUpdateTask();
    // Main thread, from the atmosphere: wind, colours, the vertex copy, the
    // passes and the fog for the sun direction.
    void Update(const CVector3f& light, const SFogView& view);
    // The weather's own pass (the billboards) on or off.
    void SetEnabled(bool on);

    const SWeatherSettings& GetSettings() const { return m_settings; }

    // The three values a save keeps, in their order.
    float weatherTime = 0.0f;
    float timeRate = 1.0f;
    float severity = 1.0f;
    // A severity change in progress; cleared, the severity holds as set.
    bool severityTransition = false;
    float targetSeverity = 1.0f;
    float transitionTime = 0.0f;
    bool resetRequested = false;
    // Smoothed precipitation intensity, 0 to 1.
    float precipitation = 0.0f;
    float windSpeed = 2.0f;
    float gust = 0.0f;
    // Unit wind direction; y is 0.
    CVector3f windDirection;
    // 0 clear to 1 overcast: what darkens the clouds and pulls the fog grey.
    float overcast = 0.0f;
    float baseWindAngle = 0.0f;
    // Unit x and z of the base wind.
    CVector2f baseWindDirection{0.0f, -1.0f};
    float windDirectionUpdateSpeed = 1.0f;
    float windDirectionScale = 0.0f;
    // The snow share of the precipitation at the camera.
    float snowAmount = 0.0f;
    // The rain the sound hears: the precipitation's intensity without its snow.
    float GetRainAmount() const;

    SDayParameters dayParameters;
    // The atmosphere's two cloud colour tables (25 entries each).
    const float (*cloudColourTableC)[4] = nullptr;
    const float (*cloudColourTableD)[4] = nullptr;

    // What the frame left behind, for the passes, the probe and the tests.
    uint32_t GetDrawCount() const { return m_drawCount; }
    uint32_t GetNearCount() const { return m_nearCount; }
    uint32_t GetVertexCount() const { return m_stagingCount; }
    uint32_t GetCloudParticleCount() const;
    uint32_t GetPreUpdateJobsStarted() const { return m_preUpdatesStarted; }
    float GetInCloudFactor() const { return m_inCloud; }
    float GetCellSize() const { return m_cellSize; }
    const SWeatherCell& GetCell(int index) const { return m_cells[index]; }
    SWeatherCell& GetCell(int index) { return m_cells[index]; }
    const SLightningFlash& GetFlash(int index) const { return m_flashes[index]; }
    SLightningFlash& GetFlash(int index) { return m_flashes[index]; }
    std::vector<SWeatherBillboard>& GetGodRays() { return m_godRays; }
    std::vector<SWeatherBillboard>& GetMistBanks() { return m_mist; }
    std::vector<SWeatherNearParticle>& GetNearParticles() { return m_near; }
    SWeatherBillboard* const* GetDrawList() const { return m_drawList.data(); }
    const SWeatherVertex* GetStaging() const { return m_staging.data(); }
    // Where the billboard block went this frame (null before the first).
    NGraphicsEngine::CRenderPass* GetBillboardTargetPass() const { return m_billboardTarget; }
    int32_t GetBillboardTargetPassId() const { return m_billboardTargetId; }
    NGraphicsEngine::CRenderBlockClouds* GetBillboardBlock() const { return m_billboardBlock.get(); }
    NGraphicsEngine::CRenderBlockCirrusClouds* GetCirrusBlock() const { return m_cirrusBlock.get(); }
    CPrecipitation* GetPrecipitation() const { return m_precipitation.get(); }
    CGroundHaze* GetGroundHaze() const { return m_groundHaze.get(); }
    NGraphicsEngine::CRenderPass* GetCirrusTargetPass() const { return m_cirrusTarget; }
    uint32_t GetRandomState() const { return m_random; }
    void SetRandomState(uint32_t state) { m_random = state; }

    // The cloud layer (all run inside the pre-update job but the first
    // placement).
    void InitCells();
    void FillCell(int index, bool fresh);
    void ClearCell(int index);
    void UpdateCells(float move, float fade, float hour, const SWeatherFrame& frame);
    void InitGodRays();
    void SpawnGodRay(const CVector3f& position, float width, float hour, const CVector3f& sun);
    void UpdateGodRays(float move, float fade, float hour, const SWeatherFrame& frame);
    void InitMist();
    void UpdateMistTarget(SWeatherBillboard& bank);
    void UpdateMist(float move, float fade, const SWeatherFrame& frame);
    void InitNearParticles();
    void RespawnNearParticle(SWeatherNearParticle& particle);
    bool WrapNearParticle(SWeatherNearParticle& particle);
    uint32_t UpdateNearParticles(float move, float spin, const SWeatherFrame& frame);

    // The vertex builders; each returns the vertices written at `out`.
    static float PackColour(float a, float b, float c);
    static void WriteBillboardQuad(SWeatherVertex* out, int tile, const CVector3f& centre, const CVector3f& right,
                                   const CVector3f& up, float upperColour, float lowerColour);
    static uint32_t BuildCloudVertices(const SWeatherBuildContext& context, const SWeatherBillboard& record,
                                       SWeatherVertex* out);
    static uint32_t BuildGodRayVertices(const SWeatherBuildContext& context, const SWeatherBillboard& record,
                                        SWeatherVertex* out);
    static uint32_t BuildNearVertices(const SWeatherBuildContext& context, const SWeatherNearParticle& particle,
                                      SWeatherVertex* out);
    static void BuildVerticesTask(SWeatherBuildContext& context);

    // One step of the pre-update job with the frame given; for the probe and
    // the tests, which have no job system.
    void RunPreUpdateTask(const SWeatherFrame& frame);
    void RunUpdate(const SWeatherFrame& frame);

private:
    void Build();
    void PlaceLayer();
    SWeatherFrame TakeFrame() const;
    float NextRandom();
    uint32_t NextRaw();
    void Reset();
    void UpdateWind(const CVector3f& camera);
    void UpdateSeverity(float dt);
    void UpdateCloudColours(float hour);
    void UpdateFlashes(float dt);
    void StartLightning(const CVector3f& position);
    void QueueBlocks(const SWeatherFrame& frame);
    void CreatePasses();
    void ReleaseBlocks();
    void FinishBuildVertices();
    bool IsBoxVisible(const SWeatherFrame& frame, const CVector3f& min, const CVector3f& max) const;
    bool IsSphereVisible(const SWeatherFrame& frame, const CVector3f& centre, float radius) const;

    SWeatherSettings m_settings;
    uint32_t m_random = 0;
    float m_cellSize = 0.0f;
    float m_sampleStep = 0.0f;
    float m_layerStep = 0.0f;
    float m_inCloud = 0.0f;
    uint32_t m_cellCursor = 0;
    uint32_t m_mistCursor = 0;
    bool m_preUpdateAllowed = false;
    uint32_t m_preUpdatesStarted = 0;

    std::unique_ptr<CFractal> m_fractal;
    SWeatherCell m_cells[kCellCount];
    SLightningFlash m_flashes[kFlashCount];
    std::vector<SWeatherBillboard> m_godRays;
    std::vector<SWeatherBillboard> m_mist;
    std::vector<SWeatherNearParticle> m_near;
    std::vector<SWeatherBillboard*> m_drawList;
    std::vector<SWeatherNearParticle*> m_nearList;
    uint32_t m_drawCount = 0;
    uint32_t m_nearCount = 0;
    std::vector<SWeatherVertex> m_staging;
    uint32_t m_stagingCount = 0;
    SWeatherBuildContext m_buildContext;
    SWeatherFrame m_frame;

    // Job ids and their argument blocks (the pre-update's holds this weather).
    uint32_t m_preUpdateJob;
    uint32_t m_buildVerticesJob;
    CWeather* m_preUpdateArgument[1] = {this};
    alignas(8) uint8_t m_buildArgument[64] = {};

    // Only the pre-update job starts flashes: said once, there.
    bool m_flashReported = false;
    LightningCallback m_lightning = nullptr;
    void* m_lightningContext = nullptr;
    FrameSource m_frameSource = nullptr;
    void* m_frameContext = nullptr;

    std::shared_ptr<NGraphicsEngine::ITextureBase> m_texture;
    NGraphicsEngine::CRenderPass* m_billboardPass = nullptr;
    NGraphicsEngine::CRenderPass* m_preCloudsPass = nullptr;
    NGraphicsEngine::CRenderPass* m_postCloudsPass = nullptr;
    NGraphicsEngine::CRenderPass* m_underwaterCloudsPass = nullptr;
    NGraphicsEngine::CRenderPass* m_billboardTarget = nullptr;
    int32_t m_billboardTargetId = -1;
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_matrices;
    NGraphicsEngine::CRenderBlockInstance* m_billboardInstance = nullptr;
    NGraphicsEngine::CRenderBlockInstance* m_cirrusInstance = nullptr;
    NGraphicsEngine::CRenderBlockInstance* m_godRayInstance = nullptr;
    std::unique_ptr<NGraphicsEngine::CRenderBlockClouds> m_billboardBlock;
    std::unique_ptr<NGraphicsEngine::CRenderBlockCirrusClouds> m_cirrusBlock;
    std::unique_ptr<NGraphicsEngine::CRenderBlockGodRays> m_godRayBlock;
    NGraphicsEngine::CRenderPass* m_cirrusTarget = nullptr;
    // The kinds this weather registered (kept here when there is no engine).
    NGraphicsEngine::IRenderBlockType* m_weatherType = nullptr;
    NGraphicsEngine::IRenderBlockType* m_cloudsType = nullptr;
    NGraphicsEngine::IRenderBlockType* m_cirrusType = nullptr;
    std::unique_ptr<NGraphicsEngine::IRenderBlockType> m_ownWeatherType;
    std::unique_ptr<NGraphicsEngine::IRenderBlockType> m_ownCloudsType;
    std::unique_ptr<NGraphicsEngine::IRenderBlockType> m_ownCirrusType;
    std::unique_ptr<CPrecipitation> m_precipitation;
    std::unique_ptr<CGroundHaze> m_groundHaze;
};
