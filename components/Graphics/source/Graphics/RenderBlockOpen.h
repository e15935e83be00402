#pragma once
// A textured triangle mesh built at run time whose owner overrides single
// render states per block: the built-in boxes and the sky objects.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

class CRenderBlockOpen : public CRenderBlock
{
public:
    // State override entries; values 5 and 6 are the blend factors entry 3 uses.
    enum EStateEntry : int
    {
        E_DEPTH_WRITE = 0,
        E_DEPTH_TEST = 1,
        E_ALPHA_BLEND = 3,
        E_SOURCE_BLEND = 5,
        E_DEST_BLEND = 6,
        E_STATE_COUNT = 16,
    };
    static constexpr uint32_t kStride = 24;

    class CRenderBlockTypeOpen : public CRenderBlockType
    {
    public:
        CRenderBlockTypeOpen();
        // A kind drawn the Open way under a name of its own.
        explicit CRenderBlockTypeOpen(const char* name);
        ~CRenderBlockTypeOpen() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        uint32_t GetPassMembership() const override { return 2; }
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    CRenderBlockOpen();
    IRenderBlockType* GetType() const override;
    bool CreateFromGeneric(const CGenericRenderBlock& generic) override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    void SetState(int entry, bool on, uint32_t value)
    {
        stateSwitches[entry] = on ? 1 : 0;
        stateValues[entry] = value;
    }

    float colour[4] = {1, 1, 1, 1};
    uint8_t stateSwitches[E_STATE_COUNT] = {};
    uint32_t stateValues[E_STATE_COUNT] = {};
    // 0 CLAMP, 1 WRAP, 2 MIRROR; other values leave the addressing alone.
    uint32_t addressMode = 0;
    // The world translation becomes the camera position.
    uint8_t cameraAttached = 1;
    // Vertex constant c4.x.
    uint8_t vertexFlag = 0;
    // The vertices are in clip space already.
    uint8_t clipSpace = 0;

private:
    void ApplyStates(SPassContext& context) const;
};

CRenderBlockOpen::CRenderBlockTypeOpen* GetOpenRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeOpenRenderBlockType();

} // namespace NGraphicsEngine
