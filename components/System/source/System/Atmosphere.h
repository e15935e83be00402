#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"

#include <memory>

class CMoon;
class CPathManager;
class CRainbow;
class CWeather;
class CSkyHolder;
class CStars;
class CSun;
struct SBitmap;
struct SDayParameters;
struct SFogView;

namespace NGraphicsEngine
{
class CRenderPass;
}

// A rotation for a body of the sky at hour t: row 1 points toward the body,
// turned about the sky's pole from where A points at noon.
CMatrix4f BuildSkyOrientation(float hours, const CVector3f& atNoon);

// The sky of the streamed world: the clear pass, the hourly gradients of the
// day, the sun's direction, the sky gradients and the weather with its fog.
class CAtmosphere
{
public:
    static constexpr int kHours = 25;
    static constexpr const char* kGradientsFile = "Textures/Atmosphere/gradients.bmp";
    static constexpr const char* kWeatherSettingsFile = "Settings/WeatherSettings.bin";

    explicit CAtmosphere(const CPathManager* paths);
    ~CAtmosphere();
    CAtmosphere(const CAtmosphere&) = delete;
    CAtmosphere& operator=(const CAtmosphere&) = delete;

    void Update();
    // The landscape-effects settings' "fog" child into the weather's day parameters.
    void ReadDayParameters(const CPropertyContainer& container);

    // The five hourly tables from a gradient picture; false (tables kept)
    // for a picture too small or of a depth other than 8, 24 or 32 bits.
    bool ApplyGradients(const SBitmap& bitmap);

    bool showMoon = true;
    bool showSun = true;
    bool showStars = true;
    bool showSky = true;
    bool showWeather = true;
    bool showGroundHaze = true;

    const float (*GetAlongLightTable() const)[4] { return m_gradientAlongLight; }
    const float (*GetAgainstLightTable() const)[4] { return m_gradientAgainstLight; }
    const float* GetHourScalars() const { return m_hourScalars; }
    // Null when the weather could not be made.
    CWeather* GetWeather() const { return m_weather.get(); }
    SDayParameters* GetDayParameters() const;
    // The direction the sunlight travels (y < 0 while the sun is up).
    const CVector3f& GetLightDirection() const { return m_lightDirection; }
    const CMatrix4f& GetSunOrientation() const;
    uint8_t GetStarBrightness() const { return m_starBrightness; }
    CSun* GetSun() const { return m_sun.get(); }
    CMoon* GetMoon() const { return m_moon.get(); }
    CRainbow* GetRainbow() const { return m_rainbow.get(); }
    CStars* GetStars() const { return m_stars.get(); }
    NGraphicsEngine::CRenderPass* GetClearPass() const { return m_clearPass; }
    CSkyHolder* GetSkyHolder() const { return m_skyHolder.get(); }
    // The frame's time, camera and sun colour as the fog reads them.
    static SFogView CurrentFogView();
    // Whether the water level counts for the sun (a terrain map is loaded).
    void SetTerrainLoaded(bool loaded) { m_terrainLoaded = loaded; }

private:
    void CreateClearPass();
    void LoadGradients();
    void ReadWeatherSettings();
    void UpdateSun(const SFogView& view);

    const CPathManager* m_paths;
    CVector3f m_lightDirection{0.0f, -1.0f, 0.0f};
    float m_cloudDimming = 0.0f;
    uint8_t m_starBrightness = 0;
    bool m_gradientsRead = false;
    bool m_terrainLoaded = false;
    std::unique_ptr<CSun> m_sun;
    std::unique_ptr<CMoon> m_moon;
    std::unique_ptr<CRainbow> m_rainbow;
    std::unique_ptr<CStars> m_stars;
    std::unique_ptr<CSkyHolder> m_skyHolder;
    std::unique_ptr<CWeather> m_weather;
    float m_gradientAlongLight[kHours][4];
    float m_gradientAgainstLight[kHours][4];
    float m_hourScalars[kHours];
    float m_gradientC[kHours][4];
    float m_gradientD[kHours][4];
    NGraphicsEngine::CRenderPass* m_clearPass = nullptr;
};
