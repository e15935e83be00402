#pragma once
// The water's render blocks and the reflection pass: the surface of the low
// render patches, the light shafts under the surface and the shore waves.
#include "Base/Vector.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderPass.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace NGraphicsEngine
{
class ITextureBase;
struct SDeviceContext;
struct SShaderResource;
struct SVertexDeclarationResource;
struct SVertexBufferResource;
struct SIndexBufferResource;
struct STextureResource;
struct SSurfaceResource;
struct SRenderTargetSet;

// The 4 x 4 surface mesh's strip of 28 indices (26 triangles).
extern const uint16_t kWaterStripIndices[28];

// The planar reflection: the passes it holds drawn with the reflection
// camera into the reflection target, blurred twice, then the bump map
// composited into the six levels of its target.
class CReflectionPass final : public CRenderPass
{
public:
    static constexpr int32_t kPassId = -99;

    CReflectionPass();
    ~CReflectionPass() override;

    void Draw() override;
    // Drawn inside this pass, ordered by id (equal ids after the others).
    void AddListedPass(IRenderPass* pass);
    void RemoveListedPass(IRenderPass* pass);
    const std::vector<IRenderPass*>& GetListedPasses() const { return ChildPassesConst(); }

    // The water pass whose blocks decide whether the reflection is drawn.
    void SetWaterPass(CRenderPass* pass) { m_waterPass = pass; }
    void SetTargets(STextureResource* reflection, STextureResource* bumpComposite)
    {
        m_reflectionTarget = reflection;
        m_bumpTarget = bumpComposite;
    }
    void SetBumpMap(const std::shared_ptr<ITextureBase>& bump) { m_bumpMap = bump; }

    float GetCompositeTime() const { return m_compositeTime; }
    // The accumulator's step: restarts at 0 above 10000.
    static float AdvanceCompositeTime(float time, float frameTime);
    // The blur quad's 4 vertices of 16 floats for a scale.
    static void BuildBlurQuad(float scale, float out[4][16]);
    bool DrewLastFrame() const { return m_drewLastFrame; }

private:
    const std::vector<IRenderPass*>& ChildPassesConst() const { return GetChildPasses(); }
    void AfterDraw();
    void Blur(SDeviceContext* dc);
    void Composite(SDeviceContext* dc);

    CRenderPass* m_waterPass = nullptr;
    SShaderResource* m_blurVertexShader = nullptr;
    SShaderResource* m_blurPixelShader = nullptr;
    SVertexDeclarationResource* m_blurDeclaration = nullptr;
    SShaderResource* m_compositeVertexShader = nullptr;
    SShaderResource* m_compositePixelShader = nullptr;
    SVertexDeclarationResource* m_compositeDeclaration = nullptr;
    SVertexBufferResource* m_blurQuads[2] = {};
    SVertexBufferResource* m_compositeQuad = nullptr;
    float m_compositeTime = 0.0f;
    SRenderTargetSet* m_blurSets[2] = {};
    SSurfaceResource* m_blurSurfaces[2] = {};
    SRenderTargetSet* m_levelSets[6] = {};
    SSurfaceResource* m_levelSurfaces[6] = {};
    STextureResource* m_reflectionTarget = nullptr;
    STextureResource* m_bumpTarget = nullptr;
    STextureResource* m_scratch = nullptr;
    std::shared_ptr<ITextureBase> m_bumpMap;
    bool m_drewLastFrame = false;
    bool m_reported = false;
};

// The sea surface over one render patch.
class CWaterHighEndRenderBlock final : public CRenderBlock
{
public:
    class CWaterHighEndRenderBlockType final : public CRenderBlockType
    {
    public:
        CWaterHighEndRenderBlockType();
        ~CWaterHighEndRenderBlockType() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        bool IsOpaque() const override { return false; }
        void Bind(SPassContext& context) override;

        void SetTargets(STextureResource* bumpComposite, STextureResource* reflection)
        {
            m_bumpTarget = bumpComposite;
            m_reflectionTarget = reflection;
        }
        const ITextureBase* GetGlobalMask() const { return m_textures[0].get(); }

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
        SVertexBufferResource* mesh = nullptr;
        SIndexBufferResource* strip = nullptr;

    private:
        // Global mask, surface diffuse, foam, properties.
        std::shared_ptr<ITextureBase> m_textures[4];
        STextureResource* m_bumpTarget = nullptr;
        STextureResource* m_reflectionTarget = nullptr;
    };

    // What the set-up writes, from the camera height, the light manager's
    // sun direction s, the atmosphere's light direction a, the sun's colour
    // and the weather.
    struct SConstants
    {
        float c4[4] = {};
        float c6[4] = {};
        float c7[4] = {};
        float c9[4] = {};
        float p0[4] = {};
        float p1[4] = {};
        float p3[4] = {};
    };
    static SConstants ComputeConstants(float cameraY, const float s[3], const CVector3f& a, const float colour[3],
                                       float weather, float slowWaveTime);

    // Where the draw takes stage 3 and its coordinates from.
    struct SPlacement
    {
        float x0 = 0.0f;
        float z0 = 0.0f;
        bool globalMask = false;
        float u = 0.0f;
        float v = 0.0f;
        float t = 0.0f;
    };
    static SPlacement Place(float size, float centreX, float centreZ);

    bool Read(NLibrary::CStream&) override { return false; }
    bool Write(NLibrary::CStream&) override { return false; }
    bool IsOpaque() const override { return false; }
    IRenderBlockType* GetType() const override;
    void Setup(SPassContext&) override {}
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    void SetPlacement(float size, float centreX, float centreZ)
    {
        m_size = size;
        m_centreX = centreX;
        m_centreZ = centreZ;
    }
    float GetSize() const { return m_size; }
    float GetCentreX() const { return m_centreX; }
    float GetCentreZ() const { return m_centreZ; }

private:
    float m_size = 0.0f;
    float m_centreX = 0.0f;
    float m_centreZ = 0.0f;
};

CWaterHighEndRenderBlock::CWaterHighEndRenderBlockType* GetWaterHighEndRenderBlockType();

// Light shafts hanging from the surface along the sun's light, seen from
// under water in daytime.
class CWaterGodraysRenderBlock final : public CRenderBlock
{
public:
    static constexpr int kShafts = 200;
    static constexpr float kRadius = 30.0f;

    class CWaterGodraysRenderBlockType final : public CRenderBlockType
    {
    public:
        CWaterGodraysRenderBlockType();
        ~CWaterGodraysRenderBlockType() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override { return new CWaterGodraysRenderBlock(); }
        bool IsOpaque() const override { return false; }
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    struct SShaft
    {
        float position[3] = {};
        float width = 0.0f;
        float length = 0.0f;
        float fade = 0.0f;
        float fadeTarget = 0.0f;
        float offset1 = 0.0f;
        float offset2 = 0.0f;
        float scale1 = 0.0f;
        float scale2 = 0.0f;
    };
    struct SVertex
    {
        float position[3];
        float colour;
        float a[2];
        float b[2];
        float corner[2];
    };
    static_assert(sizeof(SVertex) == 40, "shaft vertices are 40 bytes");

    // What one frame's step sees.
    struct SFrame
    {
        float frameTime = 0.0f;
        CVector3f camera;
        CVector3f light{0.0f, -1.0f, 0.0f};
        float timeOfDay = 12.0f;
        float sunColour[3] = {1.0f, 1.0f, 1.0f};
    };

    CWaterGodraysRenderBlock();
    ~CWaterGodraysRenderBlock() override;

    // The textures and buffers; the shafts are placed at construction.
    void SetUp();
    // Moves the shafts and writes the vertices of the visible ones; the
    // count of shafts written. Nothing under the conditions of no drawing.
    int Simulate(const SFrame& frame, std::vector<SVertex>& out);
    static bool DrawsAt(const CVector3f& camera, float timeOfDay);
    static float DayFade(float timeOfDay);

    std::array<SShaft, kShafts>& GetShafts() { return m_shafts; }
    int GetLastWritten() const { return m_lastWritten; }

    bool Read(NLibrary::CStream&) override { return false; }
    bool Write(NLibrary::CStream&) override { return false; }
    bool IsOpaque() const override { return false; }
    IRenderBlockType* GetType() const override;
    void Setup(SPassContext&) override {}
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

private:
    float Random();

    std::array<SShaft, kShafts> m_shafts{};
    std::vector<SVertex> m_vertices;
    std::shared_ptr<ITextureBase> m_diffuse;
    std::shared_ptr<ITextureBase> m_mask;
    uint32_t m_seed = 1;
    int m_lastWritten = 0;
};

CWaterGodraysRenderBlock::CWaterGodraysRenderBlockType* GetWaterGodraysRenderBlockType();

// Foam waves breaking on the shores around the camera: 4096 waves on a grid
// that wraps by twice its radius as the camera moves.
class CWaterWavesRenderBlock final : public CRenderBlock
{
public:
    static constexpr int kWaves = 4096;
    static constexpr int kGrid = 64;
    static constexpr int kVerticesPerWave = 16;

    class CWaterWavesRenderBlockType final : public CRenderBlockType
    {
    public:
        CWaterWavesRenderBlockType();
        ~CWaterWavesRenderBlockType() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override { return new CWaterWavesRenderBlock(); }
        bool IsOpaque() const override { return false; }
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    class CWaveObject
    {
    public:
        virtual ~CWaveObject() = default;
        bool active = false;
        uint16_t firstVertex = 0;
        float phase = 0.0f;
        float position[3] = {};
        float crest[3] = {};
        float seaward[3] = {};
    };

    struct SVertex
    {
        float x;
        float z;
        uint32_t colour;
    };
    static_assert(sizeof(SVertex) == 12, "wave vertices are 12 bytes");

    // The ground the waves are placed against.
    struct SGround
    {
        std::function<float(float x, float z)> height;
        std::function<CVector3f(float x, float z)> normal;
        std::function<uint8_t(float x, float z)> zone;
    };

    CWaterWavesRenderBlock();
    ~CWaterWavesRenderBlock() override;

    // Places the grid around the origin with the field radius.
    void SetUp(float radius);
    // Main thread: the phases, then every wave wrapped and placed again as
    // the camera moved. Writes the copy of this frame's parity.
    void Update(const CVector3f& camera, float frameTime, uint32_t frame, const SGround& ground);
    // Placement of one wave of a copy at its position.
    void Place(CWaveObject& wave, SVertex* vertices, const SGround& ground) const;
    // The fade of a wave s metres away; 0 or less is skipped.
    static float Fade(float s, float radius);
    // One layer's intensity for an angle.
    static float LayerIntensity(float phi);

    float GetRadius() const { return m_radius; }
    void SetRequiredZone(int32_t zone) { m_requiredZone = zone; }
    const CWaveObject& GetWave(uint32_t frame, int index) const { return m_copies[frame & 1].waves[size_t(index)]; }
    CWaveObject& GetWave(uint32_t frame, int index) { return m_copies[frame & 1].waves[size_t(index)]; }
    const SVertex* GetVertices(uint32_t frame, int index) const
    {
        return &m_copies[frame & 1].vertices[size_t(index) * kVerticesPerWave];
    }
    int GetActiveCount(uint32_t frame) const;
    float GetPhase1() const { return m_phase1; }
    float GetPhase2() const { return m_phase2; }
    // Waves drawn by the last draw.
    int GetLastDrawn() const { return m_lastDrawn; }

    bool Read(NLibrary::CStream&) override { return false; }
    bool Write(NLibrary::CStream&) override { return false; }
    bool IsOpaque() const override { return false; }
    IRenderBlockType* GetType() const override;
    void Setup(SPassContext&) override {}
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // The engine's ground: terrain height, normal and game zones.
    static SGround TerrainGround();

private:
    struct SCopy
    {
        // Side by side: the update and the draw walk all of them every frame.
        std::vector<CWaveObject> waves;
        std::vector<SVertex> vertices;
        // Waves changed by the update that wrote this copy.
        std::vector<uint16_t> changed;
        SVertexBufferResource* buffer = nullptr;
        bool uploadAll = true;
        std::vector<uint16_t> pendingUpload;
    };
    float Random();
    void UploadCopy(SCopy& copy);

    float m_radius = 150.0f;
    float m_phase1 = 0.0f;
    float m_phase2 = 0.0f;
    int32_t m_requiredZone = 3;
    SCopy m_copies[2];
    uint32_t m_lastFrame = 0;
    bool m_updated = false;
    std::shared_ptr<ITextureBase> m_textures[3];
    uint32_t m_seed = 7;
    int m_lastDrawn = 0;
};

CWaterWavesRenderBlock::CWaterWavesRenderBlockType* GetWaterWavesRenderBlockType();
} // namespace NGraphicsEngine
