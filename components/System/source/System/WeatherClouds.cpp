// The cloud layer: 25 cells of cloud particles following the camera, mist
// banks, god rays and the near particles around a camera inside cloud.
#include "System/Weather.h"

#include "Base/Lcg.h"
#include "Base/Matrix.h"
#include "Graphics/Camera.h"
#include "System/Landscape/TerrainMap.h"

#include <algorithm>
#include <cmath>

namespace NWeatherCloudsDetail
{
// Simulates the cloud layer around the camera and gathers what is to be drawn into one shared list
// of billboard pointers. Density sampled on a small grid in a cell decides which particles exist
// and what size and opacity they blend towards; the update then drifts them with the wind and lets
// some throw off god rays or lightning. Mist and god rays live in pools of their own but append to
// the same list through the same counter. Clouds and mist also add up how deep the camera is in
// cloud, and the near particles rest while that sum is zero.
constexpr float kCloudLayerPi = 3.14159265358979f;
constexpr float kFillThreshold = 0.15f;
constexpr int kMaxRefills = 20;

float CloudLayerSaturate(float value) { return std::clamp(value, 0.0f, 1.0f); }
float CloudLayerLerp(float a, float b, float t) { return a + (b - a) * t; }

// The generator of the cell fill's own seeds.
struct SSampleRandom
{
    uint32_t state = 0;
    uint32_t Raw()
    {
        return LcgDraw(state);
    }
    float Next() { return float(Raw()) / 32767.0f; }
};

// The whole part of timeRate, held within 1 to 20: a rate of 7.9 refreshes 7 entries per update,
// and 0.2 still refreshes one, so the round keeps turning.
int Refills(float timeRate) { return std::clamp(int(timeRate), 1, kMaxRefills); }

// Returns null when the sample has no particle. The pointer survives growth of the vector, since
// the cell owns its particles through unique_ptr, but not their erasure.
SWeatherBillboard* FindKey(SWeatherCell& cell, int32_t key)
{
    for (auto& particle : cell.particles)
        if (particle->key == key)
            return particle.get();
    return nullptr;
}

// Moves a coordinate back inside [centre - range, centre + range] by one
// period; true when it moved.
bool WrapAxis(float& value, float centre, float range)
{
    // With centre 0 and range 100, a value of 130 becomes -70. A value more than three ranges away
    // is still outside after one call, so WrapNearParticle tests again.
    if (value < centre - range)
    {
        value += 2.0f * range;
        return true;
    }
    if (value > centre + range)
    {
        value -= 2.0f * range;
        return true;
    }
    return false;
}
} // namespace NWeatherCloudsDetail

using namespace NWeatherCloudsDetail;

void CWeather::InitCells()
{
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 5; ++column)
        {
            SWeatherCell& cell = m_cells[row * 5 + column];
            cell.origin = CVector3f(float(column) * m_cellSize, m_settings.cloudBase, float(row) * m_cellSize);
            FillCell(row * 5 + column, true);
        }
}

void CWeather::ClearCell(int index) { m_cells[index].particles.clear(); }

// Brings one cell into line with the density at its 64 sample points, 4 layers of 4 by 4.
// Particles already there are found by key and given new targets, missing ones are created, and
// those in thin air are sent fading out. Only targets are set here; UpdateCells does the blending
// and the removal. With fresh set, particles stand at full opacity at once.
void CWeather::FillCell(int index, bool fresh)
{
    SWeatherCell& cell = m_cells[index];
    const CVector3f extent(m_cellSize, m_settings.cloudHeight, m_cellSize);
    cell.boundsMin = cell.origin - extent;
    cell.boundsMax = cell.origin + extent * 2.0f;
    float shade[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    SSampleRandom random;
    // Layers run from the top down because shade[j] sums the scaled sizes of layer j and the
    // layers above it. When layer k is reached, shade[k + 1] is already complete.
    for (int k = 3; k >= 0; --k)
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
            {
                const CVector3f point =
                    cell.origin + CVector3f(float(column) * m_sampleStep, float(k) * m_layerStep, float(row) * m_sampleStep);
                const float d = std::clamp(CloudDensity(point), 0.0f, 1.0f);
                // Unique within the cell, from 0 to 63: layer 2, row 1, column 3 gives 32 + 4 + 3
                // = 39.
                const int32_t key = k * 16 + row * 4 + column;
                SWeatherBillboard* particle = FindKey(cell, key);
                if (d <= kFillThreshold)
                {
                    if (particle)
                    {
                        particle->startAlpha = particle->alpha;
                        particle->targetAlpha = 0.0f;
                        particle->startSize = particle->targetSize = particle->size;
                        particle->progress = 0.0f;
                        particle->timer = random.Next() * 30.0f;
                    }
                    continue;
                }
                // The seed depends only on layer, cell, row and column, so a sample point gets the
                // same s0 and the same draws at every refill. Reordering the draws below changes
                // the look of the clouds.
                random.state = uint32_t(k) * 26323599u + uint32_t(index) * 137610359u + uint32_t(row) * 54359302u +
                               uint32_t(column) * 104224331u + 2531011u;
                const float s0 = float((random.state >> 16) & 0x7fff) / 32767.0f;
                // Density 0.6 with s0 at 0.75 gives 1.0 * 0.5 * 1000 + 1000 = 1500. As d is above
                // 0.15 here, the result stays above 1000 and reaches 2125 at most.
                const float newSize = (s0 + 0.25f) * (d - 0.1f) * 1000.0f + 1000.0f;
                // A blend still under way is left to finish; new targets would set its progress
                // back to zero before it arrived.
                if (particle && particle->progress < 1.0f)
                    continue;
                if (!particle)
                {
                    auto created = std::make_unique<SWeatherBillboard>();
                    CVector3f position = point;
                    position.z += random.Next() * m_sampleStep;
                    position.y += random.Next() * m_layerStep;
                    position.x += random.Next() * m_sampleStep;
                    // The two lower layers are flattened onto the cell's base, which gives the
                    // clouds a level underside. The height draw above is still taken, so later
                    // draws keep their place in the sequence.
                    if (k < 2)
                        position.y = cell.origin.y;
                    created->position = position;
                    created->baseHeight = position.y;
                    created->size = newSize;
                    created->kind = 0;
                    created->key = key;
                    created->tile = uint8_t(random.Raw() % 15);
                    created->flip = (random.Raw() & 1) != 0;
                    const float r6 = random.Next();
                    created->maximumSize = 1000.0f + 2000.0f * r6 * random.Next();
                    created->timer = 30.0f * random.Next();
                    created->size = std::min(created->size, created->maximumSize);
                    particle = created.get();
                    cell.particles.push_back(std::move(created));
                }
                if (fresh)
                    particle->alpha = 1.0f;
                particle->startAlpha = particle->alpha;
                particle->startSize = particle->size;
                particle->targetAlpha = 1.0f;
                particle->targetSize = std::min(newSize, particle->maximumSize);
                particle->progress = 0.0f;
                particle->size = std::min(particle->size, particle->maximumSize);
                // A particle of size 2000 adds 0.01 of shade, which costs the undersides beneath
                // it 0.1 of brightness. The top looks two layers up instead of one, so less cloud
                // counts against it.
                particle->topShade = k < 2 ? 1.0f - 10.0f * shade[k + 2] : 1.0f;
                particle->bottomShade = k <= 2 ? CloudLayerSaturate(1.0f - 10.0f * shade[k + 1]) : 1.0f;
                for (int j = 0; j <= k; ++j)
                    shade[j] = std::min(shade[j] + particle->size * 0.000005f, 1.0f);
                const CVector3f half(newSize * 0.5f, newSize * 0.5f, newSize * 0.5f);
                const CVector3f low = point - half;
                const CVector3f high = point + half;
                cell.boundsMin = CVector3f(std::min(cell.boundsMin.x, low.x), std::min(cell.boundsMin.y, low.y),
                                           std::min(cell.boundsMin.z, low.z));
                cell.boundsMax = CVector3f(std::max(cell.boundsMax.x, high.x), std::max(cell.boundsMax.y, high.y),
                                           std::max(cell.boundsMax.z, high.z));
            }
    cell.boundsMin.y -= (cell.boundsMax.y - cell.boundsMin.y) * 0.5f;
}

// Refills a few cells in turn, then moves, blends and lists the particles. Cells out of view still
// age; visibility only decides the listing. The draw list holds raw pointers to particles the
// cells own, so an entry is good only until its particle is erased or its cell cleared.
void CWeather::UpdateCells(float m, float s, float hour, const SWeatherFrame& frame)
{
    const CVector3f& c = frame.camera;
    const float dd = m_settings.drawDistance;
    for (int i = Refills(timeRate); i > 0; --i)
    {
        m_cellCursor = (m_cellCursor + 1) % kCellCount;
        FillCell(int(m_cellCursor), false);
    }
    const CVector3f drift(baseWindDirection.x * m, 0.0f, baseWindDirection.y * m);
    for (int index = 0; index < kCellCount; ++index)
    {
        SWeatherCell& cell = m_cells[index];
        cell.origin += drift;
        cell.boundsMin += drift;
        cell.boundsMax += drift;
        const bool movedX = WrapAxis(cell.origin.x, c.x, dd);
        const bool movedZ = WrapAxis(cell.origin.z, c.z, dd);
        if (movedX || movedZ)
        {
            // A wrapped cell lands on the opposite side of the camera. Without the clearing,
            // FindKey would hand back particles whose positions still belong to the old place.
            ClearCell(index);
            FillCell(index, false);
        }
        if (cell.particles.empty())
            continue;
        cell.distance = CVector3f::Distance(c, cell.origin);
        for (auto& owned : cell.particles)
        {
            SWeatherBillboard& p = *owned;
            p.position.x += drift.x;
            p.position.z += drift.z;
            p.progress = std::min(p.progress + 0.2f * s, 1.0f);
            p.size = CloudLayerLerp(p.startSize, p.targetSize, p.progress);
            p.alpha = CloudLayerLerp(p.startAlpha, p.targetAlpha, p.progress);
            p.position.y = p.baseHeight + p.size * 0.5f;
            p.timer += s;
            if (p.timer >= 30.0f)
            {
                p.timer -= 30.0f;
                if (p.size >= 1000.0f && p.size <= 1200.0f)
                    SpawnGodRay(p.position, p.size, hour, frame.sunDirection);
            }
            // Large particles well shaded from above may flash. Dividing the draw by s makes the
            // chance grow with the time step: at s = 0.02 the draw must be below 0.0002. The test
            // of s comes first to keep zero out of the division.
            if (p.size > 1600.0f && p.bottomShade < 0.3f && s > 0.0f && NextRandom() / s < 0.01f)
                StartLightning(p.position);
        }
        // Both conditions are needed, as a particle just fading in is faint too but has a target
        // of 1. The erasure must precede the listing below, which stores raw pointers.
        std::erase_if(cell.particles,
                      [](const auto& p) { return p->alpha <= 0.05f && p->targetAlpha <= 0.0f; });
        if (!IsBoxVisible(frame, cell.boundsMin, cell.boundsMax))
            continue;
        for (auto& owned : cell.particles)
        {
            if (m_drawCount >= kMaxCloudDraws)
                break;
            SWeatherBillboard& p = *owned;
            p.distance = CVector3f::Distance(c, p.position);
            if (p.distance < p.size)
                m_inCloud = std::min(m_inCloud + (p.size - p.distance) / p.size, 1.0f);
            m_drawList[m_drawCount++] = &p;
        }
    }
}

void CWeather::InitGodRays()
{
    const float range = 4.0f * m_settings.drawDistance;
    for (SWeatherBillboard& ray : m_godRays)
    {
        ray = SWeatherBillboard{};
        // Separate statements fix the order of the draws, which C++ leaves open for function
        // arguments.
        const float x = 2.0f * NextRandom() - 1.0f;
        const float y = 2.0f * NextRandom() - 1.0f;
        const float z = 2.0f * NextRandom() - 1.0f;
        ray.position = CVector3f(x, y, z) * range;
        ray.kind = 2;
    }
}

// God-ray fields: width in size, length in alpha, opacity in start size,
// target in start alpha, scrolls in the target pair, tints in base height
// and top shade, centre height in bottom shade.
void CWeather::SpawnGodRay(const CVector3f& p, float width, float hour, const CVector3f& sun)
{
    if (hour < 6.0f || hour > 18.0f)
        return;
    for (SWeatherBillboard& ray : m_godRays)
    {
        if (ray.startSize > 0.0f || ray.startAlpha > 0.0f)
            continue;
        ray.position = p;
        ray.startSize = 0.0f;
        ray.startAlpha = 1.0f;
        ray.size = 0.7f * width + 0.3f * width * NextRandom();
        // The lower the sun, the longer the slanting ray, and the floor of 0.35 limits the
        // stretch. At p.y = 1000 and sun.y = -0.5 a draw of 0.5 gives 750 / 0.5 = 1500.
        ray.alpha = (0.6f * p.y + 0.3f * p.y * NextRandom()) / std::max(-sun.y, 0.35f);
        ray.targetSize = NextRandom();
        ray.targetAlpha = NextRandom();
        ray.baseHeight = NextRandom() + 0.3f;
        ray.topShade = NextRandom() + 0.3f;
        NextRaw();
        ray.tile = uint8_t((m_random >> 16) & 3);
        ray.bottomShade = ray.alpha * sun.y * 0.5f + p.y;
        return;
    }
}

// Outside the height and hour limits rays are neither aged nor listed, so they later resume where
// they stopped. Otherwise a ray gains 0.1 of opacity per unit of s until it passes 0.9, then loses
// it at the same rate; at zero SpawnGodRay may take the slot again.
void CWeather::UpdateGodRays(float m, float s, float hour, const SWeatherFrame& frame)
{
    if (frame.camera.y < 200.0f || hour < 6.0f || hour >= 18.0f)
        return;
    const float capacity = float(m_drawList.size());
    for (SWeatherBillboard& ray : m_godRays)
    {
        float& opacity = ray.startSize;
        float& target = ray.startAlpha;
        if (opacity <= 0.0f && target <= 0.0f)
            continue;
        ray.alpha = ray.position.y / std::max(-frame.sunDirection.y, 0.35f);
        ray.position.x += baseWindDirection.x * m;
        ray.position.z += baseWindDirection.y * m;
        opacity += target <= opacity ? -0.1f * s : 0.1f * s;
        ray.targetSize += 0.02f * s;
        ray.targetAlpha -= 0.02f * s;
        if (target == 1.0f && opacity > 0.9f)
            target = 0.0f;
        ray.distance = CVector3f::Distance(frame.camera, ray.position);
        if (float(m_drawCount) < capacity)
            m_drawList[m_drawCount++] = &ray;
    }
}

void CWeather::InitMist()
{
    static constexpr uint8_t kMistTiles[4] = {8, 9, 10, 11};
    const float range = 4.0f * m_settings.drawDistance;
    for (SWeatherBillboard& bank : m_mist)
    {
        bank = SWeatherBillboard{};
        bank.tile = kMistTiles[NextRaw() & 3];
        bank.position.z = (2.0f * NextRandom() - 1.0f) * range;
        bank.position.x = (2.0f * NextRandom() - 1.0f) * range;
        bank.position.y = m_settings.mistAltitude;
        const float r4 = NextRandom();
        bank.size = 300.0f + 300.0f * r4 * (0.3f + 0.6f * NextRandom());
        bank.topShade = bank.bottomShade = 1.0f;
        bank.kind = 1;
        UpdateMistTarget(bank);
    }
}

// Sets the opacity a bank should drift towards at its present place, so position and size must be
// set first. The ground, taken as at least 200, has to stay a quarter size below the centre: a
// bank at 600 with size 400 allows ground up to 500. A density of -0.5 gives 0.75, and full
// opacity starts at -1/3.
void CWeather::UpdateMistTarget(SWeatherBillboard& bank)
{
    const float ground = std::max(GetCoarseTerrainHeight(bank.position), 200.0f);
    bank.targetAlpha = ground <= bank.position.y - bank.size * 0.25f
                           ? CloudLayerSaturate((CloudDensity(bank.position) + 1.0f) * 1.5f)
                           : 0.0f;
}

namespace
{
// The bank's clip test against one camera.
bool MistBankInView(const SWeatherBillboard& bank, const NGraphicsEngine::CCamera& camera)
{
    const CVector4f clip = CVector4f::Transform(CVector4f(bank.position.x, bank.position.y, bank.position.z, 1.0f),
                                                camera.viewProjection);
    const float limit = 1.0f + bank.size;
    if (clip.z <= -2.0f * bank.size || clip.w == 0.0f)
        return false;
    const float x = clip.x / clip.w;
    const float y = clip.y / clip.w;
    return x > -limit && x < limit && y > -limit && y < limit;
}
} // namespace

void CWeather::UpdateMist(float m, float s, const SWeatherFrame& frame)
{
    if (m_mist.empty())
        return;
    const CVector3f& c = frame.camera;
    for (int i = Refills(timeRate); i > 0; --i)
    {
        m_mistCursor = (m_mistCursor + 1) % uint32_t(m_mist.size());
        UpdateMistTarget(m_mist[m_mistCursor]);
    }
    // BuildCloudVertices fades mist out towards this same half draw distance, so a bank is already
    // invisible when it wraps.
    const float half = m_settings.drawDistance * 0.5f;
    for (SWeatherBillboard& bank : m_mist)
    {
        bank.position.x += baseWindDirection.x * m;
        bank.position.z += baseWindDirection.y * m;
        const bool movedX = WrapAxis(bank.position.x, c.x, half);
        const bool movedZ = WrapAxis(bank.position.z, c.z, half);
        if (movedX || movedZ)
        {
            bank.alpha = 0.0f;
            UpdateMistTarget(bank);
        }
        bank.alpha += (bank.targetAlpha - bank.alpha) * 0.2f * std::min(s, 1.0f);
        if (bank.alpha <= 0.01f)
            continue;
        // A bank is dropped only if neither the main view nor the reflection sees it; without a
        // main view none is culled.
        if (frame.view && !MistBankInView(bank, *frame.view) &&
            !(frame.reflection && MistBankInView(bank, *frame.reflection)))
            continue;
        bank.distance = CVector3f::Distance(c, bank.position);
        const float radius = bank.size * 0.5f;
        if (bank.distance < radius)
            m_inCloud = std::min(m_inCloud + (radius - bank.distance) / radius * 0.5f * bank.alpha, 1.0f);
        if (m_drawCount < m_drawList.size())
            m_drawList[m_drawCount++] = &bank;
    }
}

void CWeather::InitNearParticles()
{
    for (SWeatherNearParticle& particle : m_near)
    {
        particle.size = 10.0f + 20.0f * NextRandom();
        const float x = 2.0f * NextRandom() - 1.0f;
        const float y = 2.0f * NextRandom() - 1.0f;
        const float z = 2.0f * NextRandom() - 1.0f;
        particle.position = CVector3f(x, y, z) * 1000.0f;
        particle.rotation = (2.0f * NextRandom() - 1.0f) * kCloudLayerPi;
        particle.spin = (2.0f * NextRandom() - 1.0f) * 0.1f;
        particle.tile = uint8_t(8 + NextRaw() % 7);
    }
}

// Reads the camera from m_frame, which UpdateNearParticles refreshes before its loop.
void CWeather::RespawnNearParticle(SWeatherNearParticle& particle)
{
    const float x = 2.0f * NextRandom() - 1.0f;
    const float y = 2.0f * NextRandom() - 1.0f;
    const float z = 2.0f * NextRandom() - 1.0f;
    particle.position = m_frame.camera + CVector3f(x, y, z) * kNearHalfSize;
}

// Keeps a particle in the box around the camera and reports whether it changed place, so that the
// caller can check the new spot. One period per axis covers ordinary motion; after a longer camera
// jump the particle is still outside and is placed anew at random.
bool CWeather::WrapNearParticle(SWeatherNearParticle& particle)
{
    const CVector3f& c = m_frame.camera;
    const float b = kNearHalfSize;
    float* axes[3] = {&particle.position.x, &particle.position.y, &particle.position.z};
    const float centres[3] = {c.x, c.y, c.z};
    bool moved = false;
    bool outside = false;
    for (int i = 0; i < 3; ++i)
    {
        moved |= WrapAxis(*axes[i], centres[i], b);
        outside |= *axes[i] < centres[i] - b || *axes[i] > centres[i] + b;
    }
    if (outside)
        RespawnNearParticle(particle);
    return moved || outside;
}

uint32_t CWeather::UpdateNearParticles(float m, float spin, const SWeatherFrame& frame)
{
    // The depth in cloud has to be summed up by now, so UpdateCells and UpdateMist go first.
    if (m_inCloud <= 0.0f)
        return 0;
    m_frame.camera = frame.camera;
    uint32_t count = 0;
    for (SWeatherNearParticle& particle : m_near)
    {
        particle.position.x += baseWindDirection.x * m;
        particle.position.z += baseWindDirection.y * m;
        const bool wrapped = WrapNearParticle(particle);
        // Only a particle that has just changed place is held against the terrain, which spares
        // the others the height lookup.
        if (wrapped && particle.position.y < GetTerrainHeight(particle.position) + particle.size)
            continue;
        if (!IsSphereVisible(frame, particle.position, particle.size))
            continue;
        particle.rotation += particle.spin * spin;
        particle.distance = CVector3f::Distance(frame.camera, particle.position);
        if (particle.distance < kNearHalfSize && count < m_nearList.size())
            m_nearList[count++] = &particle;
    }
    return count;
}
