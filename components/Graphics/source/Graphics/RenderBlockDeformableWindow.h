#pragma once
// See-through parts of vehicles: 48-byte vertices moved by the deformation
// weights of the instance's metadata, drawn over the frame copy with the dirt
// texture; only fully opaque instances write depth.
#include "Graphics/DecalUtils.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
class ITextureBase;
struct SShaderResource;
struct SVertexDeclarationResource;

class CRenderBlockDeformableWindow : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = 48;
    static constexpr const char* kDirtTexture = "car_dirt.dds";
    // Vertex registers of the 256 group weights, four to a register.
    static constexpr uint32_t kWeightRegister = 20;

    class CRenderBlockTypeDeformableWindow : public CRenderBlockType
    {
    public:
        CRenderBlockTypeDeformableWindow();
        ~CRenderBlockTypeDeformableWindow() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        bool IsOpaque() const override { return false; }
        uint32_t GetPassMembership() const override { return 2; }
        uint32_t GetFlags() const override { return kRenderFlagDeformation; }
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        std::shared_ptr<ITextureBase> texture;
        std::shared_ptr<ITextureBase> dirtTexture;
        SVertexDeclarationResource* declaration = nullptr;
    };

    CRenderBlockDeformableWindow();
    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream& stream) override;
    CDeformTable* GetDeformTable() const override { return const_cast<CDeformTable*>(&m_table); }
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    uint32_t GetDeformationKey() const { return m_key; }

private:
    CDeformTable m_table;
    uint32_t m_key;
};

// The 256 group values a deformable block uploads: weight table[j] of the
// metadata, 0 where the metadata has no such weight.
void GatherDeformationValues(const CDeformTable& table, const NModelSystem::CMetaDataDeform* metadata,
                             float values[256]);

CRenderBlockDeformableWindow::CRenderBlockTypeDeformableWindow* GetDeformableWindowRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeDeformableWindowRenderBlockType();
} // namespace NGraphicsEngine
