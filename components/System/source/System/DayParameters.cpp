/*
 * Builds the two fog sets for a frame and hands them to the render engine. ReadDayParameters fills
 * the day and night sets and the four dawn and dusk times; UpdateFog then picks or blends those
 * sets by the clock, mixes a horizon colour from the hour tables, lets the overcast pull on the
 * result and leaves it in current and second. SendFog passes these two on, so it belongs after
 * UpdateFog in a frame.
 */
#include "System/DayParameters.h"

#include "Base/PropertyContainer.h"
#include "Graphics/RenderEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
float DayLerp(float a, float b, float s) { return a + (b - a) * s; }

float DayClamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// Reads into a local first, so a failed GetFloat leaves out as it was and the defaults survive a
// partial settings file.
void ReadFloatKey(const CPropertyContainer& container, const char* key, float& out)
{
    const uint32_t id = CPropertyContainer::MakeKey(key);
    float value = 0.0f;
    if (container.Contains(id) && container.GetFloat(id, value))
        out = value;
}

// The set's colour isn't read here; UpdateFog writes its own colour into current after the blend.
void ReadFogSet(const CPropertyContainer& fog, const char* child, SFogParameters& set)
{
    const uint32_t id = CPropertyContainer::MakeKey(child);
    if (!fog.Contains(id))
        return;
    const CPropertyContainer& values = fog.GetChild(id);
    ReadFloatKey(values, "distance_fog_start", set.distanceFogStart);
    ReadFloatKey(values, "distance_fog_end", set.distanceFogEnd);
    ReadFloatKey(values, "height_fog_density", set.heightFogDensity);
    ReadFloatKey(values, "height_fog_start", set.heightFogStart);
    ReadFloatKey(values, "height_fog_range", set.heightFogRange);
}

void SampleHourTable(const float (*table)[4], int hour, int next, float f, float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = table ? DayLerp(table[hour][i], table[next][i], f) : 1.0f;
}
} // namespace

SFogParameters SFogParameters::Lerp(const SFogParameters& to, float s) const
{
    SFogParameters out;
    for (int i = 0; i < 4; ++i)
        out.colour[i] = DayLerp(colour[i], to.colour[i], s);
    out.distanceFogStart = DayLerp(distanceFogStart, to.distanceFogStart, s);
    out.distanceFogEnd = DayLerp(distanceFogEnd, to.distanceFogEnd, s);
    out.heightFogDensity = DayLerp(heightFogDensity, to.heightFogDensity, s);
    out.heightFogStart = DayLerp(heightFogStart, to.heightFogStart, s);
    out.heightFogRange = DayLerp(heightFogRange, to.heightFogRange, s);
    return out;
}

// These values stand until UpdateFog runs. It replaces current but writes just the colour of
// second, whose distances and heights therefore stay as set here.
SDayParameters::SDayParameters()
{
    current = {{0.8f, 0.9f, 1.0f, 0.0f}, 0.0f, 20000.0f, 0.0002f, -150.0f, 300.0f};
    second = {{0.0f, 0.38f, 0.44f, 0.0f}, 0.0f, 199.8f, 0.15f, 195.0f, 5.0f};
}

void SDayParameters::UpdateFog(const CVector3f& light, float overcast, const SFogView& view)
{
    // With the four times in order one branch fits at any hour, so current is rebuilt from the
    // stored sets and the overcast pulls at the end don't pile up from frame to frame. With the
    // default times, 6.5 is halfway from 5 to 8 and gives an even mix of night and day.
    const float t = view.timeOfDay;
    if (t <= dawnStartTime || t >= duskEndTime)
        current = night;
    else if (t >= dawnEndTime && t <= duskStartTime)
        current = day;
    else if (t > dawnStartTime && t < dawnEndTime)
        current = night.Lerp(day, DayClamp01((t - dawnStartTime) / (dawnEndTime - dawnStartTime)));
    else if (t > duskStartTime && t < duskEndTime)
        current = day.Lerp(night, DayClamp01((t - duskStartTime) / (duskEndTime - duskStartTime)));

    // A time outside 0..24 would index past the 25-entry tables.
    const int hour = std::clamp(static_cast<int>(t), 0, 23);
    // Hour 23 blends toward entry 0, so midnight has no jump: 23.5 gives half of each, and 24.0
    // gives hour 23 with f = 1, which is entry 0.
    const int next = hour + 1 > 23 ? 0 : hour + 1;
    const float f = t - static_cast<float>(hour);
    float along[4];
    float against[4];
    SampleHourTable(alongLightTable, hour, next, f, along);
    SampleHourTable(againstLightTable, hour, next, f, against);

    CVector3f flat(light.x, 0.0f, light.z);
    // A sun straight overhead leaves flat at zero; k is then 0.5, an even mix, and the division by
    // zero is avoided.
    const float length = std::sqrt(flat.x * flat.x + flat.z * flat.z);
    if (length > 0.0f)
        flat = flat / length;
    const CVector3f& forward = view.cameraForward;
    // The cosine between view and light, moved from -1..1 to 0..1: 1 when the camera faces along
    // the light, 0 when it faces the opposite way.
    const float k = (forward.x * flat.x + forward.y * flat.y + forward.z * flat.z + 1.0f) * 0.5f;
    float c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = DayLerp(against[i], along[i], k);

    const float lum = 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2];
    // The floor of 0.2 keeps the colours derived from y from going black at night.
    const float y = lum - 0.2f > 0.0f ? lum : 0.2f;
    const float g = std::pow(38.0f / 255.0f, 2.2f);
    const float b = std::pow(44.0f / 255.0f, 2.2f);
    const float u[3] = {0.0f, (0.2f * view.sunColour[1] + 0.8f * y) * g,
                        (0.2f * view.sunColour[2] + 0.8f * y) * b};
    // 1 at camera height 100 and below, 0 from 200 up; 150 gives 0.5. The lower the camera, the
    // more second takes the shallow colour.
    const float w = DayClamp01((200.0f - view.cameraHeight) * 0.01f);
    const float shallow[3] = {0.0f, 0.2f * y, 0.3f * y};
    for (int i = 0; i < 3; ++i)
        second.colour[i] = DayLerp(u[i], shallow[i], w);
    second.colour[3] = 0.0f;

    // Overcast 0.1 gives 0.4 and the cap of 0.7 is reached at 0.175, so at least 30 percent of the
    // horizon colour stays.
    const float r = std::min(std::min(4.0f * overcast, 1.0f), 0.7f);
    // Overwrites the colour blended from day and night; just their distance and height values
    // carry through.
    current.colour[0] = DayLerp(c[0], 0.9f * y, r);
    current.colour[1] = DayLerp(c[1], y, r);
    current.colour[2] = DayLerp(c[2], 1.1f * y, r);
    current.colour[3] = c[3];

    // DayLerp doesn't clamp, so overcast has to lie in 0..1 for the values to stay between the two
    // ends.
    current.distanceFogStart = DayLerp(current.distanceFogStart, -100.0f, overcast);
    current.distanceFogEnd = DayLerp(current.distanceFogEnd, 10000.0f, overcast);
    current.heightFogRange = DayLerp(current.heightFogRange, 850.0f, overcast);
    current.heightFogStart = DayLerp(current.heightFogStart, -200.0f, overcast);
    current.heightFogDensity = DayLerp(current.heightFogDensity, 0.005f, overcast);
}

void SDayParameters::SendFog() const
{
    auto* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    if (!engine)
        return;
    // Index and layer number agree: current is layer 0 and second is layer 1.
    const SFogParameters* sets[2] = {&current, &second};
    for (int layer : {1, 0})
    {
        const SFogParameters& set = *sets[layer];
        engine->SetFogLayer(layer, set.colour, set.distanceFogStart, set.distanceFogEnd, set.heightFogDensity,
                            set.heightFogStart, set.heightFogRange);
    }
}

void ReadDayParameters(const CPropertyContainer& container, SDayParameters& parameters)
{
    const uint32_t fogKey = CPropertyContainer::MakeKey("fog");
    if (!container.Contains(fogKey))
        return;
    const CPropertyContainer& fog = container.GetChild(fogKey);
    ReadFloatKey(fog, "dawn_end_time", parameters.dawnEndTime);
    ReadFloatKey(fog, "dusk_start_time", parameters.duskStartTime);
    ReadFloatKey(fog, "dusk_end_time", parameters.duskEndTime);
    ReadFloatKey(fog, "dawn_start_time", parameters.dawnStartTime);
    ReadFogSet(fog, "day_params", parameters.day);
    ReadFogSet(fog, "night_params", parameters.night);
}
