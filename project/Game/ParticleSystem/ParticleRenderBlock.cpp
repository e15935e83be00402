/*
 * Draws the particles of one system as textured quads, in batches. The shared vertex buffer holds
 * only slot and corner numbers, while the values of each particle travel in vertex shader
 * constants that are rewritten for every batch. The block type owns the buffers and shaders, and
 * its SetRenderStates or SetDepthRenderStates has to run before the matching Draw or DrawDepth,
 * because it also stores the camera's basis that the draw reads. DrawParticles then fades the
 * system by distance, sets what differs between systems and lets WriteBatches feed the draw calls.
 */
#include "Game/ParticleSystem/ParticleRenderBlock.h"

#include "Game/ParticleSystem/ParticleSystem.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace NGraphicsEngine
{
namespace NParticleRenderBlock
{
// Not an owner: the first block type constructed registers itself here and its destructor clears
// the pointer. While it is null, GetType returns null and nothing is drawn.
CParticleRenderBlock::CParticleRenderBlockType* g_particleType = nullptr;

// A quad takes four vertices and, as two triangles, six indices.
constexpr uint32_t kVertexCount = CParticleRenderBlock::kBatchParticles * 4;
constexpr uint32_t kIndexCount = CParticleRenderBlock::kBatchParticles * 6;
// Per corner: texture u, v and the quad offsets x, y.
constexpr float kCornerTable[16] = {1.0f, 1.0f, 1.0f,  -1.0f, 1.0f, 0.0f, -1.0f, -1.0f,
                                    0.0f, 0.0f, -1.0f, 1.0f,  0.0f, 1.0f, 1.0f,  1.0f};
// Clip x and y to screen-texture coordinates.
constexpr float kScaleBias[16] = {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f,
                                  0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f, 1.0f};

CMatrix4f WithoutTranslation(CMatrix4f m)
{
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    return m;
}

CMatrix4f Rows(const CVector3f& x, const CVector3f& y, const CVector3f& z)
{
    CMatrix4f m;
    const CVector3f rows[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
    {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
        m.m[i][3] = 0.0f;
    }
    return m;
}

// The camera's basis of the pass: its view without the move, transposed.
CMatrix4f CameraBasisOf(const SPassContext& context)
{
    // For a pure rotation the transpose is also the inverse, so the rows of the result are the
    // camera's axes in world space.
    CMatrix4f basis = WithoutTranslation(context.view);
    basis.Transpose();
    return basis;
}

// Row-vector product of the first three components with a 3x3 part.
CVector3f Turn(const CVector3f& v, const CMatrix4f& m)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

void SetSamplerClamp(SDeviceContext* dc, int32_t stage, bool srgb)
{
    using namespace NPlatform;
    SetSamplerAddress(dc, stage, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, srgb ? 1 : 0);
}

// The states both setups share: the declaration, no culling, the alpha test,
// the corner table and the camera's basis.
void SetCommonStates(CParticleRenderBlock::CParticleRenderBlockType& type, SPassContext& context)
{
    // The context and its device must not be null; both callers test them first.
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc->device;
    using namespace NPlatform;
    SetVertexDeclaration(dc, type.declaration);
    // Quads locked to their owner's axes can be seen from behind, so both sides are drawn.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetAlphaTestEnable(dc, true);
    // One register per corner, 14 to 17: corner 2, for example, holds texture 0, 0 and offsets -1,
    // 1.
    device->SetVertexShaderConstantF(14, kCornerTable, 4);
    // The clip transform the shaders place the quads with.
    device->SetVertexShaderConstantF(0, &context.viewProjection.m[0][0], 4);
    // Kept on the type because the draws that follow in this pass take it from there, for the
    // quads and for on-screen velocities.
    type.cameraBasis = CameraBasisOf(context);
}
} // namespace NParticleRenderBlock

CParticleRenderBlock::CParticleRenderBlockType* GetParticleRenderBlockType()
{
    return NParticleRenderBlock::g_particleType;
}

CParticleRenderBlock::CParticleRenderBlockType::CParticleRenderBlockType() : CRenderBlockType("Particle")
{
    if (CShaderFactory* factory = CShaderFactory::GetInstance())
    {
        shaders[SHADER_PARTICLE_VS] = factory->GetVertexShader("Particle");
        shaders[SHADER_DISTORTION_VS] = factory->GetVertexShader("DistortionParticle");
        shaders[SHADER_PARTICLE_PS] = factory->GetFragmentShader("Particle");
        shaders[SHADER_DISTORTION_PS] = factory->GetFragmentShader("DistortionParticle");
        shaders[SHADER_DEPTH_VS] = factory->GetVertexShader("ParticleDepthOnly");
        shaders[SHADER_DEPTH_PS] = factory->GetFragmentShader("ParticleDepthOnly");
    }
    CreateGeometry();
    // A second type alive at the same time does not displace the first, and the destructor clears
    // the pointer only for the type that set it.
    if (!NParticleRenderBlock::g_particleType)
        NParticleRenderBlock::g_particleType = this;
}

CParticleRenderBlock::CParticleRenderBlockType::~CParticleRenderBlockType()
{
    ReleaseGpuResource(vertexBuffer);
    ReleaseGpuResource(indexBuffer);
    FreeGpuResource(declaration);
    if (NParticleRenderBlock::g_particleType == this)
        NParticleRenderBlock::g_particleType = nullptr;
}

void CParticleRenderBlock::CParticleRenderBlockType::CreateGeometry()
{
    using namespace NParticleRenderBlock;
    // The old resources go first, so a repeated call replaces the geometry instead of leaking it.
    ReleaseGpuResource(vertexBuffer);
    ReleaseGpuResource(indexBuffer);
    FreeGpuResource(declaration);
    // Vertex i: (particle slot, quad corner, 0, 0) as four bytes.
    std::array<uint8_t, kVertexCount * 4> vertices{};
    for (uint32_t i = 0; i < kVertexCount; ++i)
    {
        // Vertex 6 becomes slot 1, corner 2. The slot has to fit one byte, which limits
        // kBatchParticles to 256.
        vertices[i * 4] = uint8_t(i / 4);
        vertices[i * 4 + 1] = uint8_t(i % 4);
    }
    std::array<uint16_t, kIndexCount> indices{};
    for (uint32_t k = 0; k < kBatchParticles; ++k)
    {
        // Particle 2 starts at vertex 8 and gets the indices 8, 9, 10 and 10, 11, 8: two triangles
        // that share the diagonal from 8 to 10.
        const uint16_t base = uint16_t(4 * k);
        const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 2),
                                  uint16_t(base + 3), base};
        std::copy(quad, quad + 6, indices.begin() + std::ptrdiff_t(6 * k));
    }
    vertexBuffer = CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, 4, int32_t(kVertexCount), 0, vertices.data());
    indexBuffer = CreateIndexBuffer(int32_t(kIndexCount), indices.data());
    const SVertexElementCompact element = {0, 4, 7, NPlatform::D3DDECLUSAGE_POSITION, 0};
    declaration = CreateVertexDeclaration(&element, 1);
}

void CParticleRenderBlock::CParticleRenderBlockType::SetRenderStates(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    using namespace NPlatform;
    CRenderDevice* device = dc->device;
    NParticleRenderBlock::SetCommonStates(*this, context);
    // Blended quads write no depth, so one particle does not cut away another that is drawn after
    // it.
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    SetSamplerFilter(dc, 0, 0.0f, 4, 2);
    SetSamplerFilter(dc, 2, 0.0f, 1, 1);
    // In these passes a pixel survives only when its alpha reaches kAlphaReference.
    if (context.passId < kFirstBlendedPass)
        SetAlphaTest(dc, D3DCMP_GREATEREQUAL, kAlphaReference);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // The starting blend only: DrawParticles sets the factors again for each system, as additive
    // ones need another destination.
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    CMatrix4f scaleBias;
    std::copy(NParticleRenderBlock::kScaleBias, NParticleRenderBlock::kScaleBias + 16, &scaleBias.m[0][0]);
    // The bias is scaled by w, so it still holds after the perspective divide: clip x of -w ends
    // at 0, 0 at 0.5 and w at 1.
    const CMatrix4f screen = context.viewProjection * scaleBias;
    device->SetVertexShaderConstantF(10, &screen.m[0][0], 4);
}

void CParticleRenderBlock::CParticleRenderBlockType::SetDepthRenderStates(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    using namespace NPlatform;
    NParticleRenderBlock::SetCommonStates(*this, context);
    NParticleRenderBlock::SetSamplerClamp(dc, 0, false);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    SetSamplerFilter(dc, 0, 0.0f, 4, 2);
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, kAlphaReference);
    // The depth shaders are the same for every system, so they are bound once here and
    // DrawParticles leaves them alone.
    SetVertexShader(dc, shaders[SHADER_DEPTH_VS]);
    SetPixelShader(dc, shaders[SHADER_DEPTH_PS]);
}

IRenderBlockType* CParticleRenderBlock::GetType() const { return NParticleRenderBlock::g_particleType; }

// Full strength up to 80 percent of the draw distance, then a straight line down to zero. With a
// draw distance of 100, a distance of 80 gives 1, 90 gives 0.5 and 100 gives 0. Beyond that the
// result turns negative (110 gives -0.5), so the caller has to treat anything below its threshold
// as invisible.
float CParticleRenderBlock::DistanceFade(float distance, float drawDistance)
{
    // Written as a negated comparison so that a NaN draw distance also ends here, along with zero
    // and negative ones.
    if (!(drawDistance > 0.0f))
        return 0.0f;
    return 1.0f - std::max(0.0f, (distance - 0.8f * drawDistance) / (0.2f * drawDistance));
}

// Four frames across and two down give 0.25 and 0.5, the size of one frame in the texture. A start
// distance of 10 with a fade length of 5 gives 2 and 0.2.
void CParticleRenderBlock::AnimationConstant(const NParticleSystem::CParticleSystem& system, float out[4])
{
    const NParticleSystem::CParticleSystem::SDrawParameters& draw = system.GetDrawParameters();
    // Fewer than one frame across or down reads as one.
    out[0] = 1.0f / float(std::max<int16_t>(draw.framesAcross, 1));
    out[1] = 1.0f / float(std::max<int16_t>(draw.framesDown, 1));
    // A fade length near zero would divide by zero; the fixed factor makes the fade almost a hard
    // step instead.
    const float k = draw.fadeLengthNear > 0.0001f ? 1.0f / draw.fadeLengthNear : 10000.0f;
    out[2] = draw.startDistance * k;
    out[3] = k;
}

// The rows of the result are the quad's x axis, its y axis and the direction it faces. The lock
// flags are tested in a fixed order, so when several are set the first match decides; with none
// set the quad faces the camera.
CMatrix4f CParticleRenderBlock::QuadBasis(const NParticleSystem::CParticleSystem& system,
                                          const CMatrix4f& cameraBasis)
{
    using namespace NParticleSystem;
    const uint32_t flags = system.GetFlagsB();
    const CMatrix4f owner = system.GetOwner() ? *system.GetOwner() : CMatrix4f();
    // The quad lies in the plane of the owner's x and z axes and faces along its y axis.
    if (flags & PARTICLE_B_LOCK_HORIZONTAL)
        return NParticleRenderBlock::Rows(owner.GetRow(0), -owner.GetRow(2), owner.GetRow(1));
    if (flags & PARTICLE_B_LOCK_XY)
        return NParticleRenderBlock::WithoutTranslation(owner);
    // The quad is spanned by the owner's z and y axes and faces along its x axis.
    if (flags & PARTICLE_B_LOCK_YZ)
        return NParticleRenderBlock::Rows(-owner.GetRow(2), owner.GetRow(1), owner.GetRow(0));
    return cameraBasis;
}

// Packs the visible particles into registers and calls the sink once per full batch, then once for
// a remainder; with nothing visible it is not called at all. The array is reused between batches,
// so the sink must consume it before returning. The result counts the particles written, not the
// batches.
uint32_t CParticleRenderBlock::WriteBatches(const NParticleSystem::CParticleSystem& system, const SView& view,
                                            float fade, bool depth, const BatchSink& sink)
{
    using namespace NParticleSystem;
    const SParticleParameters& work = system.Work();
    const CParticleSystem::SDrawParameters& draw = system.GetDrawParameters();
    const std::vector<SParticle>& particles = system.GetParticles();
    // The live count is held to the array's size, so a count that is too large cannot read past
    // the end.
    const int live = std::min<int>(work.liveCount, int(particles.size()));
    const bool local = work.inheritVelocity == 2;
    const CMatrix4f owner = system.GetOwner() ? *system.GetOwner() : CMatrix4f();
    const bool toVelocity = (system.GetFlagsB() & PARTICLE_B_ROTATE_TO_VELOCITY) != 0;
    const bool stretch = draw.maxStretch > 1.0f;
    // The velocity seen by the camera: its dot products with the basis rows,
    // through the owner first when the particles live in its frame.
    CMatrix4f onScreen = NParticleRenderBlock::WithoutTranslation(view.cameraBasis);
    onScreen.Transpose3x3();
    // Vectors are rows here, so the left matrix applies first: from the owner's frame to the
    // world, then to the camera's axes.
    if (local)
        onScreen = NParticleRenderBlock::WithoutTranslation(owner) * onScreen;
    // The colour layout below fills 12 floats and the depth layout 8, so these constants must
    // cover at least three and two registers. The array is sized for the larger, colour layout.
    const uint32_t perParticle = depth ? kDepthRegisters : kColourRegisters;
    std::array<float, kBatchParticles * kColourRegisters * 4> registers{};
    uint32_t inBatch = 0;
    uint32_t written = 0;
    // Runs from the last particle to the first, so the one at index 0 is drawn last and blends
    // over the others.
    for (int i = live - 1; i >= 0; --i)
    {
        const SParticle& p = particles[size_t(i)];
        const float alpha = p.opacity * fade;
        // Skips NaN as well as zero and negative opacity, and a skipped particle takes up no slot
        // in the batch.
        if (!(alpha > 0.0f))
            continue;
        const CVector3f position = local ? CVector3f::TransformCoord(p.position, owner) : p.position;
        float angle = p.rotation.z;
        float size = p.size;
        if (toVelocity || stretch)
        {
            const CVector3f projected = NParticleRenderBlock::Turn(p.velocity, onScreen);
            // Replaces the particle's own rotation: motion straight up the screen gives 0, motion
            // to the right gives minus a quarter turn.
            if (toVelocity)
                angle = -std::atan2(projected.x, projected.y);
            if (stretch)
            {
                // Only motion across the screen counts; flying straight at the camera adds no
                // stretch.
                const float speed = std::sqrt(projected.x * projected.x + projected.y * projected.y);
                // With a factor of 0.1, a minimum of 1 and a maximum of 3, a speed of 10 doubles
                // the size, while a speed of 50 would give 6 and is cut to 3.
                size = p.size * std::min(speed * draw.stretchFactor + draw.minStretch, draw.maxStretch);
            }
        }
        // The position in the array has to match the slot number stored in the vertices, which is
        // why it counts from zero in each batch.
        float* r = registers.data() + size_t(inBatch) * perParticle * 4;
        r[0] = position.x;
        r[1] = position.y;
        r[2] = position.z;
        // The plain size goes here and the stretched one in the last float, so a quad can grow
        // along one direction only. Without stretch the two are equal.
        r[3] = p.size;
        if (depth)
        {
            r[4] = p.frame;
            r[5] = angle;
            r[6] = alpha;
            r[7] = size;
        }
        else
        {
            r[4] = p.red;
            r[5] = p.green;
            r[6] = p.blue;
            r[7] = alpha;
            r[8] = p.frame;
            r[9] = angle;
            r[10] = p.emissive;
            r[11] = size;
        }
        ++written;
        if (++inBatch == kBatchParticles)
        {
            sink(registers.data(), inBatch * perParticle, inBatch);
            inBatch = 0;
        }
    }
    if (inBatch != 0)
        sink(registers.data(), inBatch * perParticle, inBatch);
    return written;
}

void CParticleRenderBlock::Draw(SPassContext& context, CRenderBlockInstance&) { DrawParticles(context, false); }

void CParticleRenderBlock::DrawDepth(SPassContext& context, CRenderBlockInstance&) { DrawParticles(context, true); }

void CParticleRenderBlock::DrawParticles(SPassContext& context, bool depth)
{
    using namespace NPlatform;
    CParticleRenderBlockType* type = NParticleRenderBlock::g_particleType;
    SDeviceContext* dc = context.deviceContext;
    if (!m_system)
        return;
    const NParticleSystem::CParticleSystem& system = *m_system;
    if (!type || !dc || !dc->device || system.Work().liveCount <= 0 || !type->vertexBuffer || !type->indexBuffer)
        return;
    CRenderDevice* device = dc->device;
    const CVector3f camera(context.cameraPosition[0], context.cameraPosition[1], context.cameraPosition[2]);
    // One distance serves the whole system, measured from its owner or, without one, from its own
    // transform; single particles are not faded by their own distance.
    const CVector3f at = system.GetOwner() ? system.GetOwner()->GetTranslation() : system.Work().transform.GetTranslation();
    const float fade = DistanceFade(CVector3f::Distance(camera, at), system.Work().drawDistance);
    // Also catches the negative values DistanceFade returns beyond the draw distance.
    if (fade < 0.01f)
        return;
    const uint32_t flags = system.GetFlagsB();
    if (!depth)
    {
        if (flags & NParticleSystem::PARTICLE_B_DISTORTION)
        {
            SetVertexShader(dc, type->shaders[CParticleRenderBlockType::SHADER_DISTORTION_VS]);
            SetPixelShader(dc, type->shaders[CParticleRenderBlockType::SHADER_DISTORTION_PS]);
            NParticleRenderBlock::SetSamplerClamp(dc, 2, true);
            SetSamplerMaxAnisotropy(dc, 2, 1);
            // Distortion reads the copied frame from stage 2, next to the particle's own texture
            // on stage 0.
            NGraphicsEngine::SetTexture(dc, 2, context.frameCopyTexture);
            const float distortion[4] = {system.GetDrawParameters().distortionFactor, 0.0f, 0.0f, 0.0f};
            device->SetVertexShaderConstantF(8, distortion, 1);
        }
        else
        {
            SetSamplerMaxAnisotropy(dc, 2, 1);
            SetVertexShader(dc, type->shaders[CParticleRenderBlockType::SHADER_PARTICLE_VS]);
            SetPixelShader(dc, type->shaders[CParticleRenderBlockType::SHADER_PARTICLE_PS]);
        }
        const float* lighting = system.GetLightingColour();
        // The fourth component is not a colour: it carries the emissive flag as 1 or 0.
        const float lightConstant[4] = {lighting[0], lighting[1], lighting[2],
                                        (flags & NParticleSystem::PARTICLE_B_EMISSIVE) ? 1.0f : 0.0f};
        device->SetVertexShaderConstantF(18, lightConstant, 1);
        // An additive system keeps the full background and adds to it; the others cover it in
        // proportion to their alpha.
        const uint32_t destination =
            (flags & NParticleSystem::PARTICLE_B_ADDITIVE) ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA;
        SetBlendFactors(dc, D3DBLEND_SRCALPHA, destination, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    }
    // The texture itself says whether it is gamma corrected, so this sampler state is chosen per
    // system and not in the pass setup.
    if (const std::shared_ptr<ITextureBase>& texture = m_material.GetTexture(0))
        NParticleRenderBlock::SetSamplerClamp(dc, 0, texture->IsGammaCorrected() == 1);
    m_material.BindTexture(dc, 0, 0);
    float animation[4];
    AnimationConstant(system, animation);
    device->SetVertexShaderConstantF(9, animation, 1);
    CMatrix4f basis = QuadBasis(system, type->cameraBasis);
    // Once transposed, register 4 holds the x parts of all three axes, so a single dot product
    // with a corner offset yields its world x.
    basis.Transpose();
    device->SetVertexShaderConstantF(4, &basis.m[0][0], 4);
    SView view{camera, type->cameraBasis};
    // WriteBatches calls this before it returns, so capturing the locals by reference is sound.
    WriteBatches(system, view, fade, depth, [&](const float* registers, uint32_t count, uint32_t particles) {
        device->SetVertexShaderConstantF(kFirstParticleRegister, registers, count);
        device->SetStreamSource(0, type->vertexBuffer->Buffer(), 0, 4);
        dc->stream0BaseVertex = 0;
        // Two triangles per particle: a last batch of 5 draws 10 and leaves the rest of the index
        // buffer unused.
        DrawIndexed(dc, type->indexBuffer, D3DPT_TRIANGLELIST, 0, int32_t(2 * particles), type->vertexBuffer);
    });
}
} // namespace NGraphicsEngine
