#pragma once
// Road geometry from model files or generic blocks in two streams: 12-byte
// positions, and u, v with the normal as three bytes. The kind draws nothing
// itself; other code reads the streams.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <memory>

namespace NGraphicsEngine
{
struct SGpuResource;

class CRenderBlockRoad : public CRenderBlock
{
public:
    class CRenderBlockTypeRoad : public CRenderBlockType
    {
    public:
        CRenderBlockTypeRoad();
        ~CRenderBlockTypeRoad() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext&) override {}
    };

    CRenderBlockRoad() = default;
    ~CRenderBlockRoad() override;
    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream& stream) override;
    bool CreateFromGeneric(const CGenericRenderBlock& generic) override;
    void Setup(SPassContext&) override {}
    void Draw(SPassContext&, CRenderBlockInstance&) override {}

    virtual bool HasSecondStream() const { return m_secondBuffer != nullptr; }
    SVertexBufferResource* GetSecondBuffer() const { return m_secondBuffer; }

private:
    SVertexBufferResource* m_secondBuffer = nullptr;
};

// An empty placeholder for water surfaces in model files: it reads no bytes
// and draws nothing.
class CRenderBlockWater : public CRenderBlock
{
public:
    class CRenderBlockTypeWater : public CRenderBlockType
    {
    public:
        CRenderBlockTypeWater();
        ~CRenderBlockTypeWater() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        bool IsOpaque() const override { return false; }
        void Bind(SPassContext&) override {}
    };

    CRenderBlockWater() = default;
    ~CRenderBlockWater() override;
    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream&) override { return true; }
    void Setup(SPassContext&) override {}
    void Draw(SPassContext&, CRenderBlockInstance&) override {}

    // Nothing here sets it.
    virtual bool HasExtraResource() const { return m_extra != nullptr; }

private:
    SGpuResource* m_extra = nullptr;
};

CRenderBlockRoad::CRenderBlockTypeRoad* GetRoadRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeRoadRenderBlockType();
CRenderBlockWater::CRenderBlockTypeWater* GetWaterRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeWaterRenderBlockType();
} // namespace NGraphicsEngine
