#include "System/Weather.h"

#include "Base/PropertyContainer.h"

namespace
{
void ReadWindKey(const CPropertyContainer& container, const char* key, float& out)
{
    float value = 0.0f;
    if (container.GetFloat(CPropertyContainer::MakeKey(key), value))
        out = value;
}
} // namespace

void CWeather::Strike(const CVector3f& position) const
{
    if (m_lightning)
        m_lightning(position, m_lightningContext);
}

void CWeather::ReadWindSettings(const CPropertyContainer& container)
{
    ReadWindKey(container, "base_wind_direction", baseWindDirection);
    ReadWindKey(container, "acceleration", windAcceleration);
    ReadWindKey(container, "severity", severity);
    ReadWindKey(container, "wind_direction_update_speed", windDirectionUpdateSpeed);
    ReadWindKey(container, "wind_direction_scale", windDirectionScale);
}

void CWeather::Update(const CVector3f& light, const SFogView& view)
{
    dayParameters.UpdateFog(light, overcast, view);
    dayParameters.SendFog();
}
