#pragma once
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace NParticleSystem
{
class CParticleSystem;
}

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

// Draws the sprites of one particle system: camera-facing (or locked) quads
// that the vertex shader builds from three constant registers a particle, 60
// particles a call, out of the type's shared static buffers.
class CParticleRenderBlock : public CRenderBlock
{
public:
    static constexpr uint32_t kBatchParticles = 60;
    static constexpr uint32_t kFirstParticleRegister = 19;
    static constexpr uint32_t kColourRegisters = 3;
    static constexpr uint32_t kDepthRegisters = 2;
    // The alpha-tested list draws among the opaque models, below this pass.
    static constexpr int32_t kFirstBlendedPass = 48;
    static constexpr uint32_t kAlphaReference = 118;

    class CParticleRenderBlockType : public CRenderBlockType
    {
    public:
        enum EShader
        {
            SHADER_PARTICLE_VS,
            SHADER_DISTORTION_VS,
            SHADER_PARTICLE_PS,
            SHADER_DISTORTION_PS,
            SHADER_DEPTH_VS,
            SHADER_DEPTH_PS,
            SHADER_COUNT
        };

        CParticleRenderBlockType();
        ~CParticleRenderBlockType() override;
        // A block without a system draws nothing; systems make their own.
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override { return new CParticleRenderBlock(); }
        bool IsOpaque() const override { return false; }
        uint32_t GetPassMembership() const override { return 3; }
        int GetKind() const { return 3; }
        void Bind(SPassContext& context) override { SetRenderStates(context); }
        void BindDepth(SPassContext& context) override { SetDepthRenderStates(context); }
        void SetRenderStates(SPassContext& context);
        void SetDepthRenderStates(SPassContext& context);
        // The shared geometry, rebuilt the same way after a device reset.
        void CreateGeometry();

        SVertexBufferResource* vertexBuffer = nullptr;
        SIndexBufferResource* indexBuffer = nullptr;
        SShaderResource* shaders[SHADER_COUNT] = {};
        SVertexDeclarationResource* declaration = nullptr;
        // The camera-facing basis of the pass, kept for the draws.
        CMatrix4f cameraBasis;
    };

    // What a draw reads of the view: the camera's position and basis.
    struct SView
    {
        CVector3f camera;
        CMatrix4f cameraBasis;
    };
    // One upload: `registers` four-float registers for `particles` particles.
    using BatchSink = std::function<void(const float* registers, uint32_t registerCount, uint32_t particles)>;

    CParticleRenderBlock() = default;
    explicit CParticleRenderBlock(NParticleSystem::CParticleSystem& system) : m_system(&system) {}
    NParticleSystem::CParticleSystem* GetSystem() const { return m_system; }
    IRenderBlockType* GetType() const override;
    void Setup(SPassContext&) override {}
    void SetupDepth(SPassContext&) override {}
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
    void DrawDepth(SPassContext& context, CRenderBlockInstance& instance) override;

    // The material's texture 0, which the system sets when it starts.
    void SetTexture(std::shared_ptr<ITextureBase> texture) { m_material.SetTexture(0, texture); }
    const std::shared_ptr<ITextureBase>& GetTexture() const { return m_material.GetTexture(0); }

    // 1 inside 0.8 of the draw distance, falling linearly to 0 at it.
    static float DistanceFade(float distance, float drawDistance);
    // (1 / frames across, 1 / frames down, start distance x k, k): k = 1 /
    // the near fade length, or 10000 without one.
    static void AnimationConstant(const NParticleSystem::CParticleSystem& system, float out[4]);
    // The quad basis of the system's locks, else the camera's.
    static CMatrix4f QuadBasis(const NParticleSystem::CParticleSystem& system, const CMatrix4f& cameraBasis);
    // The particles' registers from the last live one to the first, in
    // batches of 60; answers the particles written.
    static uint32_t WriteBatches(const NParticleSystem::CParticleSystem& system, const SView& view, float fade,
                                 bool depth, const BatchSink& sink);

private:
    void DrawParticles(SPassContext& context, bool depth);

    NParticleSystem::CParticleSystem* m_system = nullptr;
};

CParticleRenderBlock::CParticleRenderBlockType* GetParticleRenderBlockType();
} // namespace NGraphicsEngine
