/*
 * Simulates a fixed pool of mist puffs around the camera and turns the near ones into
 * camera-facing quads. Update moves the puffs, wraps those that drift out of range, refreshes
 * their ground data in turns and collects the visible near ones in the draw list; WriteVertices
 * sorts that list, fades and writes the quads, uploads them and queues the instance. Random
 * numbers come from a seed the caller owns, so the order of the draws decides where puffs land.
 * The render objects are built in the constructor and given up in the destructor.
 */
#include "System/GroundHaze.h"

#include "Graphics/Camera.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "System/Landscape/TerrainMap.h"
#include "System/WeatherBlocks.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace NGroundHazeDetail
{
using NGraphicsEngine::NextSkyFraction;

constexpr float kHazePi = 3.14159265358979f;

struct SHazeCorner
{
    float fx, fy;
    int16_t u, v;
};

// Cells 8 to 14 of the weather atlas: irregular puffs.
constexpr SHazeCorner kHazeCells[7][4] = {
    {{-0.89f, 0.82f, -15932, 737}, {0.97f, 0.66f, -8314, 1392}, {0.87f, -0.61f, -8724, 6594}, {-0.91f, -0.78f, -16014, 7290}},
    {{-0.56f, 0.5f, -6389, 2047}, {1.23f, 0.81f, 942, 778}, {0.62f, -0.74f, -1556, 7126}, {-1.12f, -0.72f, -8683, 7044}},
    {{-0.07f, 0.85f, 3809, 614}, {1.03f, 0.22f, 8314, 3194}, {0.34f, -0.82f, 5488, 7454}, {-1.17f, -0.18f, -696, 4833}},
    {{-1.09f, 0.91f, 7823, 368}, {0.86f, 0.92f, 15810, 327}, {1.0f, -0.67f, 16383, 6840}, {-0.58f, -0.8f, 9912, 7372}},
    {{-0.89f, 0.82f, -15932, 8929}, {0.97f, 0.66f, -8314, 9584}, {0.87f, -0.61f, -8724, 14786}, {-0.91f, -0.78f, -16014, 15482}},
    {{-0.56f, 0.5f, -6389, 10239}, {1.23f, 0.81f, 942, 8969}, {0.62f, -0.74f, -1556, 15318}, {-1.12f, -0.72f, -8683, 15236}},
    {{-0.07f, 0.85f, 3809, 8806}, {1.03f, 0.22f, 8314, 11386}, {0.34f, -0.82f, 5488, 15646}, {-1.17f, -0.18f, -696, 13024}},
};

float TerrainHazeHeight(float x, float z, void*) { return GetTerrainHeight(CVector3f(x, 0.0f, z)); }

// Ground without a material counts as free of haze.
bool TerrainHazeAllowed(float x, float z, void*)
{
    const STerrainMaterial* material = GetTerrainMaterial(CVector3f(x, 0.0f, z));
    return material && (material->flags & STerrainMaterial::E_FLAG_GROUND_HAZE);
}
} // namespace NGroundHazeDetail

using namespace NGroundHazeDetail;

CGroundHaze::CGroundHaze(uint32_t& seed)
{
    m_ground.height = &TerrainHazeHeight;
    m_ground.hazeAllowed = &TerrainHazeAllowed;
    m_puffs.reset(new (std::nothrow) SHazePuff[kPuffCount]);
    m_drawList.reset(new (std::nothrow) SHazePuff*[kPuffCount]);
    m_vertices.reset(new (std::nothrow) NGraphicsEngine::SCloudVertex[kMaxVertices]);
    if (!m_puffs || !m_drawList || !m_vertices)
        throw std::bad_alloc();
    for (uint32_t i = 0; i < kPuffCount; ++i)
    {
        SHazePuff& puff = m_puffs[i];
        // Timers of 0 to 19 spread the terrain lookups, so that puffs which stay in range ask for
        // their ground in turns, about 20 of the 400 per update.
        puff.respawnTimer = int32_t(LcgDraw(seed) % 20);
        puff.size = 2.0f + 2.0f * NextSkyFraction(seed);
        puff.position.z = 2000.0f * NextSkyFraction(seed) - 1000.0f;
        puff.position.y = 2000.0f * NextSkyFraction(seed) - 1000.0f;
        puff.position.x = 2000.0f * NextSkyFraction(seed) - 1000.0f;
        puff.angle = 2.0f * kHazePi * NextSkyFraction(seed) - kHazePi;
        puff.angularSpeed = 6.0f * NextSkyFraction(seed) - 3.0f;
        // Gives 8 to 14, which WriteVertices maps back to rows 0 to 6 of kHazeCells.
        puff.cell = uint8_t(LcgDraw(seed) % 7 + 8);
    }
    m_type = NGraphicsEngine::AdoptWeatherKind(
        std::make_unique<NGraphicsEngine::CRenderBlockSoftClouds::CRenderBlockTypeSoftClouds>(), m_ownType);
    if (auto* textures = NGraphicsEngine::CTextureManager::GetInstance())
        m_texture = textures->GetTexture(kTextureName);
    if (auto* engine = NGraphicsEngine::IRenderEngine::GetInstance())
    {
        m_pass = engine->CreateRenderPass(kPassId, true);
        m_pass->SetEnabled(true);
    }
    m_block = std::make_unique<NGraphicsEngine::CRenderBlockSoftClouds>();
    m_block->GetMaterial().SetTexture(0, m_texture);
    // The indices first: replacing the buffers empties the vertex slot.
    const std::vector<uint16_t> indices = NGraphicsEngine::MakeQuadIndices(kMaxVertices / 4);
    m_block->ReplaceBuffers(nullptr, 0, 0, indices.data(), uint32_t(indices.size()));
    m_block->Reserve(kMaxVertices);
    m_block->primitiveCount = 0;
    m_block->SetSortKey(3);
    m_matrix = std::make_shared<NGraphicsEngine::SRenderInstanceData>();
    m_instance = NGraphicsEngine::CRenderBlockInstance::Create();
    if (m_instance)
    {
        // Block and matrix go in as raw pointers while this object keeps owning both, so they must
        // outlive the instance.
        m_instance->SetRenderBlock(m_block.get());
        m_instance->SetRenderData(m_matrix.get());
    }
}

// The instance refers to the block and the matrix, so its release is queued first, and ownership
// of those two then passes to the engine rather than ending here. With no engine they are freed
// with the members.
CGroundHaze::~CGroundHaze()
{
    if (m_pass)
        m_pass->SetEnabled(false);
    if (m_instance)
        NGraphicsEngine::QueueInstanceRelease(m_instance);
    if (auto* engine = NGraphicsEngine::IRenderEngine::GetInstance())
    {
        engine->QueueRenderBlockRelease(m_block.release());
        std::shared_ptr<void> held = std::move(m_matrix);
        engine->QueueSharedRelease(held);
    }
    NGraphicsEngine::ReleaseWeatherKind(m_type, m_ownType);
}

// Switches the pass alone: Update goes on moving puffs and writing vertices while it is off.
void CGroundHaze::SetEnabled(bool on)
{
    if (m_pass)
        m_pass->SetEnabled(on);
}

// Without a callback the height is 0, which Update raises to the water level, and HazeAt answers
// no.
float CGroundHaze::HeightAt(float x, float z) const
{
    return m_ground.height ? m_ground.height(x, z, m_ground.context) : 0.0f;
}

bool CGroundHaze::HazeAt(float x, float z) const
{
    return m_ground.hazeAllowed && m_ground.hazeAllowed(x, z, m_ground.context);
}

void CGroundHaze::Respawn(SHazePuff& puff, uint32_t& seed, const CVector3f& centre) const
{
    // Drawn into named locals because C++ doesn't fix the order in which constructor arguments are
    // evaluated; this way the first draw goes to z and the last to x.
    const float r1 = NextSkyFraction(seed), r2 = NextSkyFraction(seed), r3 = NextSkyFraction(seed);
    puff.position = CVector3f(centre.x + 200.0f * r3 - 100.0f, centre.y + 200.0f * r2 - 100.0f,
                              centre.z + 200.0f * r1 - 100.0f);
}

void CGroundHaze::Update(uint32_t& seed, const SHazeView& view)
{
    const CVector3f& C = view.position;
    m_drawCount = 0;
    m_verticesWritten = 0;
    if (C.y < kWaterLevel)
        return;
    const float s = speedScale * view.dt;
    for (uint32_t i = 0; i < kPuffCount; ++i)
    {
        SHazePuff& puff = m_puffs[i];
        // The puff's range on either side of the camera, 16 to 32 units for sizes 2 to 4.
        // WriteVertices fades to zero at 8 x size, the same distance, so a wrap happens out of
        // sight.
        const float B = 8.0f * puff.size;
        puff.position = puff.position + puff.velocity * (5.0f * s);
        bool moved = false;
        // Shifts by one whole range: with size 3, B is 24, and a puff 30 behind lands 18 ahead. If
        // that isn't enough, after a camera jump for example, Respawn throws it within 100 units
        // of the camera on each axis, and later updates wrap it further if needed.
        auto wrap = [&](float& v, float centre) {
            if (v < centre - B)
                v += 2.0f * B;
            else if (v > centre + B)
                v -= 2.0f * B;
            else
                return;
            moved = true;
            if (v < centre - B || v > centre + B)
                Respawn(puff, seed, C);
        };
        wrap(puff.position.x, C.x);
        wrap(puff.position.z, C.z);
        --puff.respawnTimer;
        // A moved puff needs new ground data at once, as its height and haze belong to another
        // place; the rest wait for the timer, 20 updates apart.
        if (puff.respawnTimer <= 0 || moved)
        {
            const float x = puff.position.x, z = puff.position.z;
            const float h1 = std::max(HeightAt(x, z), kWaterLevel);
            const float h2 = std::max(HeightAt(x + 0.5f, z + 0.5f), kWaterLevel);
            // The height gained over half a unit in x and z tilts the velocity along the slope;
            // normalizing keeps the speed at 0.3 x size however steep it is.
            puff.velocity = CVector3f(0.5f, h2 - h1, 0.5f).Normalized() * (0.3f * puff.size);
            if (puff.respawnTimer < 1)
                puff.respawnTimer = 20;
            puff.targetHeight = h1 + 0.1f * puff.size;
            puff.targetAlpha = HazeAt(x + 0.25f, z + 0.25f) ? 64.0f : 0.0f;
            if (moved)
            {
                // Set directly, since easing from the old place's values would show as a puff
                // sliding or fading in.
                puff.position.y = puff.targetHeight;
                puff.alpha = puff.targetAlpha;
            }
        }
        // Closes the share s of the remaining gap, so s has to stay well under 1 for a smooth
        // approach.
        puff.position.y += s * (puff.targetHeight - puff.position.y);
        puff.alpha += s * (puff.targetAlpha - puff.alpha);
        // Puffs out of view keep drifting and easing; they miss just the spin, the distance and
        // the draw list.
        if (view.view && !view.view->IsSphereVisible(puff.position, puff.size))
            continue;
        puff.angle += puff.angularSpeed * s;
        puff.distance = (C - puff.position).Length();
        if (puff.distance < puff.size + B)
            m_drawList[m_drawCount++] = &puff;
    }
    if (m_drawCount)
        WriteVertices(view);
}

void CGroundHaze::WriteVertices(const SHazeView& view)
{
    std::sort(m_drawList.get(), m_drawList.get() + m_drawCount,
              [](const SHazePuff* a, const SHazePuff* b) { return a->distance < b->distance; });
    int32_t written = 0;
    for (uint32_t k = 0; k < m_drawCount && written + 4 <= kMaxVertices; ++k)
    {
        const SHazePuff& puff = *m_drawList[k];
        float a = 0.8f * puff.alpha;
        const float size = puff.size;
        // Fades out close to the camera: with size 2, full at 3 units, half at 2, gone at 1.
        if (puff.distance < 1.5f * size)
            a *= std::max(1.0f - (1.5f * size - puff.distance) / size, 0.0f);
        // With size 2, full up to 12 units, half at 14, gone at 16. Farther out a turns negative
        // and the test below drops the puff.
        if (puff.distance > 6.0f * size)
            a *= 1.0f - (puff.distance - 6.0f * size) / (2.0f * size);
        if (a < 5.0f)
            continue;
        const float c = std::cos(puff.angle), sn = std::sin(puff.angle);
        CVector3f R = (view.right * c + view.up * sn) * size;
        CVector3f U = (view.up * c - view.right * sn) * size;
        // Flattening after the rotation keeps the mist low and wide however the sprite is turned.
        R.y *= 0.4f;
        U.y *= 0.4f;
        // Over haze ground alpha settles at 64, so a reaches 51.2 and w about 0.2.
        const float w = std::min(a / 255.0f, 1.0f);
        const SHazeCorner* corners = kHazeCells[(puff.cell - 8) % 7];
        for (int i = 0; i < 4; ++i)
        {
            const CVector3f p = puff.position + R * corners[i].fx + U * corners[i].fy;
            m_vertices[written + i] = NGraphicsEngine::SCloudVertex{{p.x, p.y, p.z, w}, {corners[i].u, corners[i].v}};
        }
        written += 4;
    }
    m_verticesWritten = written;
    m_block->Upload(m_vertices.get(), uint32_t(written));
    // An update whose quads all faded out adds nothing to the pass.
    if (m_pass && m_instance && written)
        m_pass->AddInstanceToPass(m_instance);
}
