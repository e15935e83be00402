#pragma once
// The sky's two gradient kinds: a cone around the camera textured by the
// hour, and a low open cylinder carrying the fog colour. The god-ray block
// is held by the weather and never drawn.
#include "Base/Vector.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <memory>
#include <vector>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

// Position and one UV pair: 20 bytes.
struct SSkyVertex
{
    float position[3];
    float uv[2];
};
static_assert(sizeof(SSkyVertex) == 20, "sky vertices are 20 bytes");

// 32 triangles of a cone: a ring of radius 100 at y 0 up to an apex at y 100.
std::vector<SSkyVertex> BuildSkyGradientCone();
// A strip of 34 vertices: a radius-2 cylinder from y -10 to 1.
std::vector<SSkyVertex> BuildFogGradientStrip();
// Vertex constant c4 and pixel constant c0.x of the cone for a day fraction.
void SkyGradientColumns(float dayFraction, float columns[4], float& blend);
// The cone's orientation: local z toward the light's horizontal direction, at the camera.
CMatrix4f SkyGradientOrientation(const CVector3f& light, const float cameraPosition[3]);

// What the gradient kinds' types share: the shaders and the declaration.
class CSkyBlockType : public CRenderBlockType
{
public:
    CSkyBlockType(const char* name, const char* shaderName);
    ~CSkyBlockType() override;
    bool IsOpaque() const override { return false; }

    SShaderResource* vertexShader = nullptr;
    SShaderResource* pixelShader = nullptr;
    SVertexDeclarationResource* declaration = nullptr;

protected:
    void BindCommon(SPassContext& context, uint32_t addressU, uint32_t addressW) const;
};

class CRenderBlockSkyGradient : public CRenderBlock
{
public:
    class CRenderBlockTypeSkyGradient : public CSkyBlockType
    {
    public:
        CRenderBlockTypeSkyGradient();
        ~CRenderBlockTypeSkyGradient() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;
    };

    CRenderBlockSkyGradient();
    IRenderBlockType* GetType() const override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    float dayFraction = 0.0f;
    // The sun's light direction, copied in each frame by the sky holder.
    CVector3f lightDirection{0.0f, -1.0f, 1.0f};
};

class CRenderBlockFogGradient : public CRenderBlock
{
public:
    class CRenderBlockTypeFogGradient : public CSkyBlockType
    {
    public:
        CRenderBlockTypeFogGradient();
        ~CRenderBlockTypeFogGradient() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;
    };

    CRenderBlockFogGradient();
    IRenderBlockType* GetType() const override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    float fogColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float fogShape[4] = {30.0f, 1.0f, 30.0f, 1.0f};
};

// Kept by the weather and never drawn: it has no type.
class CRenderBlockGodRays : public CRenderBlock
{
public:
    IRenderBlockType* GetType() const override { return nullptr; }
    void Setup(SPassContext&) override {}
    void Draw(SPassContext&, CRenderBlockInstance&) override {}

    std::vector<uint8_t> buffer;
    std::shared_ptr<ITextureBase> textureA;
    std::shared_ptr<ITextureBase> textureB;
    int32_t vertexCount = 0;
};

CRenderBlockSkyGradient::CRenderBlockTypeSkyGradient* GetSkyGradientRenderBlockType();
CRenderBlockFogGradient::CRenderBlockTypeFogGradient* GetFogGradientRenderBlockType();
} // namespace NGraphicsEngine
