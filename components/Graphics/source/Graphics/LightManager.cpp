/*
 * Turns the world's lights into a short list and a ground grid for the shaders. Update plays the
 * keyframed lights, frees released pooled ones and sorts those that survive culling into
 * m_visible. BuildFrameLights copies the front of that list into m_frameLights, and BuildLightGrid
 * packs those into texels, has FillGrid assign them to cells and uploads the result. The steps run
 * in that order because each reads what the one before it left, including the grid origin set by
 * Update.
 */
#include "Graphics/LightManager.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/HalfFloat.h"
#include "Graphics/CameraManager.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/Win32/DeviceLayer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace NGraphicsEngine
{
namespace
{
constexpr float kRangeLevel = 0.25f;
// The grid is 128 cells of 4 units, so it reaches 256 units to either side of its origin.
// kGridHalf must stay half of kGridSize, or the origin leaves the middle.
constexpr float kGridCell = 4.0f;
constexpr int kGridHalf = 64;
constexpr float kGridAhead = 256.0f;

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

float Clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

// Clamps first because converting an out-of-range float to a byte is undefined; the product is
// cut, not rounded, so 0.5 gives 127.
uint8_t ColourByte(float value) { return static_cast<uint8_t>(Clamp01(value) * 255.0f); }

uint16_t ToHalf(float value) { return FloatToHalf(std::bit_cast<uint32_t>(value)); }
} // namespace

// Overrides several member defaults: a light made here is black, has no direction and keeps range
// 0 until SetAttenuation runs.
SLight::SLight(int16_t lightPriority, int32_t lightKind) : priority(lightPriority), kind(lightKind)
{
    std::fill(std::begin(colour0), std::end(colour0), 0.0f);
    std::fill(std::begin(lightColour), std::end(lightColour), 0.0f);
    direction = CVector3f(0.0f, 0.0f, 0.0f);
    attenuation[0] = 0.0f;
    attenuation[1] = 0.01f;
    attenuation[2] = 0.0f;
}

void SLight::SetAttenuation(float constant, float linear, float quadratic)
{
    attenuation[0] = constant;
    attenuation[1] = linear;
    attenuation[2] = quadratic;
    // Culling and the grid read the stored range, so writing the attenuation array directly would
    // leave them with the old one.
    range = GetAttenuationDistance(kRangeLevel);
}

// Solves c0 + c1 d + c2 d^2 = 1 / level for d. For the terms 0, 0.1, 0.01 and level 0.25, a is
// 100, b is 5 and d is 425, which gives about 15.6.
float SLight::GetAttenuationDistance(float level) const
{
    const float c0 = attenuation[0];
    const float c1 = attenuation[1];
    const float c2 = attenuation[2];
    if (c2 == 0.0f)
    {
        // Without a distance term the light does not fall off, so no finite distance fits.
        if (c1 == 0.0f)
            return std::numeric_limits<float>::infinity();
        return (1.0f - c0 * level) / (c1 * level);
    }
    const float a = 1.0f / c2;
    const float b = c1 * a * 0.5f;
    const float d = b * b - a * (c0 - 1.0f / level);
    return d < 0.0f ? 0.0f : std::sqrt(d) - b;
}

CManagedLight::CManagedLight()
{
    CLightManager* lights = CLightManager::GetInstance();
    // A missing manager or a full pool leaves m_light null; the keyframes still play then, but
    // move nothing.
    m_light = lights ? lights->CreateLight(0) : nullptr;
    if (!m_light)
        return;
    std::fill(std::begin(m_light->colour0), std::end(m_light->colour0), 0.0f);
    const float white[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    std::copy(std::begin(white), std::end(white), m_light->lightColour);
    m_light->position = CVector3f(0.0f, 0.0f, 0.0f);
    m_light->SetAttenuation(0.0f, 0.1f, 0.01f);
    m_light->active = true;
}

// DestroyLight merely flags the pooled light; its memory goes in a later pass of
// CLightManager::Update over the pool.
CManagedLight::~CManagedLight()
{
    if (CLightManager* lights = CLightManager::GetInstance(); lights && m_light)
        lights->DestroyLight(m_light);
}

void CManagedLight::SetPosition(const CVector3f& position)
{
    for (SLightKeyframe& keyframe : m_keyframes)
        keyframe.position = position;
}

// Blends the light between the current keyframe and the next. It needs two keyframes to play, and
// a false result makes CLightManager::Update drop the light from its list, so pausing ends its
// stay there too.
bool CManagedLight::Update()
{
    if (m_paused || m_current < 0 || size_t(m_current) + 1 >= m_keyframes.size())
        return false;
    const SLightKeyframe& from = m_keyframes[size_t(m_current)];
    const SLightKeyframe& to = m_keyframes[size_t(m_current) + 1];
    const float span = to.time - from.time;
    // With keyframes at 2 and 4 and a play time of 3, t is 0.5. Two keyframes at the same time
    // would divide by zero, so they jump straight to the later one.
    float t = span > 0.0f ? (m_playTime - from.time) / span : 1.0f;
    // The step to the next pair still applies this pair at t = 1, so the light lands exactly on
    // the keyframe. One call passes at most one keyframe.
    if (t >= 1.0f)
    {
        ++m_current;
        t = 1.0f;
    }
    if (m_light)
    {
        m_light->priority = from.priority;
        m_light->SetAttenuation(Lerp(from.attenuation[0], to.attenuation[0], t),
                                Lerp(from.attenuation[1], to.attenuation[1], t),
                                Lerp(from.attenuation[2], to.attenuation[2], t));
        m_light->position =
            CVector3f(Lerp(from.position.x, to.position.x, t), Lerp(from.position.y, to.position.y, t),
                      Lerp(from.position.z, to.position.z, t));
        for (int i = 0; i < 4; ++i)
            m_light->lightColour[i] = Lerp(from.colour[i], to.colour[i], t);
    }
    // Time moves on after it was used, so the first call shows play time 0.
    m_playTime += Base::StepFrameTime(0.0f);
    return true;
}

CLightManager::CLightManager() : m_sun(100, 0)
{
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::copy(std::begin(ones), std::end(ones), m_sun.colour0);
    std::copy(std::begin(ones), std::end(ones), m_sun.lightColour);
    std::copy(std::begin(ones), std::end(ones), m_sun.colour2);
    m_sun.direction = CVector3f(1.0f, -1.0f, 1.0f);
    m_sun.direction.Normalize();
    // Zero terms give an infinite range. The sun is a member outside the pool, so the culling in
    // Update does not touch it.
    m_sun.SetAttenuation(0.0f, 0.0f, 0.0f);
}

CLightManager::~CLightManager()
{
    // Managed lights go before the pool because their destructors may still flag their pooled
    // light, which must not be deleted yet.
    for (auto& managed : m_managed)
        managed.reset();
    for (int i = 0; i < m_pooledCount.load(); ++i)
        delete m_pooled[size_t(i)];
    for (int i = 0; i < m_listedCount; ++i)
        delete m_listed[size_t(i)];
    for (auto& parity : m_textures)
        for (STextureResource*& texture : parity)
        {
            ReleaseGpuResourceAlt(texture);
            texture = nullptr;
        }
}

bool CLightManager::InitializeSystem(const CPropertyContainer*)
{
    m_managedCount = 0;
    BuildFrameLights();
    // Running without a device counts as success: lists and texels are still built, and Upload
    // skips the null textures.
    if (!GetRenderDevice())
        return true;
    for (uint32_t parity = 0; parity < 2; ++parity)
    {
        m_textures[parity][0] =
            CreateTexture(kMaxFrameLights, 1, NPlatform::D3DFMT_A16B16G16R16F, NPlatform::D3DUSAGE_DYNAMIC,
                          NPlatform::D3DPOOL_DEFAULT, 1, nullptr);
        m_textures[parity][1] =
            CreateTexture(kMaxFrameLights, 1, NPlatform::D3DFMT_A8R8G8B8, NPlatform::D3DUSAGE_DYNAMIC,
                          NPlatform::D3DPOOL_DEFAULT, 1, nullptr);
        m_textures[parity][2] =
            CreateTexture(kGridSize, kGridSize, NPlatform::D3DFMT_A8R8G8B8, NPlatform::D3DUSAGE_DYNAMIC,
                          NPlatform::D3DPOOL_DEFAULT, 1, nullptr);
    }
    return true;
}

SLight* CLightManager::CreateLight(int16_t priority)
{
    // Raising the atomic count reserves a slot, so two threads cannot get the same index. The
    // count rises before the pointer is stored, which is why Update skips null slots.
    const int slot = m_pooledCount.fetch_add(1);
    if (slot >= kMaxPooled)
    {
        m_pooledCount.fetch_sub(1);
        return nullptr;
    }
    auto* light = new SLight(priority, 0);
    std::lock_guard<std::mutex> hold(m_lock);
    m_pooled[size_t(slot)] = light;
    return light;
}

// Takes neither the lock nor an atomic count, so calls must not overlap. Kind 0 is refused because
// DestroyLight uses it to recognise pooled lights.
SLight* CLightManager::CreateListedLight(int32_t kind)
{
    if (m_listedCount >= kMaxListed || (kind != 1 && kind != 2 && kind != kCameraLightKind))
        return nullptr;
    auto* light = new SLight(0, kind);
    m_listed[size_t(m_listedCount++)] = light;
    return light;
}

void CLightManager::DestroyLight(SLight* light)
{
    if (!light)
        return;
    // A pooled light may still be in m_visible, so it is only marked here; Update empties that
    // list before it deletes the light.
    if (light->kind == 0)
    {
        light->active = false;
        light->released = true;
        return;
    }
    const auto end = m_listed.begin() + m_listedCount;
    const auto found = std::find(m_listed.begin(), end, light);
    if (found == end)
    {
        DebugPrintf("CLightManager::DestroyLight: a listed light that is not in the list is ignored\n");
        return;
    }
    delete light;
    *found = m_listed[size_t(m_listedCount - 1)];
    // The last entry fills the gap, so the order of the list can change. If the removed light was
    // itself last, this line is what clears its slot.
    m_listed[size_t(--m_listedCount)] = nullptr;
}

// The manager holds the shared pointer and the caller gets a weak one, empty when 512 are in use.
// Add at least two keyframes before the next Update, or that call drops the light.
std::weak_ptr<CManagedLight> CLightManager::CreateManagedLight()
{
    if (m_managedCount >= kMaxManaged)
        return {};
    auto light = std::make_shared<CManagedLight>();
    m_managed[size_t(m_managedCount++)] = light;
    return light;
}

void CLightManager::Update()
{
    ++m_updates;
    // Managed lights move first so that the culling below sees this frame's positions and ranges.
    // After a removal i stays put, because the light moved into the slot has not been updated yet.
    for (int i = 0; i < m_managedCount;)
    {
        if (m_managed[size_t(i)]->Update())
        {
            ++i;
            continue;
        }
        m_managed[size_t(i)] = std::move(m_managed[size_t(m_managedCount - 1)]);
        m_managed[size_t(--m_managedCount)].reset();
    }

    m_visible.clear();
    const CCameraManager* cameras = CCameraManager::GetInstance();
    const CCamera* camera = cameras ? &cameras->GetActiveCamera() : nullptr;
    const CVector3f eye = camera ? camera->world.GetTranslation() : CVector3f(0.0f, 0.0f, 0.0f);
    // Runs from the end down, so filling a freed slot from the end neither repeats a light nor
    // misses one still to be reached.
    for (int i = m_pooledCount.load() - 1; i >= 0; --i)
    {
        SLight* light = m_pooled[size_t(i)];
        if (!light)
            continue;
        if (!light->active)
        {
            if (!light->released)
                continue;
            delete light;
            std::lock_guard<std::mutex> hold(m_lock);
            const int last = m_pooledCount.load() - 1;
            m_pooled[size_t(i)] = m_pooled[size_t(last)];
            m_pooled[size_t(last)] = nullptr;
            m_pooledCount.fetch_sub(1);
            continue;
        }
        const CVector3f offset = light->position - eye;
        const float d2 = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
        // Written as a negated test so that a NaN distance is rejected as well.
        if (!(d2 < kCullDistanceSquared))
            continue;
        if (camera && !camera->IsSphereVisible(light->position, light->range))
            continue;
        // Ranges come from data files: a NaN or huge one must not become an
        // out-of-range integer conversion.
        const float range = std::isfinite(light->range) ? light->range : 0.0f;
        // The cap keeps m * 300 at 2.1e9, below the int32 limit of about 2.147e9 with room for 300
        // times the highest int16 priority. Ranges up to 300 share the lower bound.
        const float m = std::min(std::max(range * range, kCullDistanceSquared), 7.0e6f);
        const float d = std::max(d2, 1.0f);
        // A small light 10 units away gets 27,000,000 / 100 = 270,000, and each priority step adds
        // 300. The floor of 1 on d prevents a division by zero.
        const uint32_t key = static_cast<uint32_t>(m * 300.0f) / static_cast<uint32_t>(d);
        light->sortKey = static_cast<int32_t>(key) + static_cast<int32_t>(300.0f * light->priority);
        light->distanceSquared = d;
        const auto at = std::find_if(m_visible.begin(), m_visible.end(), [light](const SLight* other) {
            return other->sortKey < light->sortKey;
        });
        // Inserting before the first smaller key keeps the list in descending order, with equal
        // keys in the order they were visited.
        m_visible.insert(at, light);
    }

    if (!camera)
        return;
    const CVector3f back = camera->world.GetRow(2);
    m_gridCentre = CVector3f(eye.x - kGridAhead * back.x, eye.y, eye.z - kGridAhead * back.z);
    // Snapping x and z to whole cells keeps cell borders on fixed world lines while the camera
    // moves: 9 becomes 8 and 11 becomes 12. The height is not snapped.
    m_gridOrigin = CVector3f(kGridCell * std::floor(m_gridCentre.x / kGridCell + 0.5f), m_gridCentre.y,
                             kGridCell * std::floor(m_gridCentre.z / kGridCell + 0.5f));
}

void CLightManager::BuildFrameLights()
{
    uint32_t count = 0;
    for (const SLight* light : m_visible)
    {
        if (count >= kMaxFrameLights)
            break;
        const float fade = light->distanceSquared * (1.0f / kCullDistanceSquared);
        if (fade >= 1.0f)
            continue;
        // Fades lights out towards the cull distance so they do not pop: at 150 units fade is
        // 22500 / 90000 = 0.25 and the weight 0.75, before the global intensity.
        const float weight = (1.0f - std::max(fade, 0.0f)) * m_pointLightIntensity;
        SFrameLight& out = m_frameLights[count++];
        out.position = light->position;
        out.range = light->range;
        for (int i = 0; i < 3; ++i)
            out.colour[i] = Clamp01(light->lightColour[i] * weight);
        out.colour[3] = light->lightColour[3] * weight;
    }
    m_frameLightCount = count;
    m_previousFrameLightCount = count;
}

// Replaces the list until the next BuildFrameLights; entries beyond 64 are dropped.
void CLightManager::SetFrameLights(const SFrameLight* lights, uint32_t count)
{
    m_frameLightCount = std::min<uint32_t>(count, kMaxFrameLights);
    std::copy(lights, lights + m_frameLightCount, m_frameLights.begin());
}

// Gives each cell the indices of up to four lights whose circle on the ground reaches it. Height
// does not matter for reach, only for who keeps a place in a full cell.
void CLightManager::FillGrid()
{
    m_cellCounts.assign(size_t(kGridSize) * kGridSize, 0);
    m_cells.assign(size_t(kGridSize) * kGridSize * kLightsPerCell, 0);
    const CVector3f& origin = m_gridOrigin;
    for (uint32_t i = 0; i < m_frameLightCount; ++i)
    {
        const SFrameLight& light = m_frameLights[i];
        const float r = light.range;
        const float x = light.position.x - origin.x;
        const float z = light.position.z - origin.z;
        // Cell 64 starts at the origin. A light at x = 10 with range 5 spans cells 65 to 68; the
        // distance test below then drops 68, which starts at 16, beyond the light's edge at 15.
        const int u0 = std::max(0, int(std::floor((x - r) / kGridCell + kGridHalf)));
        const int u1 = std::min(kGridSize - 1, int(std::ceil((x + r) / kGridCell + kGridHalf)));
        const int v0 = std::max(0, int(std::floor((z - r) / kGridCell + kGridHalf)));
        const int v1 = std::min(kGridSize - 1, int(std::floor((z + r) / kGridCell + kGridHalf)));
        const float dy = origin.y - light.position.y;
        for (int v = v0; v <= v1; ++v)
            for (int u = u0; u <= u1; ++u)
            {
                const float cellX = kGridCell * float(u - kGridHalf);
                const float cellZ = kGridCell * float(v - kGridHalf);
                // The point of the cell nearest to the light, which is the light's own position
                // when it lies inside.
                const float px = std::clamp(x, cellX, cellX + kGridCell);
                const float pz = std::clamp(z, cellZ, cellZ + kGridCell);
                const float d2 = (px - x) * (px - x) + (pz - z) * (pz - z);
                if (!(d2 < r * r))
                    continue;
                const size_t cell = size_t(v) * kGridSize + size_t(u);
                uint8_t* slots = &m_cells[cell * kLightsPerCell];
                if (m_cellCounts[cell] < kLightsPerCell)
                {
                    slots[m_cellCounts[cell]++] = static_cast<uint8_t>(i);
                    continue;
                }
                // In a full cell the held lights are rated at the newcomer's nearest point by
                // squared distance over squared range. The worst one gives way if the newcomer
                // rates lower; on a tie the earlier light stays.
                int farthest = 0;
                float farthestValue = -1.0f;
                for (int s = 0; s < kLightsPerCell; ++s)
                {
                    const SFrameLight& other = m_frameLights[slots[s]];
                    const float ox = px - (other.position.x - origin.x);
                    const float oz = pz - (other.position.z - origin.z);
                    const float oy = origin.y - other.position.y;
                    const float value = (ox * ox + oz * oz + oy * oy) / (other.range * other.range);
                    if (value > farthestValue)
                    {
                        farthestValue = value;
                        farthest = s;
                    }
                }
                if ((d2 + dy * dy) / (r * r) < farthestValue)
                    slots[farthest] = static_cast<uint8_t>(i);
            }
    }
}

void CLightManager::BuildLightGrid()
{
    // One empty grid must still go up to erase the last lights; after that, uploads stop and the
    // parity stays on the empty set.
    if (m_frameLightCount == 0 && m_emptyUploaded)
        return;
    m_emptyUploaded = m_frameLightCount == 0;
    m_parity ^= 1u;
    ++m_gridUploads;

    m_dataTexels.assign(size_t(kMaxFrameLights) * 4, 0);
    m_colourTexels.assign(kMaxFrameLights, 0);
    for (uint32_t i = 0; i < m_frameLightCount; ++i)
    {
        const SFrameLight& light = m_frameLights[i];
        uint16_t* texel = &m_dataTexels[size_t(i) * 4];
        // Positions are stored relative to the grid origin because halves get coarser with size:
        // between 256 and 512 their step is already 0.25.
        texel[0] = ToHalf(light.position.x - m_gridOrigin.x);
        texel[1] = ToHalf(light.position.y - m_gridOrigin.y);
        texel[2] = ToHalf(light.position.z - m_gridOrigin.z);
        texel[3] = ToHalf(1.0f / (light.range * light.range));
        m_colourTexels[i] =
            uint32_t(ColourByte(light.colour[3])) << 24 | uint32_t(ColourByte(light.colour[0])) << 16 |
            uint32_t(ColourByte(light.colour[1])) << 8 | uint32_t(ColourByte(light.colour[2]));
    }

    FillGrid();
    m_gridTexels.assign(size_t(kGridSize) * kGridSize, 0xFFFFFFFFu);
    for (size_t cell = 0; cell < m_gridTexels.size(); ++cell)
    {
        uint32_t texel = 0xFFFFFFFFu;
        // Index i is stored as 255 * (i + 0.5) / 64, the centre of its texel in the 64-wide light
        // textures, cut to a byte. Going from the last slot down puts slot 0 in the lowest byte:
        // lights 0 and 5 give 0xFFFF1501. Index 63 becomes 253, so 0xFF still marks an unused
        // slot.
        for (int s = m_cellCounts[cell] - 1; s >= 0; --s)
            texel =
                texel << 8 | ((uint32_t(m_cells[cell * kLightsPerCell + size_t(s)]) * 510u + 255u) / 128u);
        m_gridTexels[cell] = texel;
    }
    Upload();
}

void CLightManager::Upload()
{
    auto write = [](STextureResource* texture, const void* data, size_t rowBytes, int rows) {
        if (!texture)
            return;
        int32_t pitch = 0;
        auto* target = static_cast<uint8_t*>(LockTextureLevel(texture, 0, pitch));
        if (!target)
            return;
        // Copies row by row because the locked pitch can be larger than the row itself.
        for (int row = 0; row < rows; ++row)
            std::memcpy(target + size_t(row) * size_t(pitch),
                        static_cast<const uint8_t*>(data) + size_t(row) * rowBytes, rowBytes);
        UnlockTextureLevel(texture, 0);
    };
    write(m_textures[m_parity][0], m_dataTexels.data(), kMaxFrameLights * 8, 1);
    write(m_textures[m_parity][1], m_colourTexels.data(), kMaxFrameLights * 4, 1);
    write(m_textures[m_parity][2], m_gridTexels.data(), kGridSize * 4, kGridSize);
}

float CLightManager::GetIntensityCurveValue(float hours) const
{
    if (!m_intensityCurve)
        return 0.0f;
    // The table needs 25 entries, since hour 23 also reads entry 24. 13.5 lies halfway between
    // entries 13 and 14, and 24 gives entry 24 exactly.
    const int i = std::clamp(int(std::floor(hours)), 0, 23);
    const float f = hours - float(i);
    return m_intensityCurve[i] + (m_intensityCurve[i + 1] - m_intensityCurve[i]) * f;
}

float CLightManager::GetIntensityCurveValue() const
{
    const IRenderEngine* engine = IRenderEngine::GetInstance();
    return GetIntensityCurveValue(engine ? engine->GetTimeOfDay() : 0.0f);
}
} // namespace NGraphicsEngine
