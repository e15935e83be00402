/*
 * Simulates a drifting cloud layer with mist, god rays, cirrus, haze and rain, all steered by one
 * noise field that severity shifts up or down. A frame runs in two halves. PreUpdate snapshots the
 * world and starts a job that moves the particles, sorts them and starts a second job writing
 * vertices into the staging buffer. After WaitForPreUpdate, Update advances time, severity and
 * wind, waits for the vertices, uploads them and queues the instances. Both halves share
 * weatherTime, severity and the draw lists without locks, so this order is what keeps them apart.
 * Without a job system the same bodies run in place.
 */
#include "System/Weather.h"

#include "Base/Clock.h"
#include "Base/Conc.h"
#include "Base/Debug.h"
#include "Base/Lcg.h"
#include "Base/Matrix.h"
#include "Base/Noise.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/LightManager.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "System/Landscape/LandscapeJobs.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Landscape/WaterPatchManager.h"
#include "System/GroundHaze.h"
#include "System/Precipitation.h"
#include "System/SkyGradientBlocks.h"
#include "System/WeatherBlocks.h"
#include "platform/System/Time.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace NWeatherDetail
{
constexpr float kWeatherPi = 3.14159265358979f;
constexpr float kWeatherTimeWrap = 2000000.0f;
constexpr uint32_t kResetSeed = 31337;
constexpr int kSkySamples = 10;

float WeatherSaturate(float value) { return std::clamp(value, 0.0f, 1.0f); }

// The value starts at 0, so that is the result if GetFloat writes nothing.
float ReadWindKey(const CPropertyContainer& container, const char* key)
{
    float value = 0.0f;
    container.GetFloat(CPropertyContainer::MakeKey(key), value);
    return value;
}

// Counts are later cast to unsigned sizes, where a negative one would turn into a huge allocation.
// A count of -5 becomes 0 and is logged under its settings key.
int32_t LimitCount(const char* key, int32_t count)
{
    const int32_t limited = std::clamp(count, 0, CWeather::kMaxSettingsCount);
    if (limited != count)
        DebugPrintf("CWeather: \"%s\" of %d is out of 0..%d, %d used\n", key, count, CWeather::kMaxSettingsCount,
                    limited);
    return limited;
}

// Every source is optional: a manager that does not exist leaves the frame's default in place. The
// ground height is read last because it needs the camera position.
SWeatherFrame ReadEngineFrame(void*)
{
    SWeatherFrame frame;
    if (auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
    {
        frame.view = &cameras->GetActiveCamera();
        frame.camera = frame.view->world.GetTranslation();
        frame.right = frame.view->world.GetRow(0);
        frame.up = frame.view->world.GetRow(1);
        frame.forward = frame.view->world.GetRow(2);
    }
    if (const CWaterPatchManager* water = CWaterPatchManager::GetInstance())
        frame.reflection = water->GetReflectionCamera();
    if (const Base::CClock* clock = Base::CClock::GetInstance())
        frame.dt = clock->GetStepFrameTime();
    if (auto* engine = NGraphicsEngine::IRenderEngine::GetInstance())
        frame.hour = engine->GetTimeOfDay();
    if (auto* lights = NGraphicsEngine::CLightManager::GetInstance())
        frame.sunDirection = lights->GetSun().direction;
    frame.ground = GetTerrainHeight(frame.camera);
    return frame;
}

// The block's address arrives as an integer and its first bytes hold a CWeather pointer, hence the
// double indirection.
uintptr_t PreUpdateJobBody(uintptr_t block)
{
    CWeather* weather = *reinterpret_cast<CWeather* const*>(block);
    if (weather)
        weather->PreUpdateTask();
    return 0;
}

// Same layout as above, with a pointer to the build context that Build copied into
// m_buildArgument.
uintptr_t BuildVerticesJobBody(uintptr_t block)
{
    SWeatherBuildContext* context = *reinterpret_cast<SWeatherBuildContext* const*>(block);
    if (context)
        CWeather::BuildVerticesTask(*context);
    return 0;
}

// Only our own body under the name: anything else would get a block it
// does not know.
bool JobTypeReady(const char* name, Conc::JobTask body)
{
    // On false the callers run the body directly, so a missing job system costs only the
    // parallelism.
    if (!Conc::IsInitialized())
        return false;
    const Conc::SJobDescriptor* type = Conc::FindJobType(Conc::MakeJobTypeKey(name));
    return type && type->task == reinterpret_cast<Conc::GenericTask>(body);
}

// Takes the id by reference and invalidates it after the wait, so waiting a second time returns at
// once.
void WaitJob(uint32_t& id)
{
    if (id == Conc::kInvalidJobId)
        return;
    Conc::WaitForJob(id, true);
    id = Conc::kInvalidJobId;
}

NGraphicsEngine::CRenderPass* MakeWeatherPass(NGraphicsEngine::IRenderEngine* engine, int32_t id)
{
    NGraphicsEngine::CRenderPass* pass = engine->CreateRenderPass(id, true);
    pass->SetEnabled(true);
    return pass;
}

// The instance gets plain pointers; the blocks and matrices remain owned by the weather. Null on
// failure, which the queueing and releasing code checks for.
NGraphicsEngine::CRenderBlockInstance* MakeWeatherInstance(NGraphicsEngine::IRenderBlock* block,
                                                          NGraphicsEngine::SRenderInstanceData* data)
{
    NGraphicsEngine::CRenderBlockInstance* instance = NGraphicsEngine::CRenderBlockInstance::Create();
    if (!instance)
        return nullptr;
    instance->SetRenderBlock(block);
    instance->SetRenderData(data);
    return instance;
}
} // namespace NWeatherDetail

using namespace NWeatherDetail;

CWeather::CWeather() : CWeather(SWeatherSettings{}) {}

// Only the three counts are limited; the other settings are taken as given. The job ids start
// invalid, so a wait before the first PreUpdate does nothing.
CWeather::CWeather(const SWeatherSettings& settings)
    : m_settings(settings), m_preUpdateJob(Conc::kInvalidJobId), m_buildVerticesJob(Conc::kInvalidJobId)
{
    m_settings.cloudParticleCount = LimitCount("cloud_particle_count", settings.cloudParticleCount);
    m_settings.mistCount = LimitCount("mist_count", settings.mistCount);
    m_settings.godRayCount = LimitCount("god_ray_count", settings.godRayCount);
    Build();
}

void CWeather::Build()
{
    SWeatherBuildContext* context = &m_buildContext;
    // The job argument stores the address of a member, so this object must not change its address
    // while it can start jobs.
    std::memcpy(m_buildArgument, &context, sizeof context);
    // Room for a full draw list plus all the near particles. With 100 cloud particles, 20 mist
    // banks and 10 god rays the capacity is 1630: 1530 draw list entries and 100 near ones. The
    // staging buffer further down holds eight entries for each.
    const uint32_t capacity = uint32_t(m_settings.cloudParticleCount + m_settings.mistCount +
                                       m_settings.godRayCount + 1500);
    m_billboardBlock = std::make_unique<NGraphicsEngine::CRenderBlockClouds>();
    m_cirrusBlock = std::make_unique<NGraphicsEngine::CRenderBlockCirrusClouds>();
    m_godRayBlock = std::make_unique<NGraphicsEngine::CRenderBlockGodRays>();
    m_matrices = std::make_shared<NGraphicsEngine::SRenderInstanceData>();

    m_fractal = std::make_unique<CFractal>(1u, 0.1f, 2.3f, 3.0f);
    // The grid scales with the settings: a draw distance of 10000 gives cells of 4000 sampled
    // every 1000, and the cloud height is split into four layers.
    m_cellSize = 0.4f * m_settings.drawDistance;
    m_sampleStep = m_cellSize * 0.25f;
    m_layerStep = m_settings.cloudHeight * 0.25f;

    // The seed comes from the performance counter, so each start has a different sky. Reset uses a
    // fixed seed and time 0 instead, for a layer that can be repeated.
    m_random = uint32_t(NPlatform::QueryPerformanceCounter() & 0x7fffffff);
    weatherTime = float(LcgDraw(m_random)) / 32767.0f * 100000.0f;

    m_drawList.assign(size_t(m_settings.mistCount + m_settings.godRayCount + 1500), nullptr);
    m_near.resize(size_t(m_settings.cloudParticleCount));
    m_nearList.assign(size_t(m_settings.cloudParticleCount), nullptr);
    m_godRays.resize(size_t(m_settings.godRayCount));
    m_mist.resize(size_t(m_settings.mistCount));
    PlaceLayer();

    m_weatherType = NGraphicsEngine::AdoptWeatherKind(
        std::make_unique<NGraphicsEngine::CRenderBlockWeather::CRenderBlockTypeWeather>(), m_ownWeatherType);
    m_cloudsType = NGraphicsEngine::AdoptWeatherKind(
        std::make_unique<NGraphicsEngine::CRenderBlockClouds::CRenderBlockTypeClouds>(), m_ownCloudsType);
    // Has to precede the material setup below, since it is what fetches m_texture.
    CreatePasses();
    if (!m_billboardBlock->Allocate(capacity))
        throw std::bad_alloc();
    m_billboardBlock->GetMaterial().SetTexture(0, m_texture);
    m_billboardBlock->SetSortKey(3);

    m_precipitation = std::make_unique<CPrecipitation>(5.0f, NextRaw());
    if (!m_precipitation->IsValid())
        throw std::bad_alloc();
    // SetWindDirection passes the wind on only when the precipitation exists, so the current
    // direction is handed over here. The y of the 2D wind is the world's z.
    m_precipitation->windX = baseWindDirection.x;
    m_precipitation->windZ = baseWindDirection.y;
    m_groundHaze = std::make_unique<CGroundHaze>(m_random);
    if (!m_cirrusBlock->Init(80000.0f, 6000.0f, 8000.0f, m_random))
        throw std::bad_alloc();
    m_cirrusType = NGraphicsEngine::AdoptWeatherKind(
        std::make_unique<NGraphicsEngine::CRenderBlockCirrusClouds::CRenderBlockTypeCirrusClouds>(),
        m_ownCirrusType);
    m_staging.resize(size_t(capacity) * 8);
    m_billboardInstance = MakeWeatherInstance(m_billboardBlock.get(), m_matrices.get());
    m_cirrusInstance = MakeWeatherInstance(m_cirrusBlock.get(), m_matrices.get());
    m_godRayInstance = MakeWeatherInstance(m_godRayBlock.get(), m_matrices.get());
}

// Shared by Build and Reset. The steps draw from the same random sequence, so changing their order
// changes the layer a given seed produces.
void CWeather::PlaceLayer()
{
    InitCells();
    InitNearParticles();
    InitGodRays();
    InitMist();
}

void CWeather::CreatePasses()
{
    if (auto* textures = NGraphicsEngine::CTextureManager::GetInstance())
        m_texture = textures->GetTexture(kTextureName);
    auto* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    // Without an engine the passes stay null and QueueBlocks skips them; the simulation itself
    // still runs.
    if (!engine)
        return;
    m_billboardPass = MakeWeatherPass(engine, kBillboardPassId);
    m_preCloudsPass = MakeWeatherPass(engine, kPreCloudsPassId);
    m_postCloudsPass = MakeWeatherPass(engine, kPostCloudsPassId);
    // The sea mirrors the clouds on either side of the camera.
    CWaterPatchManager::AddReflectedPass(m_preCloudsPass);
    CWaterPatchManager::AddReflectedPass(m_postCloudsPass);
    // Unlike the two passes above, this one is not added to the sea's reflection.
    m_underwaterCloudsPass = MakeWeatherPass(engine, kUnderwaterCloudsPassId);
}

// Turns a failed allocation into a logged null, which callers must expect. Other exceptions pass
// through. The message shows the requested counts, before they were limited.
std::unique_ptr<CWeather> CWeather::Create(const SWeatherSettings& settings)
{
    try
    {
        return std::make_unique<CWeather>(settings);
    }
    catch (const std::bad_alloc&)
    {
        DebugPrintf("CWeather: no memory for a cloud layer of %d particles, %d mist banks and %d god rays "
                    "with its cirrus, rain and haze; the world has no weather\n",
                    settings.cloudParticleCount, settings.mistCount, settings.godRayCount);
        return nullptr;
    }
}

CWeather::~CWeather()
{
    // The pre-update goes first because it is the one that starts the vertex job and writes its
    // id. Only after both waits does nothing use the cells, lists and staging buffer any more.
    WaitJob(m_preUpdateJob);
    WaitJob(m_buildVerticesJob);
    if (GetInstance() == this)
        SetInstance(nullptr);
    for (int i = 0; i < kCellCount; ++i)
        ClearCell(i);
    m_precipitation.reset();
    m_groundHaze.reset();
    ReleaseBlocks();
    // The kinds go in the reverse of the order in which Build adopted them, and after
    // ReleaseBlocks has dealt with the blocks.
    NGraphicsEngine::ReleaseWeatherKind(m_cirrusType, m_ownCirrusType);
    NGraphicsEngine::ReleaseWeatherKind(m_cloudsType, m_ownCloudsType);
    NGraphicsEngine::ReleaseWeatherKind(m_weatherType, m_ownWeatherType);
}

void CWeather::ReleaseBlocks()
{
    auto* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    for (NGraphicsEngine::CRenderBlockInstance* instance : {m_billboardInstance, m_cirrusInstance, m_godRayInstance})
        if (instance)
            NGraphicsEngine::QueueInstanceRelease(instance);
    for (NGraphicsEngine::CRenderPass* pass :
         {m_billboardPass, m_preCloudsPass, m_postCloudsPass, m_underwaterCloudsPass})
    {
        CWaterPatchManager::RemoveReflectedPass(pass);
        if (pass)
            pass->SetEnabled(false);
    }
    // With no engine to hand them to, the blocks and matrices stay in their smart pointers and are
    // freed with this object.
    if (!engine)
        return;
    // A draw in flight may still read the blocks: the engine lets them go later.
    engine->QueueRenderBlockRelease(m_billboardBlock.release());
    engine->QueueRenderBlockRelease(m_cirrusBlock.release());
    engine->QueueRenderBlockRelease(m_godRayBlock.release());
    std::shared_ptr<void> held = std::move(m_matrices);
    engine->QueueSharedRelease(held);
}

// A name already registered is left alone, so repeated calls are harmless. If another body holds
// the name, JobTypeReady refuses it and the work runs in place.
void CWeather::RegisterJobs()
{
    if (!Conc::FindJobType(Conc::MakeJobTypeKey(kPreUpdateJobName)))
        RegisterWeatherPreUpdate(&PreUpdateJobBody);
    if (!Conc::FindJobType(Conc::MakeJobTypeKey(kBuildVerticesJobName)))
        RegisterWeatherBuildVerticesTask(&BuildVerticesJobBody);
    CPrecipitation::RegisterJob();
}

void CWeather::Strike(const CVector3f& position) const
{
    if (m_lightning)
        m_lightning(position, m_lightningContext);
}

void CWeather::ReadWindSettings(const CPropertyContainer& container)
{
    SetWindDirection(ReadWindKey(container, "base_wind_direction"));
    timeRate = ReadWindKey(container, "acceleration");
    severity = ReadWindKey(container, "severity");
    windDirectionUpdateSpeed = ReadWindKey(container, "wind_direction_update_speed");
    windDirectionScale = ReadWindKey(container, "wind_direction_scale");
    // Severity was just written directly; a transition still running would pull it back towards
    // its old target.
    severityTransition = false;
}

void CWeather::StartAt(float newSeverity)
{
    // The weather's worker reads these: wait until it is done with the frame.
    WaitForPreUpdate();
    // The reset is carried out at the start of the next pre-update and keeps the severity written
    // here.
    RequestReset();
    severity = newSeverity;
    severityTransition = false;
}

// Skips the slow easing by setting the smoothed amount and the rain's intensity together. From the
// next pre-update on, the amount eases towards what the sky calls for again.
void CWeather::SetPrecipitationNow(float amount)
{
    precipitation = amount;
    if (m_precipitation)
    {
        m_precipitation->intensity = amount;
        m_precipitation->ReportNextDraw();
    }
}

void CWeather::SetWindDirection(float degrees)
{
    // 0 degrees gives (0, -1) and 90 degrees gives (-1, 0). The angle is kept as well, because
    // UpdateWind swings the momentary direction around it.
    baseWindAngle = degrees * kWeatherPi / 180.0f;
    baseWindDirection = CVector2f(-std::sin(baseWindAngle), -std::cos(baseWindAngle));
    if (m_precipitation)
    {
        m_precipitation->windX = baseWindDirection.x;
        m_precipitation->windZ = baseWindDirection.y;
    }
}

// Only records the goal; RunUpdate moves the severity. With 0 seconds the next update jumps
// straight to the target.
void CWeather::SetSeverity(float seconds, float target)
{
    if (target == severity)
        return;
    targetSeverity = target;
    transitionTime = seconds;
    severityTransition = true;
}

float CWeather::NextRandom() { return float(NextRaw()) / 32767.0f; }

uint32_t CWeather::NextRaw()
{
    return LcgDraw(m_random);
}

// Shifting the sample point against the wind makes the noise drift with it. One noise unit spans
// 20000 world units across and 5000 up. A negative time stands for the current weatherTime. At
// severity 1 there is cloud where the noise exceeds 0.1, so 0.2 gives a density of 1.2; at
// severity 0.5 the noise must exceed 0.6. The worker calls this too, so severity, weatherTime and
// the base wind must not change while it runs.
float CWeather::CloudDensity(const CVector3f& p, float time) const
{
    const float t = time < 0.0f ? weatherTime : time;
    const float x = (p.x - baseWindDirection.x * t) * 0.00005f;
    const float y = (p.y - 0.1f * t) * 0.0002f;
    const float z = (p.z - baseWindDirection.y * t) * 0.00005f;
    const float f = m_fractal ? m_fractal->fBm3D(x, y, z) : 0.0f;
    return ((severity - 1.0f) + (f - 0.1f)) * 12.0f;
}

void CWeather::ComputeSkyAmounts(const CVector3f& position, float& precipitationAmount,
                                 float* overcastAmount) const
{
    // Only the cloud still above the position counts. From above the layer the step turns
    // negative, the sum cannot rise over 0 and both amounts end at 0.
    const float top = m_settings.cloudBase + m_settings.cloudHeight;
    const float y0 = std::max(position.y, m_settings.cloudBase);
    const float step = (top - y0) / float(kSkySamples);
    float sum = 0.0f;
    for (int i = 0; i < kSkySamples; ++i)
    {
        const CVector3f sample(position.x, y0 + step * float(i), position.z);
        sum += std::max(CloudDensity(sample), 0.0f) * step * 0.0005f;
    }
    // The sky closes slightly before rain begins: overcast starts at a sum of 0.75, precipitation
    // at 0.8. A sum of 0.9 gives precipitation 0.4 and overcast 0.45; they are full at 1.05 and
    // about 1.08.
    precipitationAmount = WeatherSaturate((sum - 0.8f) * 4.0f);
    if (overcastAmount)
        *overcastAmount = WeatherSaturate((sum - 0.75f) * 3.0f);
}

// Rebuilds the layer from the fixed seed. It replaces cells and particles that the worker uses, so
// it runs before a pre-update starts, never beside one.
void CWeather::Reset()
{
    weatherTime = 0.0f;
    m_random = kResetSeed;
    timeRate = 1.0f;
    // The severity written with the request stands: resetting it to 1 here
    // would undo the scenario's weather one frame after it was set.
    severityTransition = false;
    windSpeed = 2.0f;
    for (int i = 0; i < kCellCount; ++i)
        ClearCell(i);
    PlaceLayer();
    m_cirrusBlock->PlaceOnGrid(m_random, 8, 40000.0f, 6000.0f, 8000.0f);
    resetRequested = false;
}

// An installed frame source replaces the engine completely; nothing is merged from the two.
SWeatherFrame CWeather::TakeFrame() const
{
    return m_frameSource ? m_frameSource(m_frameContext) : ReadEngineFrame(nullptr);
}

void CWeather::PreUpdate()
{
    PROFILE_SCOPE("CWeather::PreUpdate", "GAME");
    if (resetRequested)
        Reset();
    // The job sees the world as it stands now; nothing it reads moves before
    // the wait that follows.
    const SWeatherFrame frame = TakeFrame();
    // Done on the calling thread before the job starts, and also in frames where the task below is
    // not allowed to run.
    m_precipitation->ProbeShelter(frame.camera, frame.forward, frame.dt);
    m_preUpdateJob = Conc::kInvalidJobId;
    // PreUpdateTask closes this gate and RunUpdate opens it, so two PreUpdate calls without an
    // Update between them advance the particles only once.
    if (!m_preUpdateAllowed)
        return;
    m_frame = frame;
    ++m_preUpdatesStarted;
    if (JobTypeReady(kPreUpdateJobName, &PreUpdateJobBody))
        m_preUpdateJob = StartWeatherPreUpdate(m_preUpdateArgument);
    // Covers both a job type that is not ready and a start that returned no id.
    if (m_preUpdateJob == Conc::kInvalidJobId)
        PreUpdateTask();
}

void CWeather::WaitForPreUpdate() { WaitJob(m_preUpdateJob); }

// The same step for a frame given by the caller, run to its end on this thread. It does not look
// at the gate that PreUpdate obeys.
void CWeather::RunPreUpdateTask(const SWeatherFrame& frame)
{
    if (resetRequested)
        Reset();
    m_precipitation->ProbeShelter(frame.camera, frame.forward, frame.dt);
    m_frame = frame;
    PreUpdateTask();
}

void CWeather::PreUpdateTask()
{
    PROFILE_SCOPE("CWeather::PreUpdateTask", "LANDSCAPE");
    const SWeatherFrame& frame = m_frame;
    // 20 * s is also the amount RunUpdate adds to weatherTime, so the cells and god rays advance
    // in step with the drifting noise. Mist and near particles get a quarter of that.
    const float s = timeRate * frame.dt;
    m_inCloud = 0.0f;
    m_drawCount = 0;
    UpdateCells(20.0f * s, s, frame.hour, frame);
    UpdateGodRays(20.0f * s, s, frame.hour, frame);
    UpdateMist(5.0f * s, s, frame);

    float precipitationAmount = 0.0f;
    float overcastAmount = 0.0f;
    ComputeSkyAmounts(frame.camera, precipitationAmount, &overcastAmount);
    // Closes a tenth of the gap per second at timeRate 1, so rain builds up over tens of seconds
    // instead of following each cloud.
    precipitation += (precipitationAmount - precipitation) * 0.1f * s;
    // Easing alone would approach 0 without reaching it, and the test further down would keep the
    // rain updating for an invisible amount.
    if (precipitationAmount == 0.0f && precipitation < 0.001f)
        precipitation = 0.0f;
    overcast += (overcastAmount - overcast) * 0.1f * s;
    if (overcastAmount == 0.0f && overcast < 0.001f)
        overcast = 0.0f;

    m_stagingCount = 0;
    // Blended billboards have to be drawn back to front. Only the first m_drawCount entries belong
    // to this frame, so the sort must not go past them.
    auto farthestFirst = [](const auto* a, const auto* b) { return a->distance > b->distance; };
    if (m_drawCount)
        std::sort(m_drawList.begin(), m_drawList.begin() + m_drawCount, farthestFirst);
    m_nearCount = 0;
    // The near particles exist for the view from inside a cloud; outside one their list stays
    // empty.
    if (m_inCloud > 0.0f)
    {
        m_nearCount = UpdateNearParticles(5.0f * s, s, frame);
        if (m_nearCount)
            std::sort(m_nearList.begin(), m_nearList.begin() + m_nearCount, farthestFirst);
    }

    // The context only points at the lists and the staging buffer. They must not be resized or
    // refilled until FinishBuildVertices has waited for the job.
    SWeatherBuildContext& context = m_buildContext;
    context.drawCount = m_drawCount;
    context.drawList = m_drawList.data();
    context.drawDistance = m_settings.drawDistance;
    context.hour = frame.hour;
    context.sunDirection = frame.sunDirection;
    context.nearCount = m_nearCount;
    context.nearList = m_nearList.data();
    context.inCloud = m_inCloud;
    context.nearRange = kNearHalfSize;
    context.camera = frame.camera;
    context.staging = m_staging.data();
    context.vertexCount = 0;
    // Cleared first, because FinishBuildVertices tells a build in place from a running job by this
    // id alone.
    m_buildVerticesJob = Conc::kInvalidJobId;
    if (JobTypeReady(kBuildVerticesJobName, &BuildVerticesJobBody))
        m_buildVerticesJob = StartWeatherBuildVerticesTask(m_buildArgument);
    if (m_buildVerticesJob == Conc::kInvalidJobId)
        BuildVerticesTask(context);

    if (auto* landscape = CLandscapeManager::GetInstance())
        snowAmount = landscape->GetZoneValueAt(frame.camera);
    m_precipitation->intensity = precipitation;
    m_precipitation->snowAmount = snowAmount;
    if (precipitation > 0.0f)
        m_precipitation->StartUpdate(frame.camera, frame.dt);
    m_preUpdateAllowed = false;
}

// Rain, height and cloud add to a base of 2, capped at 20: dry, clear air at y = 400 gives 4, and
// full rain there 19. Multiplying the time makes the noise pass faster, so the gust, sampled at 50
// times the time, flickers around the slower wind speed. The direction swings in degrees: a
// density of 0.5 with a scale of 20 turns the wind by 10.
void CWeather::UpdateWind(const CVector3f& c)
{
    const float T = weatherTime;
    windSpeed = std::min(2.0f + 15.0f * precipitation + 0.005f * c.y + 10.0f * WeatherSaturate(CloudDensity(c, 4.0f * T)),
                         20.0f);
    gust = std::clamp(windSpeed + 0.3f * CloudDensity(c, 50.0f * T), 0.0f, 20.0f);
    const float angle =
        baseWindAngle + CloudDensity(c, windDirectionUpdateSpeed * T) * windDirectionScale * kWeatherPi / 180.0f;
    windDirection = CVector3f(-std::sin(angle), 0.0f, -std::cos(angle));
}

void CWeather::UpdateSeverity(float dt)
{
    // The transition flag drops here, one call after the severity has reached its target.
    if (severity == targetSeverity)
    {
        severityTransition = false;
        return;
    }
    transitionTime -= dt;
    // Time run out exactly would divide by zero below: it is the end too.
    if (transitionTime <= 0.0f)
    {
        severity = targetSeverity;
        transitionTime = 0.0f;
        return;
    }
    severity += dt * (targetSeverity - severity) / transitionTime;
}

void CWeather::UpdateCloudColours(float hour)
{
    auto* block = m_billboardBlock.get();
    // Without both tables, or with a negative hour, the last colours stay. The tables need 24
    // rows.
    if (cloudColourTableC && cloudColourTableD && hour >= 0.0f)
    {
        // Blends neighbouring hours and wraps at midnight: 13.5 is halfway between rows 13 and 14,
        // 23.5 between rows 23 and 0. An hour of exactly 24 uses row 23 with f = 1, which is row
        // 0.
        const int h = std::min(int(hour), 23);
        const int next = h + 1 > 23 ? 0 : h + 1;
        const float f = hour - float(h);
        for (int i = 0; i < 4; ++i)
        {
            const float a = cloudColourTableC[h][i] + (cloudColourTableC[next][i] - cloudColourTableC[h][i]) * f;
            const float b = cloudColourTableD[h][i] + (cloudColourTableD[next][i] - cloudColourTableD[h][i]) * f;
            block->cloudVectors[0][i] = m_cirrusBlock->cirrusColours[0][i] = a;
            block->cloudVectors[1][i] = m_cirrusBlock->cirrusColours[1][i] = b;
        }
    }
    // The three lightning lights: colour in the first table, position in the second.
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // All slots are cleared first, otherwise a flash that has ended would keep lighting the
    // clouds.
    for (int i = 0; i < 3; ++i)
        block->SetColourSlot(i, zero, zero);
    int used = 0;
    for (const SLightningFlash& flash : m_flashes)
    {
        // The block takes three lights, so further active flashes still run but light nothing.
        if (!flash.active || used == 3)
            continue;
        const float colour[4] = {flash.intensity * 0.654f, flash.intensity * 0.572f, flash.intensity * 0.921f, 0.0f};
        const float position[4] = {flash.position.x, flash.position.y, flash.position.z, 1.0f};
        block->SetColourSlot(used++, colour, position);
    }
}

// A flash rises in a tenth of a second and fades over a third, about 0.43 seconds in all. Once it
// has faded its slot is free for StartLightning.
void CWeather::UpdateFlashes(float dt)
{
    for (SLightningFlash& flash : m_flashes)
    {
        if (!flash.active)
            continue;
        if (flash.phase == 0)
        {
            flash.intensity += 10.0f * dt;
            if (flash.intensity >= 1.0f)
            {
                flash.intensity = 1.0f;
                flash.phase = 1;
            }
            continue;
        }
        flash.intensity -= 3.0f * dt;
        if (flash.intensity <= 0.0f)
        {
            flash.intensity = 0.0f;
            flash.active = false;
        }
    }
}

// Uses the first free slot. When all are busy the call does nothing, and the lightning callback
// isn't called either. The flash starts dark and brightens from the next UpdateFlashes on.
void CWeather::StartLightning(const CVector3f& position)
{
    for (SLightningFlash& flash : m_flashes)
    {
        if (flash.active)
            continue;
        flash.position = position;
        flash.intensity = 0.0f;
        flash.phase = 0;
        flash.active = true;
        if (!m_flashReported)
        {
            m_flashReported = true;
            DebugPrintf("CWeather: lightning flash at (%.0f, %.0f, %.0f)\n", double(position.x), double(position.y),
                        double(position.z));
        }
        Strike(position);
        return;
    }
}

void CWeather::FinishBuildVertices()
{
    if (m_buildVerticesJob == Conc::kInvalidJobId)
    {
        // Built in place (no job system), or nothing started since the last copy.
        m_stagingCount = m_buildContext.vertexCount;
        // Zeroing the count means an Update without a new pre-update finds no vertices and draws
        // no billboards instead of repeating the old ones.
        m_buildContext.vertexCount = 0;
        return;
    }
    WaitJob(m_buildVerticesJob);
    m_stagingCount = m_buildContext.vertexCount;
    m_buildContext.vertexCount = 0;
}

void CWeather::QueueBlocks(const SWeatherFrame& frame)
{
    const float relative = frame.camera.y - std::max(frame.ground - 200.0f, 0.0f);
    // Seen from below, the cirrus belongs behind the other clouds; from its lowest height upwards
    // it goes to the later pass.
    m_cirrusTarget = m_cirrusBlock->lowestHeight <= frame.camera.y ? m_postCloudsPass : m_preCloudsPass;
    if (m_cirrusTarget && m_cirrusInstance)
        m_cirrusTarget->AddInstanceToPass(m_cirrusInstance);
    // Ground below y = 200 counts as 200, the water level. With ground at 500, a camera at 510
    // gives 210 and the post-clouds pass, one at 480 gives 180 and the pre-clouds pass. Below y =
    // 200 the first two tests both fail and the underwater pass is used.
    if (relative >= 200.0f)
    {
        m_billboardTarget = m_postCloudsPass;
        m_billboardTargetId = kPostCloudsPassId;
    }
    else if (frame.camera.y >= 200.0f)
    {
        m_billboardTarget = m_preCloudsPass;
        m_billboardTargetId = kPreCloudsPassId;
    }
    else
    {
        m_billboardTarget = m_underwaterCloudsPass;
        m_billboardTargetId = kUnderwaterCloudsPassId;
    }
    if (m_billboardTarget && m_billboardInstance)
        m_billboardTarget->AddInstanceToPass(m_billboardInstance);
}

// Changes time, severity and wind, which the pre-update task reads, so that task must be finished
// by now. The vertex job may still run; it is waited for just before the upload.
void CWeather::RunUpdate(const SWeatherFrame& frame)
{
    // A float near two million moves in steps of 0.125, while a frame at 60 per second adds only
    // about 0.33, so larger values would make the drift uneven.
    if (weatherTime > kWeatherTimeWrap)
        weatherTime -= kWeatherTimeWrap;
    weatherTime += timeRate * frame.dt * 20.0f;
    if (severityTransition)
        UpdateSeverity(frame.dt);
    UpdateWind(frame.camera);
    UpdateCloudColours(frame.hour);
    SHazeView haze;
    haze.position = frame.camera;
    haze.right = frame.right;
    haze.up = frame.up;
    haze.forward = frame.forward;
    haze.view = frame.view;
    haze.dt = frame.dt;
    m_groundHaze->Update(m_random, haze);
    m_cirrusBlock->Update(baseWindDirection, m_random, frame.camera, frame.view, nullptr, frame.dt, timeRate);

    FinishBuildVertices();
    auto* block = m_billboardBlock.get();
    block->cloudScalar = overcast;
    if (m_stagingCount)
        block->Upload(m_staging.data(), m_stagingCount);
    else
        block->primitiveCount = 0;
    QueueBlocks(frame);
    UpdateFlashes(frame.dt);
    m_precipitation->Finish();
    // Opens the gate for the next PreUpdate, after the vertices and the rain have been collected.
    m_preUpdateAllowed = true;
}

void CWeather::Update(const CVector3f& light, const SFogView& view)
{
    // A fresh snapshot rather than m_frame, so camera movement since the pre-update counts for
    // wind, haze and the choice of pass.
    SWeatherFrame frame = TakeFrame();
    frame.sunDirection = light;
    RunUpdate(frame);
    dayParameters.UpdateFog(light, overcast, view);
    dayParameters.SendFog();
}

void CWeather::SetEnabled(bool on)
{
    if (m_billboardPass)
        m_billboardPass->SetEnabled(on);
}

float CWeather::GetRainAmount() const
{
    // Only the part that isn't snow: intensity 0.8 with a snow amount of 0.25 gives 0.6.
    return m_precipitation ? m_precipitation->intensity * (1.0f - m_precipitation->snowAmount) : 0.0f;
}

// Counts the particles in the grid cells; the near particles around the camera are not included.
uint32_t CWeather::GetCloudParticleCount() const
{
    uint32_t count = 0;
    for (const SWeatherCell& cell : m_cells)
        count += uint32_t(cell.particles.size());
    return count;
}

bool CWeather::IsBoxVisible(const SWeatherFrame& frame, const CVector3f& min, const CVector3f& max) const
{
    // Without a view everything counts as visible. The reflection camera is asked too, because a
    // cloud outside the picture may still be mirrored in the sea.
    return !frame.view || frame.view->IsAABBVisible(min, max) ||
           (frame.reflection && frame.reflection->IsAABBVisible(min, max));
}

bool CWeather::IsSphereVisible(const SWeatherFrame& frame, const CVector3f& centre, float radius) const
{
    return !frame.view || frame.view->IsSphereVisible(centre, radius) ||
           (frame.reflection && frame.reflection->IsSphereVisible(centre, radius));
}
