/*
 * Drives the engine without a game around it and prints what the sky or a zone's lighting looks
 * like at given hours. Run starts the engine's systems, builds an atmosphere on them, and for each
 * hour sets the time, aims the camera, steps some frames, prints the state and then captures a
 * picture. RunZone needs no graphics: it loads the landscape effects and samples them directly.
 * Both work through global instances and so depend on order: the instances are set before use, and
 * the atmosphere is destroyed before the systems beneath it.
 */
#include "SkyProbe.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Vector.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "System/Atmosphere.h"
#include "System/DayParameters.h"
#include "System/GroundHaze.h"
#include "System/LandscapeEffects.h"
#include "System/Sun.h"
#include "System/Moon.h"
#include "System/Precipitation.h"
#include "System/Rainbow.h"
#include "System/SkyGradientBlocks.h"
#include "System/SkyHolder.h"
#include "System/Weather.h"
#include "System/WeatherBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>

namespace NSkyProbe
{
namespace
{
constexpr int kSettleFrames = 3;
// With a weather: frames of a second each, enough for the rain to fill its
// cube and the clouds to fade in.
constexpr int kWeatherFrames = 60;
// Handed to the weather as dt on each frame, so the 60 frames of one hour add up to 120.
constexpr float kWeatherStep = 2.0f;

// A function-local static, because the debug sink is a plain function without a context argument.
// It outlives a run, which is why Run clears it first.
std::string& ProbeMessages()
{
    static std::string messages;
    return messages;
}

void CollectProbeMessage(const char* text) { ProbeMessages() += text; }

// The engine's systems for the pictures, torn down in reverse.
struct SSkyProbeSystems
{
    CPathManager paths;
    NGraphicsEngine::CCameraManager cameras;
    std::unique_ptr<NGraphicsEngine::CGraphicsEnginePC_D3D> engine;
    std::unique_ptr<NGraphicsEngine::CTextureManager> textures;
    std::unique_ptr<NGraphicsEngine::CRenderBlockFactory> factory;

    // False leaves the object partly built. The destructor copes with that, since the pointers not
    // yet filled are null and resetting them does nothing. Each system's global instance is set
    // before the next system is built.
    bool Start(const std::string& data)
    {
        paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), data + "/");
        CPathManager::SetInstance(&paths);
        NGraphicsEngine::CCameraManager::SetInstance(&cameras);
        // The display settings are global and are written before the engine is created, so its
        // initialisation finds a 256 by 192 window.
        NGraphicsEngine::g_displaySettings.fullscreen = 0;
        NGraphicsEngine::g_displaySettings.windowedWidth = kImageWidth;
        NGraphicsEngine::g_displaySettings.windowedHeight = kImageHeight;
        engine = std::make_unique<NGraphicsEngine::CGraphicsEnginePC_D3D>();
        if (!engine->InitializeSystem(nullptr))
            return false;
        cameras.InitializeSystem(nullptr);
        textures = std::make_unique<NGraphicsEngine::CTextureManager>();
        NGraphicsEngine::CTextureManager::SetInstance(textures.get());
        if (!textures->InitializeSystem(nullptr))
            return false;
        factory = std::make_unique<NGraphicsEngine::CRenderBlockFactory>();
        NGraphicsEngine::CRenderBlockFactory::SetInstance(factory.get());
        return factory->InitializeSystem(nullptr);
    }

    // Each global instance is cleared before its object is destroyed, so nothing can reach a dying
    // object through GetInstance. The engine goes after the factory and the textures, which were
    // created on top of it.
    ~SSkyProbeSystems()
    {
        if (engine)
        {
            // Blocks released by the sky wait for two frame ends.
            engine->EndFrame();
            engine->EndFrame();
        }
        NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
        factory.reset();
        NGraphicsEngine::CTextureManager::SetInstance(nullptr);
        textures.reset();
        engine.reset();
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
        // Cleared only while it still points at this object, so that a path manager set by someone
        // else stays in place.
        if (CPathManager::GetInstance() == &paths)
            CPathManager::SetInstance(nullptr);
    }
};

// The weather's view of the frame: the active camera and the engine's hour,
// a second a frame.
SWeatherFrame ProbeWeatherFrame(void*)
{
    SWeatherFrame frame;
    if (auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
    {
        const NGraphicsEngine::CCamera& camera = cameras->GetActiveCamera();
        // A pointer into the camera manager, not a copy. The manager belongs to the systems, which
        // outlive the atmosphere and its weather.
        frame.view = &camera;
        frame.camera = camera.world.GetTranslation();
        frame.right = camera.world.GetRow(0);
        frame.up = camera.world.GetRow(1);
        frame.forward = camera.world.GetRow(2);
    }
    // Run sets this hour with SetTimeOfDay before it steps the frames, so the weather and the sky
    // work from the same time.
    if (auto* engine = NGraphicsEngine::IRenderEngine::GetInstance())
        frame.hour = engine->GetTimeOfDay();
    frame.dt = kWeatherStep;
    return frame;
}

// Prints nothing without a weather, the moon included. Optional parts that are absent are printed
// as 0, so the line keeps its fields and can be read back by position.
void PrintWeather(std::ostream& out, const CAtmosphere& atmosphere)
{
    const CWeather* weather = atmosphere.GetWeather();
    if (!weather)
        return;
    const CPrecipitation* rain = weather->GetPrecipitation();
    const auto* cirrus = weather->GetCirrusBlock();
    char line[256];
    std::snprintf(line, sizeof(line),
                  "  weather: severity %.2f, overcast %.3f, precipitation %.3f, rain particles %u, "
                  "cloud vertices %u, cirrus sprites %d, haze vertices %d, rainbow %.3f\n",
                  weather->severity, weather->overcast, weather->precipitation, rain ? rain->GetCount() : 0u,
                  weather->GetVertexCount(), cirrus ? int(cirrus->visibleCount) : 0,
                  weather->GetGroundHaze() ? weather->GetGroundHaze()->GetVerticesWritten() : 0,
                  atmosphere.GetRainbow() ? atmosphere.GetRainbow()->GetShown() : 0.0f);
    out << line;
    if (const CMoon* moon = atmosphere.GetMoon())
    {
        const CVector3f& m = moon->moonDirection;
        std::snprintf(line, sizeof(line), "  moon: light (%.3f, %.3f, %.3f)\n", m.x, m.y, m.z);
        out << line;
    }
}

// Toward the sun's side of the sky, between 10 and 35 degrees up, from
// above the water level.
void AimAtSunSide(NGraphicsEngine::CCameraManager& cameras, const CVector3f& towardSun)
{
    // The length of the direction's horizontal part. It is the divisor for the azimuth and the
    // base for the elevation angle.
    const float flat = std::sqrt(towardSun.x * towardSun.x + towardSun.z * towardSun.z);
    // With the sun straight up or down the horizontal part vanishes and there is no azimuth to
    // divide out, so the camera faces +z.
    const CVector3f azimuth =
        flat > 1e-4f ? CVector3f(towardSun.x / flat, 0.0f, towardSun.z / flat) : CVector3f(0.0f, 0.0f, 1.0f);
    // Radians. A sun 60 degrees up (1.047) is held at 0.61, so it appears above the middle of the
    // picture; a sun below the horizon is raised to 0.17, which keeps the view on the sky.
    const float elevation = std::clamp(std::atan2(towardSun.y, flat), 0.17f, 0.61f);
    // The azimuth has unit length and is level, so the sum has unit length too. The clamp keeps it
    // well away from vertical, where a look-at with this up vector would have no defined sideways
    // axis.
    const CVector3f look = azimuth * std::cos(elevation) + CVector3f(0.0f, std::sin(elevation), 0.0f);
    const CVector3f eye(0.0f, 260.0f, 0.0f);
    CMatrix4f world;
    CMatrix4f::SetLookAtWorld(eye + look, world, eye, CVector3f(0.0f, 1.0f, 0.0f));
    NGraphicsEngine::CCamera& camera = cameras.GetActiveCamera();
    camera.SetWorld(world);
    camera.nearPlane = 0.5f;
    camera.farPlane = 5000.0f;
    // The planes are written straight into the fields, so the flag is raised by hand before the
    // update.
    camera.projectionDirty = true;
    cameras.Update();
}

void PrintFogSet(std::ostream& out, const char* name, const SFogParameters& fog)
{
    char line[256];
    std::snprintf(
        line, sizeof(line),
        "  %s: colour (%.3f, %.3f, %.3f) distance %.1f..%.1f, height density %.5f from %.1f over %.1f\n",
        name, fog.colour[0], fog.colour[1], fog.colour[2], fog.distanceFogStart, fog.distanceFogEnd,
        fog.heightFogDensity, fog.heightFogStart, fog.heightFogRange);
    out << line;
}

// Call it after the hour's frames have run: apart from the gradient columns, the values are read
// from the atmosphere as its last update left them.
void PrintHour(std::ostream& out, float hour, const CAtmosphere& atmosphere)
{
    char line[256];
    const CVector3f& light = atmosphere.GetLightDirection();
    std::snprintf(line, sizeof(line), "hour %.2f: light (%.3f, %.3f, %.3f), stars %d\n", hour, light.x,
                  light.y, light.z, int(atmosphere.GetStarBrightness()));
    out << line;
    if (const SDayParameters* day = atmosphere.GetDayParameters())
    {
        PrintFogSet(out, "fog 0", day->current);
        PrintFogSet(out, "fog 1", day->second);
    }
    float columns[4];
    float blend = 0.0f;
    // The gradient is addressed by the fraction of the day: hour 6 gives 0.25 and hour 24 gives 1.
    NGraphicsEngine::SkyGradientColumns(hour / 24.0f, columns, blend);
    std::snprintf(line, sizeof(line), "  sky: c4 (%.6f, %.6f, 0, 0), c0.x %.4f, fog amount %.2f\n",
                  columns[0], columns[1], blend,
                  atmosphere.GetSkyHolder() ? atmosphere.GetSkyHolder()->GetFogAmount() : 0.0f);
    out << line;
}
} // namespace

bool ParseSeverity(const std::string& text, float& severity)
{
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // Written as a negated range so that "nan", which strtof accepts, is refused: both comparisons
    // are false for it. The empty text needs its own test, because there the end pointer also
    // stands on the terminator and the value is 0. The output is untouched on failure.
    if (text.empty() || !end || *end != '\0' || !(value >= 0.0f && value <= 3.0f))
        return false;
    severity = value;
    return true;
}

bool ParseHours(const std::string& text, std::vector<float>& hours)
{
    // The list is emptied first, so after a failure it holds the hours read before the bad item.
    hours.clear();
    std::stringstream stream(text);
    std::string item;
    // "6,,12" yields an empty middle item, which is refused below. A comma at the very end yields
    // no further item, so "6," gives the single hour 6.
    while (std::getline(stream, item, ','))
    {
        char* end = nullptr;
        const float value = std::strtof(item.c_str(), &end);
        if (item.empty() || !end || *end != '\0' || !(value >= 0.0f && value <= 24.0f))
            return false;
        hours.push_back(value);
    }
    // An empty text never enters the loop and is refused here.
    return !hours.empty();
}

std::string PictureName(const SOptions& options, float hour)
{
    char name[16];
    // The fraction is dropped: with the default prefix, both 6 and 6.5 give sky_06.png.
    std::snprintf(name, sizeof(name), "%02d", int(hour));
    return options.prefix + name + ".png";
}

bool ParseBounded(const std::string& text, int last, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // A number too large for long comes back from strtol as the largest long and so fails the
    // upper bound. The value is written only on success.
    if (text.empty() || *end != '\0' || parsed < 0 || parsed > last)
        return false;
    value = int(parsed);
    return true;
}

int RunZone(const SOptions& options, std::ostream& out, std::ostream& err)
{
    using CEffectsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
    CPathManager paths;
    paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), options.data + "/");
    // The local path manager is installed only while the file loads and its properties are
    // applied. The earlier one, which may be null, is put back before either return.
    CPathManager* previous = CPathManager::GetInstance();
    CPathManager::SetInstance(&paths);
    CPropertyContainer root;
    CEffectsFile file;
    const std::string path = paths.GetFullPath("Settings\\landscape_effects.bin");
    // The result is kept rather than acted on at once, so that the failure path also restores the
    // previous path manager.
    const bool read = file.Load(path, root, 1);
    CLandscapeEffects effects;
    CSun sun;
    // The effects write their lighting into this sun, and the loop below reads the colours from
    // it.
    effects.SetSun(&sun);
    if (read)
        effects.SetProperties(root);
    CPathManager::SetInstance(previous);
    if (!read)
    {
        err << "skyprobe: " << path << " does not read\n";
        return 1;
    }
    // A camera 2 m over dry ground in the zone: its gradient and border.
    const uint8_t zoneByte = uint8_t(options.zone << 2 | options.border << 6);
    int gradient = 0, border = 0;
    float sky = 0.0f, water = 0.0f;
    // The zone sits in bits 2 to 5 of the byte and the border in bits 6 and 7: zone 2 with border
    // 3 is 8 + 192 = 200. The call fills the last four arguments, which the sampling below needs.
    effects.PickGradient(zoneByte, CVector3f(0.0f, 302.0f, 0.0f), 300.0f, gradient, border, sky, water);
    char line[512];
    // The share is the blend weight times the border depth, held to 0..1. With a weight of 0.5,
    // border 0 gives 0, border 1 gives 0.5 and border 3 gives 1.5, held at 1.
    std::snprintf(line, sizeof line, "zone %d border %d: gradient %d, blend weight %.3f, variant 0 share %.3f\n",
                  options.zone, options.border, gradient, effects.GetBlendWeight(gradient),
                  std::clamp(effects.GetBlendWeight(gradient) * float(border), 0.0f, 1.0f));
    out << line;
    // Indexed by GetPhase. Night stands at both ends because the day starts and finishes in it.
    static const char* const kPhases[5] = {"night", "dawn", "day", "dusk", "night"};
    // A long step: the eased values reach their targets at once.
    constexpr float kSettle = 1000.0f;
    effects.SetLazySpeed(1.0f);
    for (float hour : options.hours)
    {
        // Sampling comes before the colours are read, since it is what moves the sun to this hour.
        effects.SampleLightingAt(gradient, border, sky, water, kSettle, hour);
        effects.UpdatePostEffects(gradient, border, kSettle, hour);
        const float* colours[5] = {sun.ambientColour, sun.sunColour, sun.specularColour, sun.shaderColours[0],
                                   sun.shaderColours[1]};
        std::snprintf(line, sizeof line, "hour %05.2f: sun", double(hour));
        out << line;
        for (const float* c : colours)
        {
            std::snprintf(line, sizeof line, " (%.3f %.3f %.3f)", double(c[0]), double(c[1]), double(c[2]));
            out << line;
        }
        const CLandscapeEffects::SPostEffectParams& p = effects.GetCurrentPostEffects();
        std::snprintf(line, sizeof line,
                      "\n  post effects (%s): tint %.3f %.3f %.3f, saturation %.3f, static exposure %.3f, "
                      "bloom %.3f %.3f %.3f %.3f\n",
                      effects.ArePostEffectsEnabled() ? kPhases[effects.GetPhase(hour)] : "off",
                      double(p.colorTintRed), double(p.colorTintGreen), double(p.colorTintBlue), double(p.saturation),
                      double(p.staticExposure), double(p.bloomSaturation), double(p.bloomContrast),
                      double(p.bloomLighten), double(p.bloomDarken));
        out << line;
    }
    return 0;
}

int Run(const SOptions& options, std::ostream& out, std::ostream& err)
{
    // Drops messages left by an earlier run in the same process, as happens in the tests.
    ProbeMessages().clear();
    SetDebugSink(&CollectProbeMessage);
    int result = 0;
    {
        // The inner scope ends before the sink is removed, so messages from the teardown are
        // collected as well.
        SSkyProbeSystems systems;
        if (!systems.Start(options.data))
        {
            err << "skyprobe: the graphics engine did not start\n" << ProbeMessages();
            result = 1;
        }
        else
        {
            auto atmosphere = std::make_unique<CAtmosphere>(&systems.paths);
            NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
            // Null for a negative severity, and the code below tests this pointer to choose
            // between the weather run and the plain sky.
            CWeather* weather = options.severity >= 0.0f ? atmosphere->GetWeather() : nullptr;
            if (weather)
            {
                // From the reset's fixed weather time and seed, so that a
                // severity always pictures the same sky.
                weather->severity = options.severity;
                weather->severityTransition = false;
                weather->RequestReset();
                weather->SetFrameSource(&ProbeWeatherFrame, nullptr);
            }
            // The reset is requested once, before the loop. With a severity, a later hour
            // therefore carries on from the weather the earlier hour left.
            for (float hour : options.hours)
            {
                engine->SetTimeOfDay(hour);
                // Row 1 serves as the direction toward the sun. Its y is negative while the sun is
                // below the horizon, and that is the test for night below.
                const CVector3f towardSun = BuildSkyOrientation(hour, CVector3f(0.0f, 0.98f, 1.0f)).GetRow(1);
                AimAtSunSide(systems.cameras, towardSun);
                // The fog follows the weather a frame late: a few frames settle it.
                const int frames = weather ? kWeatherFrames : kSettleFrames;
                for (int frame = 0; frame < frames; ++frame)
                {
                    // By night the weather's picture looks at the moon.
                    if (weather && towardSun.y < 0.0f && atmosphere->GetMoon())
                        AimAtSunSide(systems.cameras, -atmosphere->GetMoon()->moonDirection);
                    // The weather's own step is started and waited for before the atmosphere
                    // updates, so the update never runs alongside unfinished weather work.
                    if (weather)
                    {
                        weather->PreUpdate();
                        weather->WaitForPreUpdate();
                    }
                    atmosphere->Update();
                    systems.engine->EndFrame();
                }
                PrintHour(out, hour, *atmosphere);
                if (weather)
                    PrintWeather(out, *atmosphere);
                if (!options.pictures)
                    continue;
                const std::string picture = PictureName(options, hour);
                // The order matters: the file is named first, the next frame end makes the
                // capture, and only then can it be saved.
                systems.engine->SetCapturedFrameFile(picture);
                systems.engine->EndFrame(); // presents the last frame drawn
                if (systems.engine->SaveCapturedFrame())
                    out << "  wrote " << picture << "\n";
                else
                {
                    // A failed picture does not stop the run. The remaining hours are still
                    // printed and pictured, and the result stays 1.
                    err << "skyprobe: " << picture << " was not written\n" << ProbeMessages();
                    result = 1;
                }
            }
            // Destroyed while the systems still stand, so that their destructor can run the frame
            // ends the sky's released blocks wait for.
            atmosphere.reset();
        }
    }
    SetDebugSink(nullptr);
    // Only the variable's presence counts, not its value.
    if (std::getenv("TERVOK_DEBUG"))
        err << ProbeMessages();
    return result;
}
} // namespace NSkyProbe
