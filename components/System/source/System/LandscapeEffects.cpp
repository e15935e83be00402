/*
 * Turns the camera's game zone, height and the hour into sun colours and post effect settings.
 * SetProperties reads the data and must run first, as Update does nothing before it. Each Update
 * picks a gradient and border value from the zone byte, then the sky or water depth may replace
 * them. The lighting and the post effects are sampled from that choice, and both ease towards
 * their samples at the same lazy speed. m_current holds the eased colours, while m_target adds the
 * depth blend and the ambient boost and is what the sun receives.
 */
#include "System/LandscapeEffects.h"

#include "Base/Bitmap.h"
#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"
#include "Graphics/RenderEngine.h"
#include "System/Landscape/GameZoneMap.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Sun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
using SPostEffectParams = CLandscapeEffects::SPostEffectParams;
using SColour = CLandscapeEffects::SColour;

uint32_t EffectsKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Gives null for an absent child, which the readers use to tell a missing section from an empty
// one.
const CPropertyContainer* ChildOf(const CPropertyContainer& container, const char* name)
{
    const uint32_t key = EffectsKey(name);
    return container.Contains(key) ? &container.GetChild(key) : nullptr;
}

float Saturate(float x) { return std::clamp(x, 0.0f, 1.0f); }
float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// Alpha is taken from the first colour and not blended, so the alpha of 1 set in the constructor
// survives each step.
SColour LerpColour(const SColour& a, const SColour& b, float t)
{
    return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), a.a};
}

// lerp(a, b, t); the set's own Blend weighs its first argument by t.
SPostEffectParams LerpSets(const SPostEffectParams& a, const SPostEffectParams& b, float t)
{
    SPostEffectParams out = a;
    SPostEffectParams::Blend(b, a, t, out);
    return out;
}

// A gradient index read from data indexes the 4,000-entry table: one outside
// 0..15 is refused and the old value kept.
void ReadGradientIndex(const CPropertyContainer& container, const char* key, int32_t& target)
{
    int32_t value = 0;
    if (!container.GetInt(EffectsKey(key), value))
        return;
    if (value < 0 || value >= CLandscapeEffects::kGradientCount)
    {
        DebugPrintf("CLandscapeEffects: %s %d outside 0..15 skipped\n", key, value);
        return;
    }
    target = value;
}

// An entry without an id is passed over silently, while an id out of range is reported. On false,
// zone may already hold the refused value, so callers must not use it.
bool ReadZoneId(const CPropertyContainer& entry, int32_t& zone)
{
    if (!entry.GetInt(EffectsKey("game_zone_id"), zone))
        return false;
    if (zone >= 0 && zone < CLandscapeEffects::kGameZoneCount)
        return true;
    DebugPrintf("CLandscapeEffects: game zone %d outside 0..15 skipped\n", zone);
    return false;
}

// Pixel n of the picture as seen (rows from the top), red, green, blue in 0..1.
bool PixelAt(const SBitmap& bitmap, int n, float out[3])
{
    const SBitmap::SInfoHeader& info = bitmap.infoHeader;
    const int width = info.width;
    const int height = std::abs(info.height);
    const int bytes = info.bitsPerPixel / 8;
    const int row = n / width;
    const int column = n % width;
    if (bytes < 1 || row >= height)
        return false;
    // Bitmap rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes take 15, so the pitch
    // is 16.
    const size_t pitch = (size_t(width) * size_t(bytes) + 3) & ~size_t(3);
    // A positive height means the file stores its bottom row first, so the row as seen has to be
    // flipped; a negative height is stored from the top.
    const int fileRow = info.height > 0 ? height - 1 - row : row;
    const size_t at = size_t(fileRow) * pitch + size_t(column) * size_t(bytes);
    if (at + size_t(bytes) > bitmap.pixels.size())
        return false;
    const uint8_t* p = bitmap.pixels.data() + at;
    if (bytes == 1)
    {
        if (p[0] >= bitmap.palette.size())
            return false;
        const SBitmap::SPaletteEntry& e = bitmap.palette[p[0]];
        out[0] = e.red / 255.0f, out[1] = e.green / 255.0f, out[2] = e.blue / 255.0f;
        return true;
    }
    // Two-byte pixels are refused; from three bytes up the first three are blue, green and red,
    // hence the reversed order below.
    if (bytes < 3)
        return false;
    out[0] = p[2] / 255.0f, out[1] = p[1] / 255.0f, out[2] = p[0] / 255.0f;
    return true;
}

// Each colour has 2 variants of 25 hours, so a colour takes 50 entries and a gradient of 5 colours
// takes 250. Gradient 15, colour 4, variant 1, hour 24 gives 3750 + 200 + 25 + 24 = 3999, the last
// entry.
size_t EntryIndex(int gradient, int colour, int variant, int hour)
{
    return size_t(gradient * 250 + colour * 50 + variant * 25 + hour);
}
} // namespace

CLandscapeEffects::CLandscapeEffects()
    : m_lighting(size_t(kGradientCount * kColourCount * 2 * kHourCount))
{
    for (SColour& colour : m_current)
        colour.a = 1.0f;
    m_target = m_current;
}

// The list ends at the first missing or unreadable index: with keys 0, 1 and 3 present it holds
// two values.
std::vector<int32_t> CLandscapeEffects::ReadMaxGradients(const CPropertyContainer& settings)
{
    std::vector<int32_t> gradients;
    for (int index = 0;; ++index)
    {
        const std::string key = "max_gradient_" + std::to_string(index);
        int32_t value = 0;
        if (!settings.Contains(EffectsKey(key.c_str())) || !settings.GetInt(EffectsKey(key.c_str()), value))
            break;
        gradients.push_back(value);
    }
    return gradients;
}

void CLandscapeEffects::ReadZone(const CPropertyContainer& entry)
{
    int32_t zone = -1;
    if (!ReadZoneId(entry, zone))
        return;
    // A fresh record replaces the zone's whole entry, so a second entry for the same zone does not
    // inherit values from the first.
    SZoneEffects effects;
    entry.GetFloat(EffectsKey("min_snow_amount"), effects.minSnowAmount);
    entry.GetFloat(EffectsKey("max_snow_amount"), effects.maxSnowAmount);
    entry.GetFloat(EffectsKey("min_precipitation"), effects.minPrecipitation);
    entry.GetFloat(EffectsKey("max_precipitation"), effects.maxPrecipitation);
    m_zones[size_t(zone)] = effects;
}

void CLandscapeEffects::ReadPrecipitation(const CPropertyContainer& container)
{
    for (auto child = container.FirstChild(); child != container.End(); child = container.NextChild(child))
        ReadZone(container.ChildAt(child));
}

void CLandscapeEffects::SetProperties(const CPropertyContainer& root)
{
    PROFILE_SCOPE("CLandscapeEffects::SetProperties", "LANDSCAPE");
    // Read before the lighting section, because ReadLighting takes a first easing step whose size
    // depends on this speed.
    root.GetFloat(EffectsKey("lazy_speed"), m_lazySpeed);
    if (const CPropertyContainer* zones = ChildOf(root, "game_zones"))
    {
        m_maxGradients = ReadMaxGradients(*zones);
        for (size_t i = 0; i < m_maxGradients.size() && i < m_blendWeights.size(); ++i)
        {
            // The weight turns a border value into a 0..1 blend: a maximum of 4 gives 0.25, so
            // border 2 blends by half. Only the low four bits count, and 0 gives weight 0 instead
            // of a division by zero.
            const int n = m_maxGradients[i] & 15;
            m_blendWeights[i] = n ? 1.0f / float(n) : 0.0f;
        }
    }
    if (const CPropertyContainer* precipitation = ChildOf(root, "precipitation"))
        ReadPrecipitation(*precipitation);
    const CPropertyContainer* postEffects = ChildOf(root, "post_effects");
    if (postEffects)
        ReadPostEffects(*postEffects);
    m_postEffectsEnabled = postEffects != nullptr;
    if (const CPropertyContainer* lighting = ChildOf(root, "lighting"))
        ReadLighting(*lighting);
    else
        m_lightingEnabled = false;
    m_loaded = true;
}

void CLandscapeEffects::ReadLighting(const CPropertyContainer& container)
{
    m_lightingEnabled = true;
    // The sky and sea limits are read only when a gradient file is named; the zone gradients below
    // are read either way.
    if (container.GetString(EffectsKey("lighting_gradients"), m_lightingFileName))
    {
        LoadLightingGradients();
        container.GetFloat(EffectsKey("sky_bottom"), m_skyBottom);
        container.GetFloat(EffectsKey("sky_height"), m_skyHeight);
        container.GetFloat(EffectsKey("sky_maxdepth"), m_skyMaxDepth);
        container.GetFloat(EffectsKey("sea_maxdepth"), m_seaMaxDepth);
    }
    for (int zone = 0; zone < kGameZoneCount; ++zone)
    {
        char key[32];
        std::snprintf(key, sizeof key, "gradient_for_zone_%02i", zone);
        ReadGradientIndex(container, key, m_zoneGradients[size_t(zone)]);
    }
    ReadGradientIndex(container, "gradient_for_zone_sky", m_skyGradient);
    ReadGradientIndex(container, "gradient_for_zone_underwater", m_underwaterGradient);
    // One long step so that the colours start near the gradient.
    SampleLighting(0, 0, 0.0f, 0.0f, 10.0f);
}

void CLandscapeEffects::ReadPostEffects(const CPropertyContainer& container)
{
    if (const CPropertyContainer* blend = ChildOf(container, "day_night_blend"))
    {
        const char* keys[4] = {"dawn_start_time", "dawn_end_time", "dusk_start_time", "dusk_end_time"};
        for (int i = 0; i < 4; ++i)
            blend->GetFloat(EffectsKey(keys[i]), m_dayTimes[i]);
    }
    if (const CPropertyContainer* defaults = ChildOf(container, "default_params"))
    {
        SPostEffectParams day;
        SPostEffectParams::Read(day, *defaults);
        SPostEffectParams night = day;
        if (const CPropertyContainer* nights = ChildOf(container, "default_night_params"))
        {
            // Night defaults start from a blank set, not from the day values. Only when the whole
            // night section is absent does night equal day.
            night = SPostEffectParams{};
            SPostEffectParams::Read(night, *nights);
        }
        // Each zone owns four sets from index 4 * zone + 1: day maximum, day minimum, night
        // maximum, night minimum. The defaults fill them first, since the zone entries below are
        // read over them.
        for (int zone = 0; zone < kGameZoneCount; ++zone)
        {
            m_zonePostEffects[size_t(4 * zone + 1)] = m_zonePostEffects[size_t(4 * zone + 2)] = day;
            m_zonePostEffects[size_t(4 * zone + 3)] = m_zonePostEffects[size_t(4 * zone + 4)] = night;
        }
    }
    const char* setKeys[4] = {"max_params", "min_params", "max_params_night", "min_params_night"};
    // The walk also meets the sections read above; a child without a game_zone_id is skipped.
    for (auto child = container.FirstChild(); child != container.End(); child = container.NextChild(child))
    {
        const CPropertyContainer& entry = container.ChildAt(child);
        int32_t zone = 0;
        if (!ReadZoneId(entry, zone))
            continue;
        for (int set = 0; set < 4; ++set)
            if (const CPropertyContainer* params = ChildOf(entry, setKeys[set]))
                SPostEffectParams::Read(m_zonePostEffects[size_t(4 * zone + 1 + set)], *params);
    }
    // Easing starts from zone 0's day minimum set, index 4 * 0 + 1 + 1.
    m_currentPostEffects = m_zonePostEffects[2];
}

bool CLandscapeEffects::LoadLightingGradients()
{
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(m_lightingFileName) : m_lightingFileName;
    SBitmap bitmap;
    if (!LoadBitmap(bitmap, path))
    {
        DebugPrintf("CLandscapeEffects: lighting gradients '%s' not read\n", path.c_str());
        return false;
    }
    return ApplyLightingGradients(bitmap, m_lightingFileName);
}

bool CLandscapeEffects::ApplyLightingGradients(const SBitmap& bitmap, const std::string& name)
{
    const int width = bitmap.infoHeader.width;
    const int height = std::abs(bitmap.infoHeader.height);
    if (width != kBitmapWidth || height != kBitmapHeight)
    {
        DebugPrintf("GameWorldLighing: %s has wrong dimensions : w:%d h:%d. Should be w:%d h:%d.\n", name.c_str(),
                    width, height, kBitmapWidth, kBitmapHeight);
        return false;
    }
    // Filled as a copy and swapped in at the end, so a picture that fails halfway leaves the old
    // table whole.
    std::vector<SColour> table = m_lighting;
    // The picture is read as one run of pixels, row after row, with 24 hours per variant. Gradient
    // 1 therefore starts at pixel 5 * 2 * 24 = 240, not at its table index 250.
    int n = 0;
    for (int g = 0; g < kGradientCount; ++g)
        for (int c = 0; c < kColourCount; ++c)
            for (int v = 0; v < 2; ++v)
            {
                for (int h = 0; h < 24; ++h, ++n)
                {
                    float rgb[3];
                    if (!PixelAt(bitmap, n, rgb))
                    {
                        DebugPrintf("CLandscapeEffects: %s holds no pixel %d\n", name.c_str(), n);
                        return false;
                    }
                    // The power of 2.2 takes the picture's gamma values to linear light, where the
                    // blending is done: 0.5 becomes about 0.22.
                    table[EntryIndex(g, c, v, h)] = {std::pow(rgb[0], 2.2f), std::pow(rgb[1], 2.2f),
                                                     std::pow(rgb[2], 2.2f), 1.0f};
                }
                // Hour 24 repeats midnight, so blending from hour 23 can read hour + 1 without
                // wrapping the index.
                table[EntryIndex(g, c, v, 24)] = table[EntryIndex(g, c, v, 0)];
            }
    m_lighting = std::move(table);
    return true;
}

float CLandscapeEffects::CurrentHour()
{
    // Without an engine the hour is taken as noon.
    const NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    return engine ? engine->GetTimeOfDay() : 12.0f;
}

void CLandscapeEffects::PickGradient(uint8_t zoneByte, const CVector3f& camera, float groundHeight, int& gradient,
                                     int& border, float& skyDepth, float& waterDepth) const
{
    // Bits 2 to 5 of the zone byte are the zone and the top two bits the border value: 0xD4 gives
    // zone 5 and border 3.
    gradient = m_zoneGradients[size_t((zoneByte >> 2) & 15)];
    border = zoneByte >> 6;
    skyDepth = 0.0f;
    waterDepth = 0.0f;
    if (camera.y >= kWaterLevel)
    {
        // Height is measured from the ground or the sea surface, whichever is higher, so flying
        // low over a mountain does not count as being high in the sky.
        const float above = camera.y - std::max(kWaterLevel, groundHeight);
        skyDepth = std::max(0.0f, above - m_skyBottom);
        if (above > m_skyHeight)
        {
            gradient = m_skyGradient;
            border = 3 * int(Saturate((above - m_skyHeight) / (m_skyMaxDepth - m_skyHeight)));
        }
        return;
    }
    waterDepth = kWaterLevel - camera.y;
    gradient = m_underwaterGradient;
    border = 3 * int(Saturate(waterDepth / m_seaMaxDepth));
}

void CLandscapeEffects::Update(const CVector3f& camera)
{
    if (!m_loaded)
        return;
    int gradient = 0;
    int border = 0;
    float skyDepth = 0.0f;
    float waterDepth = 0.0f;
    // The terrain is sampled only above water, as PickGradient does not use the ground height
    // below the surface.
    const float ground = camera.y >= kWaterLevel ? GetTerrainSampleHeight(camera) : 0.0f;
    PickGradient(GetGameZoneByte(camera), camera, ground, gradient, border, skyDepth, waterDepth);
    const float dt = Base::StepFrameTime(Base::kPausedFrameTime);
    if (m_lightingEnabled)
        SampleLighting(gradient, border, skyDepth, waterDepth, dt);
    if (m_postEffectsEnabled)
        UpdatePostEffects(gradient, border, dt, CurrentHour());
}

// Blends each variant between two neighbouring hours, then the variants: a zoneBlend of 1 gives
// variant 0 alone and 0 gives variant 1 alone. The alpha of 0 has no effect, because the callers
// keep their own.
SColour CLandscapeEffects::Sample(int gradient, int colour, float zoneBlend, int hour, float fraction) const
{
    const SColour a = LerpColour(m_lighting[EntryIndex(gradient, colour, 0, hour)],
                                 m_lighting[EntryIndex(gradient, colour, 0, hour + 1)], fraction);
    const SColour b = LerpColour(m_lighting[EntryIndex(gradient, colour, 1, hour)],
                                 m_lighting[EntryIndex(gradient, colour, 1, hour + 1)], fraction);
    return {zoneBlend * a.r + (1.0f - zoneBlend) * b.r, zoneBlend * a.g + (1.0f - zoneBlend) * b.g,
            zoneBlend * a.b + (1.0f - zoneBlend) * b.b, 0.0f};
}

void CLandscapeEffects::SampleLighting(int gradient, int border, float skyDepth, float waterDepth, float dt)
{
    SampleLightingAt(gradient, border, skyDepth, waterDepth, dt, CurrentHour());
}

void CLandscapeEffects::SampleLightingAt(int gradient, int border, float skyDepth, float waterDepth, float dt,
                                         float hour)
{
    gradient = std::clamp(gradient, 0, kGradientCount - 1);
    // Written as a negated range test so that NaN also enters; it becomes hour 0, while 25.5 wraps
    // to 1.5 and -1 to 23.
    if (!(hour >= 0.0f && hour < 24.0f))
        hour = std::isfinite(hour) ? hour - 24.0f * std::floor(hour / 24.0f) : 0.0f;
    // Wrapping a tiny negative hour can round to exactly 24. The limit then gives hour 23 with
    // fraction 1, which reads the midnight copy and stays inside the variant.
    const int i = std::min(int(std::floor(hour)), 23);
    const float f = hour - float(i);
    const float w0 = Saturate(GetBlendWeight(gradient) * float(border));
    m_currentGradient = uint8_t(gradient);
    // The share of the way covered this step: speed 0.5 over 0.1 s moves 5 % towards the sample.
    // The limit at 1 keeps a long step from overshooting.
    const float k = Saturate(m_lazySpeed * dt);
    for (int c = 0; c < kColourCount; ++c)
    {
        const SColour sample = Sample(gradient, c, w0, i, f);
        SColour& current = m_current[size_t(c)];
        current = {Lerp(current.r, sample.r, k), Lerp(current.g, sample.g, k), Lerp(current.b, sample.b, k),
                   current.a};
    }
    // The depth blend goes into m_target only. Written into m_current it would be eased again on
    // the next step and linger after the camera came back down or surfaced.
    if (skyDepth > 0.0f || waterDepth > 0.0f)
    {
        const bool sky = skyDepth > waterDepth;
        const int other = sky ? m_skyGradient : m_underwaterGradient;
        // Under water the share is 1, so the underwater sample takes over at once. In the sky it
        // grows with height: with a bottom of 100 and a height of 300, a camera 150 up has depth
        // 50 and share 0.25.
        const float a = sky ? Saturate(skyDepth / (m_skyHeight - m_skyBottom)) : 1.0f;
        const float blend =
            sky ? Saturate(skyDepth / (m_skyMaxDepth - m_skyBottom)) : Saturate(waterDepth / m_seaMaxDepth);
        for (int c = 0; c < kColourCount; ++c)
            m_target[size_t(c)] = LerpColour(m_current[size_t(c)], Sample(other, c, blend, i, f), a);
    }
    else
        m_target = m_current;
    // The ambient boost works in gamma space.
    for (float* x : {&m_target[0].r, &m_target[0].g, &m_target[0].b})
        *x = std::pow(std::pow(std::max(*x, 0.0f), 1.0f / 2.2f) * m_ambientBoost, 2.2f);
    HandToSun();
}

void CLandscapeEffects::HandToSun() const
{
    if (!m_sun)
        return;
    // The order ties the table's colour index to its use: 0 ambient, 1 sun, 2 specular, 3 and 4
    // the shader colours. Changing it would need the picture's layout to change too.
    float* targets[kColourCount] = {m_sun->ambientColour, m_sun->sunColour, m_sun->specularColour,
                                    m_sun->shaderColours[0], m_sun->shaderColours[1]};
    for (int c = 0; c < kColourCount; ++c)
    {
        targets[c][0] = m_target[size_t(c)].r;
        targets[c][1] = m_target[size_t(c)].g;
        targets[c][2] = m_target[size_t(c)].b;
    }
}

// Counts the day times already reached, which must ascend. With 5, 7, 18 and 20, hour 3 gives 0
// (night), 6 gives 1 (dawn), 12 gives 2 (day), 19 gives 3 (dusk) and 22 gives 4 (night again).
int CLandscapeEffects::GetPhase(float hour) const
{
    int phase = 0;
    for (float time : m_dayTimes)
        phase += time <= hour ? 1 : 0;
    return phase;
}

// firstSet is the maximum set and the next one the minimum, so a zoneBlend of 1 gives the maximum
// and 0 the minimum.
SPostEffectParams CLandscapeEffects::BlendSets(int firstSet, float zoneBlend) const
{
    return LerpSets(m_zonePostEffects[size_t(firstSet + 1)], m_zonePostEffects[size_t(firstSet)], zoneBlend);
}

void CLandscapeEffects::UpdatePostEffects(int gradient, int border, float dt, float hour)
{
    gradient = std::clamp(gradient, 0, kGradientCount - 1);
    const float w0 = GetBlendWeight(gradient) * float(border);
    const int phase = GetPhase(hour);
    const int day = 4 * gradient + 1;
    const int night = 4 * gradient + 3;
    // Dusk starts from the day sets and dawn from the night sets; the block below then blends each
    // towards the opposite pair.
    const bool dayPhase = phase == 2 || phase == 3;
    SPostEffectParams params = BlendSets(dayPhase ? day : night, w0);
    if (phase == 1 || phase == 3)
    {
        // Phase 1 uses times 0 and 1, phase 3 times 2 and 3. For a dawn from 5 to 7, hour 6.5
        // gives t = 0.75. Times out of order can make the span negative, and t is then 1.
        const float from = m_dayTimes[phase - 1];
        const float span = m_dayTimes[phase] - from;
        const float t = span > 0.0f ? Saturate((hour - from) / span) : 1.0f;
        params = LerpSets(params, BlendSets(dayPhase ? night : day, w0), t);
    }
    // Eased from the last result rather than set outright, so crossing into another zone does not
    // make the picture jump.
    m_currentPostEffects = LerpSets(m_currentPostEffects, params, Saturate(m_lazySpeed * dt));
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
        if (NGraphicsEngine::CPostEffectsManager* post = engine->GetPostEffectsManager())
            post->ApplySettings(m_currentPostEffects);
}

// A zone out of range gets zone 0's record, so the reference is valid for any argument.
const CLandscapeEffects::SZoneEffects& CLandscapeEffects::GetZone(int zone) const
{
    return m_zones[size_t(zone >= 0 && zone < kGameZoneCount ? zone : 0)];
}

float CLandscapeEffects::GetBlendWeight(int gradient) const
{
    // Weight 0 for an unknown gradient makes the zone blend 0, which selects variant 1 and the
    // minimum sets.
    return gradient >= 0 && gradient < kGradientCount ? m_blendWeights[size_t(gradient)] : 0.0f;
}

int CLandscapeEffects::GetZoneGradient(int zone) const
{
    return zone >= 0 && zone < kGameZoneCount ? m_zoneGradients[size_t(zone)] : 0;
}

// Hour may be 0 to 24, where 24 is the midnight copy. The indices are not checked here, so the
// caller has to keep them in range.
const SColour& CLandscapeEffects::GetEntry(int gradient, int colour, int variant, int hour) const
{
    return m_lighting[EntryIndex(gradient, colour, variant, hour)];
}

// Changes a single entry. After changing hour 0, set hour 24 to the same value, or the colours
// will jump at midnight.
void CLandscapeEffects::SetEntry(int gradient, int colour, int variant, int hour, const SColour& value)
{
    m_lighting[EntryIndex(gradient, colour, variant, hour)] = value;
}
