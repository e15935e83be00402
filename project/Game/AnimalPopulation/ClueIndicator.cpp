/*
 * Manages a fixed pool of camera-facing quads and hands the ones in use to a render pass.
 * ReadSettings must run first, since it builds the quads that drawing depends on; owners then take
 * an entry with Acquire, set its position, opacity and texture, and give it back by clearing
 * inUse. Draw creates the pass and the blocks on demand and writes the matrix for the current
 * frame's parity. Release frees the entries but keeps their blocks, while ReleaseDrawing returns
 * blocks and pass and has to run while the engine still exists.
 */
#include "Game/AnimalPopulation/ClueIndicator.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockOpen.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "platform/Render/RenderTypes.h"

#include <algorithm>
#include <cstdio>

namespace
{
// After the transparent models, before the post-transparent ones.
constexpr int32_t kIndicatorPassId = 55;

uint32_t IndicatorKey(const char* name) { return CPropertyContainer::MakeKey(name); }

void ToArray(const CVector4f& v, std::array<float, 4>& out) { out = {v.x, v.y, v.z, v.w}; }

// The quad turned towards the camera, at the size and place of the entry's
// transform: seen from any side, as a marker should be.
CMatrix4f FacingIndicatorMatrix(const CMatrix4f& transform, const CMatrix4f& camera)
{
    // SetSize scales the three axes alike, so the length of one row is the size of the quad; a
    // non-uniform scale would be lost here.
    const float size = transform.GetRow(0).Length();
    CMatrix4f world;
    // The camera's rows are normalised first so that a scale in its matrix cannot change the
    // marker's size.
    for (int row = 0; row < 3; ++row)
        world.SetRow(row, camera.GetRow(row).Normalized() * size, 0.0f);
    world.SetTranslation(transform.GetTranslation());
    return world;
}
} // namespace

// Frame 6 gives index 0 and frame 7 index 1. Index 2 is the spare and is never returned; without a
// frame counter index 0 is used.
CMatrix4f& SClueIndicator::Current() { return transforms[renderFrame ? (*renderFrame & 1u) : 0u]; }

void SClueIndicator::SetPosition(const CVector3f& position)
{
    // Writing all the copies keeps the quad from jumping between an old and a new place as the
    // frame parity alternates.
    for (CMatrix4f& transform : transforms)
        transform.SetTranslation(position);
}

void SClueIndicator::SetPositionFromCurrent(const CVector3f& position)
{
    // The spare receives the old transform before the current one moves; the other parity's copy
    // is left alone, as it may be in use for drawing.
    transforms[2] = Current();
    Current().SetTranslation(position);
}

// Expects 0 to 1 and drops the fraction, so 0.5 is stored as 127. Draw turns the byte back into a
// float for the block's alpha.
void SClueIndicator::SetOpacity(float value) { opacity = static_cast<uint8_t>(value * 255.0f); }

void SClueIndicator::SetTexture(const std::string& name)
{
    textureName = name;
    auto* textures = NGraphicsEngine::CTextureManager::GetInstance();
    texture = textures ? textures->GetTexture(name) : nullptr;
}

void SClueIndicator::SetSize(float size)
{
    for (CMatrix4f& transform : transforms)
    {
        // SetIdentity wipes the translation, so it is saved first and written back after the
        // scale.
        const CVector3f translation = transform.GetTranslation();
        transform.SetIdentity();
        transform.SetScale(CVector3f(size, size, size));
        transform.SetTranslation(translation);
    }
}

void SClueIndicator::BuildQuad(const float colour[4])
{
    // Each row holds x, y, u and v. The corners lie one unit from the centre, so a size of 2 gives
    // a quad 4 units wide.
    static constexpr float kCorners[4][4] = {{-1.0f, -1.0f, 0.0f, 0.0f},
                                             {1.0f, -1.0f, 1.0f, 0.0f},
                                             {1.0f, 1.0f, 1.0f, 1.0f},
                                             {-1.0f, 1.0f, 0.0f, 1.0f}};
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        SVertex& vertex = vertices[i];
        vertex.position = CVector3f(kCorners[i][0], kCorners[i][1], 0.0f);
        vertex.u = kCorners[i][2];
        vertex.v = kCorners[i][3];
        for (int c = 0; c < 3; ++c)
            vertex.colour[c] = static_cast<uint8_t>(colour[c] * 255.0f);
        // Vertex alpha stays full because the fading comes from the block's own alpha, which Draw
        // sets from the opacity.
        vertex.colour[3] = 255;
    }
    // Two triangles share the diagonal between corners 1 and 3 and wind the same way, so both face
    // the same side.
    indices = {1, 2, 3, 1, 3, 0};
    initialised = true;
}

CClueIndicatorPool::CClueIndicatorPool()
{
    // The entries point at the pool's own frame counter, so one SetRenderFrame call switches them
    // all, and the pool must not move in memory while they are used.
    for (SClueIndicator& entry : m_entries)
        entry.renderFrame = &m_renderFrame;
    m_renderList.reserve(kIndicatorCount);
}

CClueIndicatorPool::~CClueIndicatorPool() { ReleaseDrawing(); }

void CClueIndicatorPool::BuildBlock(SClueIndicator& entry) const
{
    auto* factory = NGraphicsEngine::CRenderBlockFactory::GetInstance();
    // Leaving the entry without a block is harmless to the caller: Draw finds it empty and tries
    // again on its next call.
    if (!factory || !entry.initialised)
        return;
    NGraphicsEngine::CGenericRenderBlock generic;
    generic.kindName = "Open";
    // A non-zero sort key makes the block draw through its indices.
    generic.sortKey = 1;
    generic.vertices.resize(entry.vertices.size());
    for (size_t i = 0; i < entry.vertices.size(); ++i)
    {
        const SClueIndicator::SVertex& from = entry.vertices[i];
        NGraphicsEngine::SGenericVertex& to = generic.vertices[i];
        to = NGraphicsEngine::SGenericVertex{};
        to.position[0] = from.position.x;
        to.position[1] = from.position.y;
        to.position[2] = from.position.z;
        to.uv0[0] = from.u;
        to.uv0[1] = from.v;
        for (int c = 0; c < 4; ++c)
            to.colour[c] = float(from.colour[c]) / 255.0f;
    }
    generic.indices.assign(entry.indices.begin(), entry.indices.end());
    NGraphicsEngine::IRenderBlock* made = factory->CreateRenderBlockByName("Open");
    auto* block = dynamic_cast<NGraphicsEngine::CRenderBlockOpen*>(made);
    // The cast is null both when nothing was made and when the block has another type. A block
    // that was made but cannot be used goes back to the factory, or nobody would own it.
    if (!block || !block->CreateFromGeneric(generic))
    {
        if (made)
            factory->DestroyRenderBlock(made);
        return;
    }
    using NGraphicsEngine::CRenderBlockOpen;
    // Source alpha against inverse source alpha mixes by opacity: at 0.25 the result is a quarter
    // quad and three quarters background.
    block->SetState(CRenderBlockOpen::E_ALPHA_BLEND, true, 1);
    block->SetState(CRenderBlockOpen::E_SOURCE_BLEND, true, NPlatform::D3DBLEND_SRCALPHA);
    block->SetState(CRenderBlockOpen::E_DEST_BLEND, true, NPlatform::D3DBLEND_INVSRCALPHA);
    // Hidden by the ground in front of it, hiding nothing behind it.
    block->SetState(CRenderBlockOpen::E_DEPTH_WRITE, true, 0);
    block->SetState(CRenderBlockOpen::E_DEPTH_TEST, true, 1);
    block->cameraAttached = 0;
    NGraphicsEngine::InitRenderObject(entry.render, block);
}

bool CClueIndicatorPool::PrepareDrawing()
{
    auto* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    if (!engine || !m_built)
        return false;
    // The pass is looked up again on each drawing call because a stored pointer says nothing about
    // whether the engine still holds it.
    if (m_engine != engine || !engine->HasPass(m_pass))
    {
        // A new engine: what the old one held went with it.
        m_pass = engine->CreateRenderPass(kIndicatorPassId, true);
        m_pass->SetEnabled(true);
        m_engine = engine;
        for (SClueIndicator& entry : m_entries)
            entry.render = NGraphicsEngine::SRenderObject();
        DebugPrintf("CClueIndicatorPool: %d indicator quads drawn in pass %d\n", kIndicatorCount,
                    kIndicatorPassId);
    }
    return m_pass != nullptr;
}

void CClueIndicatorPool::ReleaseDrawing()
{
    auto* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    // Blocks and pass may only be returned to the engine that m_engine names; with another engine,
    // or none, the pointers are just forgotten.
    const bool ours = engine && engine == m_engine;
    for (SClueIndicator& entry : m_entries)
    {
        if (ours)
            NGraphicsEngine::ReleaseRenderBlockInstance(entry.render);
        entry.render = NGraphicsEngine::SRenderObject();
    }
    if (ours && engine->HasPass(m_pass))
        engine->DestroyRenderPass(m_pass);
    m_pass = nullptr;
    m_engine = nullptr;
    m_drawn = 0;
}

void CClueIndicatorPool::ReadSettings(const CPropertyContainer& settings)
{
    if (m_built)
        return;
    settings.GetFloat(IndicatorKey("size"), m_size);
    settings.GetString(IndicatorKey("active_texture"), m_activeTexture);
    settings.GetString(IndicatorKey("passive_texture"), m_passiveTexture);
    CVector4f v;
    if (settings.GetVec4(IndicatorKey("outline_color"), v))
        ToArray(v, m_outlineColour);
    if (settings.GetVec4(IndicatorKey("indicator_color"), v))
        ToArray(v, m_indicatorColour);
    char scheme[32];
    // An index of 2 looks up "color2". A scheme that is found replaces both colours read above,
    // and the quads are built afterwards because they copy the indicator colour into their
    // vertices.
    std::snprintf(scheme, sizeof scheme, "color%d", g_clueIndicatorColor);
    const CPropertyContainer* colours = nullptr;
    if (settings.FindByPath(scheme, colours) == 0 && colours)
    {
        // One work vector: a scheme without an outline takes its indicator colour.
        CVector4f work(1.0f, 1.0f, 1.0f, 1.0f);
        colours->GetVec4(IndicatorKey("indicator_color"), work);
        ToArray(work, m_indicatorColour);
        colours->GetVec4(IndicatorKey("outline_color"), work);
        ToArray(work, m_outlineColour);
    }
    for (SClueIndicator& entry : m_entries)
    {
        entry.BuildQuad(m_indicatorColour.data());
        entry.SetSize(m_size);
    }
    if (auto* textures = NGraphicsEngine::CTextureManager::GetInstance())
    {
        m_heldTextures[0] = textures->GetTexture(m_activeTexture);
        m_heldTextures[1] = textures->GetTexture(m_passiveTexture);
    }
    m_built = true;
}

SClueIndicator* CClueIndicatorPool::Acquire()
{
    for (SClueIndicator& entry : m_entries)
        if (!entry.inUse)
        {
            // The entry still carries the last user's transform and opacity, so the new owner must
            // set them before the next Draw.
            entry.inUse = true;
            return &entry;
        }
    return nullptr;
}

void CClueIndicatorPool::Draw(bool scopeOverlayShown, bool markersHidden)
{
    // Cleared before the early return, so hidden markers leave an empty list and not the last
    // frame's.
    m_renderList.clear();
    m_drawn = 0;
    if (scopeOverlayShown || markersHidden)
        return;
    const bool drawing = PrepareDrawing();
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    const CMatrix4f camera = cameras ? cameras->GetActiveCamera().world : CMatrix4f();
    for (SClueIndicator& entry : m_entries)
    {
        if (!entry.inUse)
            continue;
        // Listed before the drawing test, so the list is right even without an engine; m_drawn
        // counts only the quads that reached the pass.
        m_renderList.push_back(&entry);
        if (!drawing)
            continue;
        if (!entry.render.block)
            BuildBlock(entry);
        auto* block = dynamic_cast<NGraphicsEngine::CRenderBlockOpen*>(entry.render.block);
        if (!block || !entry.render.instance)
            continue;
        // Owners change only the entry's texture, so the block is brought into line here, and
        // touched only on a real change.
        if (block->GetMaterial().GetTexture(0) != entry.texture)
            block->GetMaterial().SetTexture(0, entry.texture);
        block->colour[3] = float(entry.opacity) / 255.0f;
        // The renderer reads the other parity's copy while this one is written.
        entry.render.data.world[m_renderFrame & 1u] = FacingIndicatorMatrix(entry.Current(), camera);
        m_pass->AddInstanceToPass(entry.render.instance);
        ++m_drawn;
    }
}

void CClueIndicatorPool::Release()
{
    m_renderList.clear();
    for (SClueIndicator& entry : m_entries)
    {
        entry.inUse = false;
        entry.texture.reset();
    }
}

int32_t CClueIndicatorPool::CountInUse() const
{
    int32_t count = 0;
    for (const SClueIndicator& entry : m_entries)
        count += entry.inUse;
    return count;
}
