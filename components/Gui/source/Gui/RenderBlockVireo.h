#pragma once
#include "Base/Matrix.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NGraphicsEngine
{
class ITextureBase;
struct SShaderResource;
struct SVertexDeclarationResource;
} // namespace NGraphicsEngine

// What a UI material draws with: four texture stages and the blend, culling
// and specular settings of its material element.
class CVireoMaterial
{
public:
    static constexpr int kStageCount = 4;
    static constexpr uint8_t kNoBlendOperation = 127;

    struct SStage
    {
        std::shared_ptr<NGraphicsEngine::ITextureBase> texture;
        CMatrix4f transform;
        uint8_t mappingMode = 0;
        uint8_t addressU = 1;
        uint8_t addressV = 1;
        uint8_t blendOperation = kNoBlendOperation;
    };

    SStage stages[kStageCount];
    float specularPower = 0.0f;
    uint8_t blendMode = 0;
    uint8_t culling = 0;
};

// One drawn piece of a model (or a text): its transforms, the colours the
// material element wrote and its material. Embeds the instance data first,
// as every owner of an instance does.
struct SVireoRenderObject : public NGraphicsEngine::SRenderInstanceData
{
    CMatrix4f transforms[3];
    uint8_t diffuse[4] = {255, 255, 255, 255};
    uint8_t ambient[4] = {0, 0, 0, 0};
    uint8_t specular[4] = {0, 0, 0, 0};
    uint8_t emissive[4] = {0, 0, 0, 0};
    CVireoMaterial* material = nullptr;
};

// The vertex of UI models: position, a texture-coordinate triple and a pair.
struct SVireoVertex
{
    float position[3];
    float uv0[3];
    float uv1[2];
};
static_assert(sizeof(SVireoVertex) == 32, "UI vertices are 32 bytes");

// One subset of a model buffer: the whole vertex list and the subset's
// triangles as 16-bit indices.
struct SVireoSubset
{
    std::vector<SVireoVertex> vertices;
    std::vector<uint16_t> indices;
};

// Reads a model buffer's "bufferdata": vertex count, vertices, subset
// count, then per subset its triangle count and 32-bit indices. False, with
// a diagnostic, for data that runs short, has more vertices than 16-bit
// indices reach or names a vertex that is not there.
bool ParseVireoModelData(const uint8_t* data, size_t size, bool bigEndian,
                         std::vector<SVireoSubset>& subsets);

class CRenderBlockVireo final : public NGraphicsEngine::CRenderBlock
{
public:
    class CRenderBlockVireoType final : public NGraphicsEngine::CRenderBlockType
    {
    public:
        CRenderBlockVireoType();
        ~CRenderBlockVireoType() override;
        using NGraphicsEngine::CRenderBlockType::CreateRenderBlock;
        NGraphicsEngine::IRenderBlock* CreateRenderBlock() override;
        void Bind(NGraphicsEngine::SPassContext& context) override;
        const std::shared_ptr<NGraphicsEngine::ITextureBase>& GetDefaultTexture() const { return m_white; }

    private:
        NGraphicsEngine::SShaderResource* m_vertexShader = nullptr;
        NGraphicsEngine::SShaderResource* m_pixelShader = nullptr;
        NGraphicsEngine::SVertexDeclarationResource* m_declaration = nullptr;
        std::shared_ptr<NGraphicsEngine::ITextureBase> m_white;
    };

    static constexpr const char* kTypeName = "GuiVireo";

    explicit CRenderBlockVireo(const SVireoSubset& subset);
    NGraphicsEngine::IRenderBlockType* GetType() const override;
    void Setup(NGraphicsEngine::SPassContext&) override {}
    void Draw(NGraphicsEngine::SPassContext& context,
              NGraphicsEngine::CRenderBlockInstance& instance) override;
    uint32_t GetIndexCount() const override { return m_indexCount; }

private:
    uint32_t m_indexCount = 0;
};

// The one type, while an adapter holds it.
CRenderBlockVireo::CRenderBlockVireoType* GetVireoRenderBlockType();
