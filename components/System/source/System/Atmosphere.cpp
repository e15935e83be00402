/*
 * Drives the sun, sky, moon, rainbow, weather and stars from one Update. The constructor fills the
 * hourly tables with 1, reads a gradient picture over them, then makes the weather from its
 * settings file and hands it the tables by address. Update runs the sun first, because the
 * direction it leaves in m_lightDirection feeds the sky holder, the rainbow, the weather and the
 * star brightness. The light manager points into this object's arrays too, so the destructor takes
 * that link back.
 */
#include "System/Atmosphere.h"

#include "Base/Bitmap.h"
#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Graphics/CameraManager.h"
#include "Graphics/LightManager.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "System/DayParameters.h"
#include "System/GroundHaze.h"
#include "System/Moon.h"
#include "System/Rainbow.h"
#include "System/SkyHolder.h"
#include "System/Stars.h"
#include "System/Sun.h"
#include "System/Weather.h"

#include <algorithm>
#include <cmath>

namespace
{
using CWeatherSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Pass state slots and the comparison the clear pass leaves for the stencil.
constexpr int kAtmosphereStencilFunction = 10;
constexpr int kAtmosphereStencilMask = 11;
constexpr int kAtmosphereStencilReference = 13;
constexpr int32_t kAtmosphereCmpGreater = 5;

void FillTable(float (*table)[4], float value)
{
    for (int i = 0; i < CAtmosphere::kHours; ++i)
        std::fill(table[i], table[i] + 4, value);
}

// Pixel (column, row from the top) as red, green, blue in 0..1.
bool GradientPixel(const SBitmap& bitmap, int column, int row, float out[3])
{
    const SBitmap::SInfoHeader& info = bitmap.infoHeader;
    const int height = std::abs(info.height);
    const int bytes = info.bitsPerPixel / 8;
    // Bitmap rows are padded to a multiple of four bytes: 25 pixels of 24 bits take 75 bytes, so
    // the next row starts at 76.
    const size_t pitch = (size_t(info.width) * bytes + 3) & ~size_t(3);
    // A positive height means the bottom row is stored first, so in a picture of height 5 the top
    // row 0 is file row 4. A negative height means the top row is stored first.
    const int fileRow = info.height > 0 ? height - 1 - row : row;
    const size_t at = size_t(fileRow) * pitch + size_t(column) * bytes;
    if (at + size_t(bytes) > bitmap.pixels.size())
        return false;
    const uint8_t* p = bitmap.pixels.data() + at;
    if (bytes == 1)
    {
        if (p[0] >= bitmap.palette.size())
            return false;
        const SBitmap::SPaletteEntry& e = bitmap.palette[p[0]];
        out[0] = e.red / 255.0f;
        out[1] = e.green / 255.0f;
        out[2] = e.blue / 255.0f;
        return true;
    }
    // Deeper pixels are stored blue, green, red; the fourth byte at 32 bits is ignored.
    out[0] = p[2] / 255.0f;
    out[1] = p[1] / 255.0f;
    out[2] = p[0] / 255.0f;
    return true;
}
} // namespace

CMatrix4f BuildSkyOrientation(float hours, const CVector3f& atNoon)
{
    const CVector3f a = atNoon.Normalized();
    const CVector3f pole = CVector3f(0.0f, -1.0f, 0.95f).Normalized();
    // Noon gives angle 0, 18:00 gives minus a quarter turn and midnight half a turn, so 24 hours
    // make one full circle.
    const float angle = (hours - 12.0f) / 12.0f * -3.14159265358979f;
    CMatrix4f turn;
    turn.RotateAxisAngle(pole, angle);
    const CVector3f c = CVector3f::TransformNormal(a, turn);
    // x is not normalised again, so the three rows form a pure rotation only when atNoon is at
    // right angles to the pole.
    const CVector3f x = CVector3f::Cross(c, pole);
    CMatrix4f out;
    const CVector3f rows[3] = {x, c, pole};
    for (int r = 0; r < 3; ++r)
    {
        out.m[r][0] = rows[r].x;
        out.m[r][1] = rows[r].y;
        out.m[r][2] = rows[r].z;
        out.m[r][3] = 0.0f;
    }
    return out;
}

CAtmosphere::CAtmosphere(const CPathManager* paths)
    : m_paths(paths), m_sun(std::make_unique<CSun>(CurrentFogView().timeOfDay)),
      m_moon(std::make_unique<CMoon>()), m_rainbow(std::make_unique<CRainbow>()), m_stars(std::make_unique<CStars>()), m_skyHolder(std::make_unique<CSkyHolder>())
{
    FillTable(m_gradientAlongLight, 1.0f);
    FillTable(m_gradientAgainstLight, 1.0f);
    FillTable(m_gradientC, 1.0f);
    FillTable(m_gradientD, 1.0f);
    // Neutral until a picture says otherwise.
    std::fill(m_hourScalars, m_hourScalars + kHours, 1.0f);
    PROFILE_SCOPE("CAtmosphere::CAtmosphere", "LANDSCAPE");
    CreateClearPass();
    m_sun->Init();
    m_lightDirection = m_sun->GetLightDirection();
    LoadGradients();
    if (auto* lights = NGraphicsEngine::CLightManager::GetInstance())
        lights->SetIntensityCurve(m_hourScalars);
    ReadWeatherSettings();
    if (m_weather)
    {
        m_weather->dayParameters.alongLightTable = m_gradientAlongLight;
        m_weather->dayParameters.againstLightTable = m_gradientAgainstLight;
        m_weather->cloudColourTableC = m_gradientC;
        m_weather->cloudColourTableD = m_gradientD;
    }
    DebugPrintf("CAtmosphere: sky made, gradients %s, weather with %d cloud particles\n",
                m_gradientsRead ? "read" : "white",
                m_weather ? m_weather->GetSettings().cloudParticleCount : -1);
}

CAtmosphere::~CAtmosphere()
{
    // The global weather pointer is cleared before the object goes, and only when it is ours,
    // since ReadWeatherSettings leaves an instance that was already set in place.
    if (CWeather::GetInstance() == m_weather.get())
        CWeather::SetInstance(nullptr);
    m_weather.reset();
    m_stars.reset();
    m_skyHolder.reset();
    m_rainbow.reset();
    m_moon.reset();
    m_sun.reset();
    auto* lights = NGraphicsEngine::CLightManager::GetInstance();
    // Another owner may have installed its own curve meanwhile; only a pointer to this object's
    // array is withdrawn, as that array is about to vanish.
    if (lights && lights->GetIntensityCurveTable() == m_hourScalars)
        lights->SetIntensityCurve(nullptr);
}

void CAtmosphere::CreateClearPass()
{
    auto* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    if (!engine)
        return;
    m_clearPass = engine->CreateRenderPass(0, true);
    m_clearPass->SetEnabled(true);
    m_clearPass->SetClearColour(true);
    m_clearPass->SetClearColourValue(0.0f, 0.0f, 0.0f, 1.0f);
    m_clearPass->SetClearDepth(true);
    m_clearPass->SetClearStencil(true);
    m_clearPass->SetClearStencilValue(0);
    // After the clear to 0, reference 1 is greater than the stored value under mask 1, so pixels
    // pass until something writes 1 to the low stencil bit.
    m_clearPass->SetState(kAtmosphereStencilFunction, kAtmosphereCmpGreater);
    m_clearPass->SetState(kAtmosphereStencilMask, 1);
    m_clearPass->SetState(kAtmosphereStencilReference, 1);
}

bool CAtmosphere::ApplyGradients(const SBitmap& bitmap)
{
    const SBitmap::SInfoHeader& info = bitmap.infoHeader;
    const int depth = info.bitsPerPixel;
    // Columns 0 to 23 are the hours and rows 0 to 4 the five tables, hence the least size of 24x5.
    // In a larger picture the rest is ignored.
    if (info.width < 24 || std::abs(info.height) < 5 || (depth != 8 && depth != 24 && depth != 32))
    {
        DebugPrintf(
            "CAtmosphere: gradient picture %dx%d at %d bits refused: 24x5 at 8, 24 or 32 bits needed\n",
            info.width, info.height, depth);
        return false;
    }
    float(*tables[4])[4] = {m_gradientAlongLight, m_gradientAgainstLight, m_gradientC, m_gradientD};
    const int rows[4] = {0, 1, 3, 4};
    for (int c = 0; c < 24; ++c)
    {
        float rgb[3];
        for (int t = 0; t < 4; ++t)
        {
            if (!GradientPixel(bitmap, c, rows[t], rgb))
                return false;
            // Picture colours are gamma encoded and are made linear here: byte 128 is 0.502 and
            // becomes about 0.22. The fourth float of each entry is not written and stays at the 1
            // from the constructor.
            for (int i = 0; i < 3; ++i)
                tables[t][c][i] = std::pow(rgb[i], 2.2f);
        }
        // Row 2 holds one plain factor per hour in its red channel, taken without the power curve:
        // byte 128 stays about 0.50.
        if (!GradientPixel(bitmap, c, 2, rgb))
            return false;
        m_hourScalars[c] = rgb[0];
    }
    // Entry 24 repeats midnight, so a reader blending hour 23 with the next one finds hour 0 again
    // without wrapping its index.
    for (auto* table : tables)
        std::copy(table[0], table[0] + 4, table[24]);
    m_hourScalars[24] = m_hourScalars[0];
    return true;
}

void CAtmosphere::LoadGradients()
{
    const std::string path = m_paths ? m_paths->GetFullPath(kGradientsFile) : kGradientsFile;
    SBitmap bitmap;
    m_gradientsRead = LoadBitmap(bitmap, path) && ApplyGradients(bitmap);
}

void CAtmosphere::ReadWeatherSettings()
{
    const std::string path = m_paths ? m_paths->GetFullPath(kWeatherSettingsFile) : kWeatherSettingsFile;
    CPropertyContainer container;
    CWeatherSettingsFile file;
    if (!file.Load(path, container, 1))
        DebugPrintf("CAtmosphere: '%s' not read, the weather starts empty\n", path.c_str());
    SWeatherSettings settings;
    auto readFloat = [&](const char* key, float& out) {
        container.GetFloat(CPropertyContainer::MakeKey(key), out);
    };
    auto readInt = [&](const char* key, int32_t& out) {
        container.GetInt(CPropertyContainer::MakeKey(key), out);
    };
    readFloat("cloud_base", settings.cloudBase);
    readFloat("cloud_height", settings.cloudHeight);
    readInt("mist_count", settings.mistCount);
    readFloat("mist_altitude", settings.mistAltitude);
    readInt("god_ray_count", settings.godRayCount);
    readInt("cloud_particle_count", settings.cloudParticleCount);
    readFloat("draw_distance", settings.drawDistance);
    m_weather = CWeather::Create(settings);
    if (!m_weather)
        return;
    m_weather->ReadWindSettings(container);
    if (!CWeather::GetInstance())
        CWeather::SetInstance(m_weather.get());
}

SDayParameters* CAtmosphere::GetDayParameters() const
{
    return m_weather ? &m_weather->dayParameters : nullptr;
}

void CAtmosphere::ReadDayParameters(const CPropertyContainer& container)
{
    // The leading :: picks the free function; without it the name would resolve to this method,
    // which takes one argument.
    if (m_weather)
        ::ReadDayParameters(container, m_weather->dayParameters);
}

// Uses no members, so the constructor can call it in its initialiser list before m_sun exists. A
// manager that is absent leaves its fields at the SFogView defaults.
SFogView CAtmosphere::CurrentFogView()
{
    SFogView view;
    if (auto* engine = NGraphicsEngine::IRenderEngine::GetInstance())
        view.timeOfDay = engine->GetTimeOfDay();
    if (auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
    {
        const CMatrix4f& world = cameras->GetActiveCamera().world;
        view.cameraForward = world.GetRow(2);
        view.cameraHeight = world.GetTranslation().y;
    }
    if (auto* lights = NGraphicsEngine::CLightManager::GetInstance())
        std::copy(lights->GetSun().lightColour, lights->GetSun().lightColour + 3, view.sunColour);
    return view;
}

const CMatrix4f& CAtmosphere::GetSunOrientation() const { return m_sun->GetOrientation(); }

// Update calls this after setting m_cloudDimming. The dimming goes into the sun before
// UpdateLight, and the direction is copied back last so the rest of the frame sees the new one.
void CAtmosphere::UpdateSun(const SFogView& view)
{
    SSunView sunView;
    sunView.hours = view.timeOfDay;
    if (auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
    {
        const CMatrix4f& world = cameras->GetActiveCamera().world;
        sunView.cameraPosition = world.GetTranslation();
        sunView.cameraDirection = world.GetRow(2);
    }
    sunView.terrainLoaded = m_terrainLoaded;
    if (const SDayParameters* day = GetDayParameters())
        std::copy(day->second.colour, day->second.colour + 3, sunView.underwaterColour);
    m_sun->cloudDimming = m_cloudDimming;
    m_sun->UpdateLight(sunView);
    m_sun->Submit();
    m_lightDirection = m_sun->GetLightDirection();
}

void CAtmosphere::Update()
{
    PROFILE_SCOPE("CAtmosphere::Update", "LANDSCAPE");
    const float overcast = m_weather ? m_weather->overcast : 0.0f;
    // Dimming is complete at a quarter overcast: 0.1 gives 0.4, and 0.25 or more gives 1.
    m_cloudDimming = std::min(4.0f * overcast, 1.0f);
    const SFogView view = CurrentFogView();
    m_sun->SetEnabled(showSun);
    // With the sun hidden, m_lightDirection keeps its last value and the other bodies go on using
    // it.
    if (showSun)
        UpdateSun(view);
    if (m_skyHolder)
    {
        m_skyHolder->SetEnabled(showSky);
        if (showSky)
            m_skyHolder->Update(view.timeOfDay, overcast, m_lightDirection, GetDayParameters());
    }
    CVector3f camera(0.0f, 0.0f, 0.0f);
    if (auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        camera = cameras->GetActiveCamera().world.GetTranslation();
    m_moon->SetEnabled(showMoon);
    if (showMoon)
        m_moon->Update(view.timeOfDay, camera);
    m_rainbow->SetEnabled(true);
    m_rainbow->Update(m_lightDirection, m_weather.get(), camera);
    if (m_weather)
    {
        m_weather->SetEnabled(showWeather);
        if (showWeather)
            m_weather->Update(m_lightDirection, view);
    }
    // The light travels upward once the sun is below the horizon, so y grows with the night: 0.1
    // or less gives 0, 0.4 gives 90, and from about 0.77 the level holds at 200. The clamp also
    // keeps the value inside uint8_t.
    const float level = std::min(std::max((m_lightDirection.y - 0.1f) * 300.0f, 0.0f), 200.0f);
    m_starBrightness = static_cast<uint8_t>(level);
    m_stars->SetBrightness(m_starBrightness);
    m_stars->SetEnabled(showStars);
    if (showStars)
        m_stars->Update(view.timeOfDay, camera);
    // The haze has its own switch, applied after the weather's update and even when showWeather is
    // off.
    if (m_weather && m_weather->GetGroundHaze())
        m_weather->GetGroundHaze()->SetEnabled(showGroundHaze);
}
