/*
 * Holds the puff pool, its vertex array and the render objects that draw it. The owner calls
 * Update with a random seed and the camera; that call refills the draw list and the vertices, and
 * the getters show its result until the next one. The ground is reached through two callbacks, so
 * SetGround can replace the terrain without touching the simulation.
 */
#pragma once
// Soft sprites of mist that drift over the ground around the camera, follow
// the slope and show only over ground whose material allows haze.
#include "Base/Vector.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
class CCamera;
class CRenderPass;
class CRenderBlockInstance;
class CRenderBlockSoftClouds;
class IRenderBlockType;
class ITextureBase;
struct SRenderInstanceData;
struct SCloudVertex;
} // namespace NGraphicsEngine

struct SHazePuff
{
    CVector3f position;
    CVector3f velocity;
    // Sets the quad's reach and also the wrap range (8 x size), the speed and the fade distances.
    float size = 0.0f;
    float angle = 0.0f;
    float angularSpeed = 0.0f;
    // On a scale of 0 to 255, easing toward targetAlpha.
    float alpha = 0.0f;
    float targetAlpha = 0.0f;
    // To the camera; refreshed just for puffs that pass the visibility test, so it can be old for
    // others.
    float distance = 0.0f;
    float targetHeight = 0.0f;
    uint8_t cell = 8;
    // Updates left until the ground under the puff is looked up again, not until a respawn.
    int32_t respawnTimer = 0;
};

// What an update sees of the camera.
struct SHazeView
{
    CVector3f position;
    CVector3f right{1.0f, 0.0f, 0.0f};
    CVector3f up{0.0f, 1.0f, 0.0f};
    CVector3f forward{0.0f, 0.0f, 1.0f};
    // Null sees everything.
    const NGraphicsEngine::CCamera* view = nullptr;
    float dt = 0.0f;
};

class CGroundHaze
{
public:
    static constexpr uint32_t kPuffCount = 400;
    // Four for each of the 400 puffs, so a full pool fits.
    static constexpr int32_t kMaxVertices = 1600;
    static constexpr int32_t kPassId = 68;
    static constexpr float kWaterLevel = 200.0f;
    static constexpr const char* kTextureName = "Weather\\Weather_dif.dds";

    // The ground under a point: its height, and whether its material allows haze.
    struct SGround
    {
        float (*height)(float x, float z, void* context) = nullptr;
        bool (*hazeAllowed)(float x, float z, void* context) = nullptr;
        // Passed as the last argument to both callbacks.
        void* context = nullptr;
    };

    explicit CGroundHaze(uint32_t& seed);
    virtual ~CGroundHaze();
    CGroundHaze(const CGroundHaze&) = delete;
    CGroundHaze& operator=(const CGroundHaze&) = delete;

    // The landscape's terrain unless set.
    void SetGround(const SGround& ground) { m_ground = ground; }
    void Update(uint32_t& seed, const SHazeView& view);
    void SetEnabled(bool on);

    // Multiplies dt, so it scales drift, spin and easing alike; 0 freezes them.
    float speedScale = 1.0f;

    SHazePuff* GetPuffs() const { return m_puffs.get(); }
    uint32_t GetDrawCount() const { return m_drawCount; }
    int32_t GetVerticesWritten() const { return m_verticesWritten; }
    // Current up to GetVerticesWritten; entries past that are left from earlier updates.
    const NGraphicsEngine::SCloudVertex* GetVertices() const { return m_vertices.get(); }
    NGraphicsEngine::CRenderBlockSoftClouds* GetBlock() const { return m_block.get(); }
    NGraphicsEngine::CRenderPass* GetPass() const { return m_pass; }

private:
    float HeightAt(float x, float z) const;
    bool HazeAt(float x, float z) const;
    void Respawn(SHazePuff& puff, uint32_t& seed, const CVector3f& centre) const;
    void WriteVertices(const SHazeView& view);

    std::unique_ptr<SHazePuff[]> m_puffs;
    // Points into m_puffs without owning; the first m_drawCount entries count.
    std::unique_ptr<SHazePuff*[]> m_drawList;
    std::unique_ptr<NGraphicsEngine::SCloudVertex[]> m_vertices;
    uint32_t m_drawCount = 0;
    int32_t m_verticesWritten = 0;
    std::shared_ptr<NGraphicsEngine::ITextureBase> m_texture;
    NGraphicsEngine::CRenderPass* m_pass = nullptr;
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_matrix;
    // Points at m_block and m_matrix, so the destructor queues its release before theirs.
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
    std::unique_ptr<NGraphicsEngine::CRenderBlockSoftClouds> m_block;
    NGraphicsEngine::IRenderBlockType* m_type = nullptr;
    std::unique_ptr<NGraphicsEngine::IRenderBlockType> m_ownType;
    SGround m_ground;
};
