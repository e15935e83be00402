#pragma once
// The four kinds that draw the sky's clouds and weather: the cloud layer's
// billboards, the high cirrus sprites (simulated here, since the block owns
// them), the soft camera-facing sprites of the ground haze, and the rain and
// snow particles.
#include "Base/Lcg.h"
#include "Base/Vector.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NGraphicsEngine
{
struct STextureResource;
class CCamera;
class ITextureBase;
struct SShaderResource;
struct SVertexDeclarationResource;

// Position, a packed float, and an atlas coordinate as signed normalised shorts.
struct SCloudVertex
{
    float position[4];
    int16_t uv[2];
};
static_assert(sizeof(SCloudVertex) == 20, "cloud vertices are 20 bytes");

// What the four kinds' types share: the shaders by the kind's name and the
// declaration of its vertex layout.
class CCloudBlockType : public CRenderBlockType
{
public:
    // layout 0: the 20-byte cloud vertex; 1: the 44-byte weather vertex.
    CCloudBlockType(const char* name, int layout);
    ~CCloudBlockType() override;
    bool IsOpaque() const override { return false; }

    SShaderResource* vertexShader = nullptr;
    SShaderResource* pixelShader = nullptr;
    SVertexDeclarationResource* declaration = nullptr;
    uint32_t stride = 0;

protected:
    // Shaders, declaration and the states all four set alike.
    bool BindCommon(SPassContext& context) const;
};

// Sampler addressing, gamma by the texture, and a bound stream for the draws.
void BindCloudStream(SPassContext& context, SVertexBufferResource* buffer, const CCloudBlockType* type);

class CRenderBlockClouds : public CRenderBlock
{
public:
    class CRenderBlockTypeClouds : public CCloudBlockType
    {
    public:
        CRenderBlockTypeClouds();
        ~CRenderBlockTypeClouds() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;
    };

    CRenderBlockClouds();
    IRenderBlockType* GetType() const override;
    uint32_t GetVertexCount() const override { return uint32_t(vertexCount); }
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // Room for `quads` billboards of 8 vertices and their 12 indices each,
    // on the device when there is one; false when the memory is not there.
    bool Allocate(uint32_t quads);
    // The staged vertices into the vertex buffer; the counts follow them.
    void Upload(const void* staged, uint32_t count);
    // Slot i: a's colour without alpha into the first table, b into the second.
    void SetColourSlot(int slot, const float a[4], const float b[4]);

    int32_t first = 1;
    int32_t second = 0;
    float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t vertexCount = 0;
    int32_t primitiveCount = 0;
    float cloudColourA[3][4] = {};
    float cloudColourB[3][4] = {};
    float cloudVectors[2][4] = {};
    float cloudScalar = 0.0f;
    // The vertices as last uploaded, kept for the probes and the tests.
    std::vector<SCloudVertex> vertices;
    uint32_t capacity = 0;
};

class CRenderBlockCirrusClouds : public CRenderBlock
{
public:
    class CRenderBlockTypeCirrusClouds : public CCloudBlockType
    {
    public:
        CRenderBlockTypeCirrusClouds();
        ~CRenderBlockTypeCirrusClouds() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;
    };

    class CCirrusCloud
    {
    public:
        virtual ~CCirrusCloud() = default;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        float size = 0.0f, sizeStart = 0.0f, sizeTarget = 0.0f;
        float heightGap = 0.0f;
        float alpha = 0.0f, alphaStart = 0.0f, alphaTarget = 0.0f;
        float speed = 0.0f;
        float progress = 0.0f;
        int32_t id = 0;
        uint8_t quadrant = 0;
        bool active = false;
    };

    static constexpr uint16_t kCloudCount = 64;
    static constexpr const char* kTextureName = "Weather\\cirrus_clouds_dif.dds";

    CRenderBlockCirrusClouds() = default;
    IRenderBlockType* GetType() const override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // The clouds, the draw list, the texture and the buffers, then the
    // clouds on an 8 x 8 grid; false when the memory is not there.
    bool Init(float extent, float lowest, float highest, uint32_t& seed);
    void PlaceOnGrid(uint32_t& seed, int n, float extent, float lowest, float highest);
    // One frame: drift, refresh, wrap around the camera, fade and the
    // sprites of the visible clouds, nearest in height first. `step` is the
    // frame time, `acceleration` the weather's time rate; a null camera sees
    // everything.
    void Update(const CVector2f& wind, uint32_t& seed, const CVector3f& camera, const CCamera* view,
                const CCamera* secondView, float step, float acceleration);
    void Respawn(CCirrusCloud& cloud, uint32_t& seed, bool respawn);

    // Asks the next update to respawn every cloud (set at start).
    static void RequestReset();
    static bool IsResetRequested();

    int32_t zero = 0;
    std::unique_ptr<CCirrusCloud[]> clouds;
    std::unique_ptr<CCirrusCloud*[]> drawList;
    uint16_t cloudCount = 0;
    uint16_t visibleCount = 0;
    uint16_t refreshIndex = 0;
    float halfExtent = 0.0f;
    float lowestHeight = 0.0f;
    float highestHeight = 0.0f;
    std::shared_ptr<ITextureBase> texture;
    float cirrusColours[2][4] = {};
    // The sprites as last written, for the probes and the tests.
    std::vector<SCloudVertex> vertices;
    // Clouds refreshed by the last update.
    uint32_t lastRefreshes = 0;
};

class CRenderBlockSoftClouds : public CRenderBlock
{
public:
    class CRenderBlockTypeSoftClouds : public CCloudBlockType
    {
    public:
        CRenderBlockTypeSoftClouds();
        ~CRenderBlockTypeSoftClouds() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;
    };

    ~CRenderBlockSoftClouds() override;
    IRenderBlockType* GetType() const override;
    uint32_t GetVertexCount() const override { return uint32_t(verticesWritten); }
    // Binds the atlas, and on stage 1 a copy of the scene's depth taken now,
    // so the puffs fade out where they meet the ground (pixel c0: the
    // projection's depth terms a, b of depth = a + b / clip w, the fade
    // distance and whether the copy is there); without a copy stage 1 keeps
    // material slot 1.
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
    // Metres over which a puff fades in front of the scene behind it.
    static constexpr float kSoftEdge = 1.5f;

    // A new dynamic buffer when n is above the capacity (true); else false.
    bool Reserve(int32_t n);
    void Upload(const SCloudVertex* staged, uint32_t count);

    int32_t first = 1;
    int32_t capacity = 0;
    float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t verticesWritten = 0;
    int32_t primitiveCount = 0;

private:
    // False when the bound depth cannot be copied (no device, no depth).
    bool CopySceneDepth(SPassContext& context);

    STextureResource* m_sceneDepth = nullptr;
};

class CRenderBlockWeather : public CRenderBlock
{
public:
    class CRenderBlockTypeWeather : public CCloudBlockType
    {
    public:
        CRenderBlockTypeWeather();
        ~CRenderBlockTypeWeather() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;

    private:
        float m_previousCamera[3] = {};
        bool m_drawn = false;
    };

    static constexpr uint32_t kStride = 44;

    IRenderBlockType* GetType() const override;
    void Setup(SPassContext&) override {}
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // A new dynamic buffer when n is above the capacity (true); else false.
    bool Reserve(int32_t n);
    // A managed 16-bit index buffer of n indices in place of the old one.
    void CreateIndexBuffer(int32_t n, const uint16_t* indices);
    void Upload(const void* staged, uint32_t count);

    int32_t first = 1;
    int32_t capacity = 0;
    float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t primitiveCount = 0;
};

// The registered types, null before their owners made them.
CRenderBlockClouds::CRenderBlockTypeClouds* GetCloudsRenderBlockType();
CRenderBlockCirrusClouds::CRenderBlockTypeCirrusClouds* GetCirrusCloudsRenderBlockType();
CRenderBlockSoftClouds::CRenderBlockTypeSoftClouds* GetSoftCloudsRenderBlockType();
CRenderBlockWeather::CRenderBlockTypeWeather* GetWeatherRenderBlockType();

// The weather's generator on a state of its own: the next draw as 0..1.
inline float NextSkyFraction(uint32_t& state) { return float(LcgDraw(state)) / 32767.0f; }

// Registers a kind with the render engine when there is one and a factory,
// else keeps it in `own`; the type the blocks use, null when refused.
IRenderBlockType* AdoptWeatherKind(std::unique_ptr<IRenderBlockType> type, std::unique_ptr<IRenderBlockType>& own);
void ReleaseWeatherKind(IRenderBlockType* type, const std::unique_ptr<IRenderBlockType>& own);

// Quads (0, 1, 2, 0, 2, 3) + 4k for `quads` quads.
std::vector<uint16_t> MakeQuadIndices(uint32_t quads);
} // namespace NGraphicsEngine
