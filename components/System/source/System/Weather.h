#pragma once
#include "Base/AppSystem.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "System/DayParameters.h"

class CVector3f;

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

// The landscape's climate: the weather state that saves keep and the sound
// of the world follows, and the day parameters the sky's fog is blended
// from. Clouds, wind and precipitation grow here later.
class CWeather : public CSingle<CWeather>
{
public:
    // A lightning strike at a position; the context is the installer's.
    using LightningCallback = void (*)(const CVector3f& position, void* context);

    CWeather() = default;
    explicit CWeather(const SWeatherSettings& settings) : m_settings(settings) {}

    void SetLightningCallback(LightningCallback callback, void* context)
    {
        m_lightning = callback;
        m_lightningContext = context;
    }
    // Tells the installed callback of a strike; nothing without one.
    void Strike(const CVector3f& position) const;

    // The wind keys of the weather settings; absent keys keep the defaults.
    void ReadWindSettings(const CPropertyContainer& container);
    // The frame's weather: blends and sends the fog for the sun direction.
    void Update(const CVector3f& light, const SFogView& view);

    const SWeatherSettings& GetSettings() const { return m_settings; }

    // The three values a save keeps, in their order.
    float weatherTime = 0.0f;
    float timeRate = 1.0f;
    float severity = 1.0f;
    // A severity change in progress; cleared, the severity holds as set.
    bool severityTransition = false;
    // What the world's sound follows.
    float precipitation = 0.0f;
    float windSpeed = 0.0f;
    // The wind's direction (x and z used); still air until the wind is
    // simulated.
    CVector3f windDirection;
    // 0 clear to 1 overcast: what darkens the clouds and pulls the fog grey.
    float overcast = 0.0f;
    float baseWindDirection = 0.0f;
    float windAcceleration = 0.0f;
    float windDirectionUpdateSpeed = 0.0f;
    float windDirectionScale = 0.0f;

    SDayParameters dayParameters;
    // The atmosphere's two cloud colour tables (25 entries each).
    const float (*cloudColourTableC)[4] = nullptr;
    const float (*cloudColourTableD)[4] = nullptr;

private:
    SWeatherSettings m_settings;
    LightningCallback m_lightning = nullptr;
    void* m_lightningContext = nullptr;
};
