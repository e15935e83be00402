#pragma once
// A plain mesh kind read with the base steps (version, material and sort key,
// 40-byte vertices, indices): what tests and benchmarks load model files with.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

namespace NModelTool
{
class CMeshKindType : public NGraphicsEngine::CRenderBlockType
{
public:
    CMeshKindType();
    using CRenderBlockType::CreateRenderBlock;
    NGraphicsEngine::IRenderBlock* CreateRenderBlock() override;
    void Bind(NGraphicsEngine::SPassContext&) override {}
};

// Sort key 0xDEAD marks a block that reads but is not valid.
class CMeshKindBlock : public NGraphicsEngine::CRenderBlock
{
public:
    explicit CMeshKindBlock(CMeshKindType& type) : m_type(type) {}
    NGraphicsEngine::IRenderBlockType* GetType() const override { return &m_type; }
    bool Read(NLibrary::CStream& stream) override;
    // General vertices; indices naming missing vertices refuse the block.
    bool CreateFromGeneric(const NGraphicsEngine::CGenericRenderBlock& generic) override;
    bool IsValid() const override { return m_sortKey != 0xDEAD; }
    void Setup(NGraphicsEngine::SPassContext&) override {}
    void Draw(NGraphicsEngine::SPassContext&, NGraphicsEngine::CRenderBlockInstance&) override {}

private:
    CMeshKindType& m_type;
};
} // namespace NModelTool
