/*
 * Lets the pass tests draw real geometry without any asset. A pass binds the type, then sets up
 * and draws its blocks. Bind makes the vertex declaration and the index buffer on first use and
 * all blocks of the type share them, while each block makes its own vertex buffer in its first
 * Draw. Draw needs the indices from Bind, so the type has to be bound first, and it must outlive
 * its blocks because they hold a reference to it.
 */
#pragma once
// A test kind of render block: a coloured quad in clip space, drawn through
// the sample test shaders. It counts its set-ups and draws.
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <memory>
#include <vector>

class CTestQuadType : public NGraphicsEngine::CRenderBlockType
{
public:
    explicit CTestQuadType(uint32_t membership = 2) : CRenderBlockType("TestQuad"), m_membership(membership)
    {
    }
    ~CTestQuadType() override
    {
        NGraphicsEngine::FreeGpuResource(m_declaration);
        NGraphicsEngine::ReleaseGpuResource(m_indices);
    }
    using NGraphicsEngine::CRenderBlockType::CreateRenderBlock;
    // The tests build their blocks by hand, so this returns none. The using line above keeps the
    // base class's other overloads visible, which this override would otherwise hide.
    NGraphicsEngine::IRenderBlock* CreateRenderBlock() override { return nullptr; }
    uint32_t GetPassMembership() const override { return m_membership; }
    void Bind(NGraphicsEngine::SPassContext& context) override
    {
        // Counted before the context is checked, so binds also includes calls made without a
        // device.
        ++binds;
        using namespace NGraphicsEngine;
        if (!context.deviceContext)
            return;
        // The declaration stands for both resources: the index buffer is made in the same step, so
        // one check is enough.
        if (!m_declaration)
        {
            // Four floats of position and two of texture coordinate make the six floats, 24 bytes,
            // of each vertex in CTestQuadBlock::Draw. The two layouts and the stride have to
            // change together.
            const SVertexElementCompact elements[] = {{0, 4, 2, NPlatform::D3DDECLUSAGE_POSITION, 0},
                                                      {0, 2, 2, NPlatform::D3DDECLUSAGE_TEXCOORD, 0}};
            m_declaration = CreateVertexDeclaration(elements, 2);
            // Draw puts the corners in the order lower left, upper left, upper right, lower right.
            // The triangles 0-2-1 and 0-3-2 share the diagonal from 0 to 2 and turn the same way,
            // so culling treats both alike.
            const uint16_t indices[6] = {0, 2, 1, 0, 3, 2}; // front-facing under the engine's cull mode
            m_indices = CreateIndexBuffer(6, indices);
        }
        CShaderFactory& shaders = *CShaderFactory::GetInstance();
        SetVertexDeclaration(context.deviceContext, m_declaration);
        SetVertexShader(context.deviceContext, shaders.GetVertexShader("Test.vb"));
        SetPixelShader(context.deviceContext, shaders.GetFragmentShader("Test"));
        // Quads are layered by pass order alone.
        context.deviceContext->device->SetRenderState(NPlatform::D3DRS_ZENABLE, 0);
    }
    NGraphicsEngine::SIndexBufferResource* Indices() const { return m_indices; }

    int binds = 0;

private:
    uint32_t m_membership;
    NGraphicsEngine::SVertexDeclarationResource* m_declaration = nullptr;
    NGraphicsEngine::SIndexBufferResource* m_indices = nullptr;
};

class CTestQuadBlock : public NGraphicsEngine::IRenderBlock
{
public:
    // Corners in clip space; colour as four floats.
    CTestQuadBlock(CTestQuadType& type, float x0, float y0, float x1, float y1, const float colour[4])
        : m_type(type), m_rect{x0, y0, x1, y1}, m_colour{colour[0], colour[1], colour[2], colour[3]}
    {
    }
    // Sets the bool only if a test has supplied one, and that bool must then outlive the block.
    ~CTestQuadBlock() override
    {
        NGraphicsEngine::ReleaseGpuResource(m_vertices);
        if (destroyed)
            *destroyed = true;
    }
    NGraphicsEngine::IRenderBlockType* GetType() const override { return &m_type; }
    void Setup(NGraphicsEngine::SPassContext&) override { ++setups; }
    void Draw(NGraphicsEngine::SPassContext& context, NGraphicsEngine::CRenderBlockInstance&) override
    {
        // Counted before the early return, so a test can count draw calls even when nothing
        // reaches the device.
        ++draws;
        using namespace NGraphicsEngine;
        if (!context.deviceContext || !m_type.Indices())
            return;
        if (!m_vertices)
        {
            // With w at 1 the corners are final clip-space positions and need no camera, and z at
            // 0.5 lies inside the depth range. The texture coordinates are all 0, as the colour
            // comes from a constant.
            const float v[4][6] = {{m_rect[0], m_rect[1], 0.5f, 1, 0, 0},
                                   {m_rect[0], m_rect[3], 0.5f, 1, 0, 0},
                                   {m_rect[2], m_rect[3], 0.5f, 1, 0, 0},
                                   {m_rect[2], m_rect[1], 0.5f, 1, 0, 0}};
            m_vertices = CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, 24, 4, 0, v);
        }
        NPlatform::CRenderDevice* device = context.deviceContext->device;
        // Set in every draw, because all quads share one shader and the register still holds the
        // colour of the quad drawn before.
        device->SetVertexShaderConstantF(8, m_colour, 1);
        device->SetStreamSource(0, m_vertices->Buffer(), 0, 24);
        DrawIndexed(context.deviceContext, m_type.Indices(), NPlatform::D3DPT_TRIANGLELIST, 0, 2, m_vertices);
    }

    int setups = 0;
    int draws = 0;
    bool* destroyed = nullptr;

private:
    CTestQuadType& m_type;
    float m_rect[4];
    float m_colour[4];
    NGraphicsEngine::SVertexBufferResource* m_vertices = nullptr;
};

// Instances from the pool, handed back when the holder goes.
struct STestInstances
{
    // Deletes the records at once and not through the release queue, so no pass may draw them
    // afterwards. A record handed to QueueInstanceRelease must not be in this list, or it would go
    // back twice.
    ~STestInstances()
    {
        for (NGraphicsEngine::CRenderBlockInstance* instance : items)
            delete instance;
    }
    NGraphicsEngine::CRenderBlockInstance* Make(NGraphicsEngine::IRenderBlock* block)
    {
        NGraphicsEngine::CRenderBlockInstance* instance = NGraphicsEngine::CRenderBlockInstance::Create();
        instance->SetRenderBlock(block);
        // All instances of a holder point to the same data, so a change to it affects each of
        // them. It lives in the holder, which must stay in place while they are in use.
        instance->SetRenderData(&data);
        items.push_back(instance);
        return instance;
    }
    NGraphicsEngine::SRenderInstanceData data;
    std::vector<NGraphicsEngine::CRenderBlockInstance*> items;
};
