/*
 * Draws a four-colour quad through an orthographic camera as a screen backdrop. The first Draw
 * builds the quad, its texture and the camera; later ones only queue the quad's instance and let
 * the base pass draw it. The corner colours are copied into the vertices during Build, so changing
 * them afterwards shows only after another Build.
 */
#include "Graphics/GradientPass.h"

#include "Base/Debug.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderObject.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "platform/Render/RenderTypes.h"

namespace NGraphicsEngine
{
namespace
{
SGenericVertex GradientVertex(float x, float y, float u, float v, const float colour[4])
{
    SGenericVertex vertex{};
    vertex.position[0] = x;
    vertex.position[1] = y;
    vertex.uv0[0] = u;
    vertex.uv0[1] = v;
    for (int i = 0; i < 4; ++i)
        vertex.colour[i] = colour[i];
    return vertex;
}
} // namespace

CGradientPass::CGradientPass() : CRenderPass(kId) {}

// Defined here, where SRenderObject is a complete type, as the unique_ptr needs for deletion.
CGradientPass::~CGradientPass() { ReleaseQuad(); }

void CGradientPass::ReleaseQuad()
{
    if (!m_quad)
        return;
    // The instance is released while the object that refers to it still exists.
    ReleaseRenderBlockInstance(*m_quad);
    m_quad.reset();
}

void CGradientPass::Build()
{
    ReleaseQuad();
    if (CTextureManager* textures = CTextureManager::GetInstance())
    {
        const uint32_t white = 0xFFFFFFFFu;
        m_texture = textures->CreateTexture(1, 1, NPlatform::D3DFMT_A8R8G8B8, "White_Dum", 1, 0, &white);
    }
    CGenericRenderBlock generic;
    generic.material.SetTexture(0, m_texture);
    // Two triangles with their shared corners written out twice, so the indices simply count from
    // 0 to 5.
    generic.vertices = {
        GradientVertex(-0.5f, 0.5f, 0, 0, topLeft),     GradientVertex(-0.5f, -0.5f, 0, 1, bottomLeft),
        GradientVertex(0.5f, 0.5f, 1, 0, topRight),     GradientVertex(-0.5f, -0.5f, 0, 1, bottomLeft),
        GradientVertex(0.5f, -0.5f, 1, 1, bottomRight), GradientVertex(0.5f, 0.5f, 1, 0, topRight)};
    generic.indices = {0, 1, 2, 3, 4, 5};

    m_quad = std::make_unique<SRenderObject>();
    InitRenderObject(*m_quad);
    m_quad->data.world[0] = CMatrix4f();
    m_quad->data.world[1] = CMatrix4f();
    m_quad->data.previousWorld = CMatrix4f();
    if (m_quad->block)
        m_quad->block->CreateFromGeneric(generic);

    SetState(0, 0);
    SetState(1, 0);

    if (CCameraManager* cameras = CCameraManager::GetInstance())
    {
        CCamera* camera = cameras->CreateCamera();
        // Slightly less than the quad's width of 1, so the quad reaches about 0.005 past each edge
        // and leaves no uncovered border.
        camera->orthographicWidth = 0.99f;
        camera->orthographicHeight = 0.99f;
        camera->orthographic = true;
        camera->projectionDirty = true;
        camera->world = camera->liveWorld = CMatrix4f();
        camera->projection = camera->liveProjection = CMatrix4f();
        camera->BuildProjection();
        SetCamera(camera);
    }
    // Set even when a manager or the block was missing, so Draw does not try to build again every
    // frame.
    m_built = true;
    const auto* block = m_quad ? dynamic_cast<const CRenderBlock*>(m_quad->block) : nullptr;
    DebugPrintf("CGradientPass: backdrop quad built, %u vertices, texture %s\n",
                block ? block->GetVertexCount() : 0u, m_texture ? "White_Dum" : "none");
}

void CGradientPass::Draw()
{
    if (!m_built)
        Build();
    if (!(GetFlags() & E_CLEAR_COLOUR))
        return;
    if (m_quad && m_quad->instance)
        AddInstance(m_quad->instance, true, false);
    CRenderPass::Draw();
}
} // namespace NGraphicsEngine
