/*
 * Draws a window as a textured quad by keeping a render block and its instance data in step with
 * the window's state. Setters record texture, rectangle and angle and mark the window dirty;
 * Update then refreshes the alpha, rebuilds the quad if needed and queues the instance in the GUI
 * pass under the window's layer. A texture set directly takes precedence over one loaded by name.
 * The instance refers to the quad and data by raw pointer, which is why destruction hands them to
 * the render engine's release queues.
 */
#include "Game/Gui/GuiImage.h"

#include "Base/PropertyContainer.h"
#include "Game/Gui/GuiSystem.h"
#include "Graphics/GuiPass.h"
#include "Graphics/RenderBlock2DTex1.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"

#include <algorithm>

CGuiImage::CGuiImage()
    : m_object(std::make_unique<NGraphicsEngine::SRenderInstanceData>()),
      m_quad(std::make_unique<NGraphicsEngine::CRenderBlock2DTex1>())
{
    m_quad->CreateQuadBuffer();
    m_instance = NGraphicsEngine::CRenderBlockInstance::Create();
    // The instance gets raw pointers to both objects, so they must outlive it. Without an instance
    // the window still works, but Update queues nothing.
    if (m_instance)
    {
        m_instance->SetRenderBlock(m_quad.get());
        m_instance->SetRenderData(m_object.get());
    }
}

CGuiImage::~CGuiImage()
{
    // The pass entry goes first, so the pass no longer names the instance once its release is
    // queued.
    if (CGuiSystem* gui = CGuiSystem::GetInstance(); gui && gui->GetGuiPass() && m_instance)
        gui->GetGuiPass()->RemoveEntry(m_instance);
    if (m_instance)
        NGraphicsEngine::QueueInstanceRelease(m_instance);
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    // When either is missing, the unique_ptrs still own the quad and data and free them as usual.
    if (engine && m_instance)
    {
        engine->QueueRenderBlockRelease(m_quad.release());
        // The instance's data must outlive it as well.
        std::shared_ptr<void> object(m_object.release(),
                                     [](void* data) { delete static_cast<NGraphicsEngine::SRenderInstanceData*>(data); });
        engine->QueueSharedRelease(object);
    }
}

const uint8_t* CGuiImage::GetColour() const { return m_object->colour0; }

bool CGuiImage::HasTexture() const { return m_overrideTexture || m_texture; }

void CGuiImage::SetProperties(const CPropertyContainer& properties)
{
    CGuiWindow::SetProperties(properties);
    std::string name;
    const bool named = properties.GetStringByName("texture_name", name);
    // Edges absent from the properties are meant to keep their current values, and they are read
    // before SetTexture because it takes the whole rectangle.
    NGuiProperties::ReadFloat(properties, "texture_left", m_textureLeft);
    NGuiProperties::ReadFloat(properties, "texture_top", m_textureTop);
    NGuiProperties::ReadFloat(properties, "texture_right", m_textureRight);
    NGuiProperties::ReadFloat(properties, "texture_bottom", m_textureBottom);
    if (named)
        SetTexture(name, m_textureLeft, m_textureTop, m_textureRight, m_textureBottom);
    float angle = m_angle;
    if (NGuiProperties::ReadFloat(properties, "angle", angle))
        SetAngle(angle);
    const CGuiSystem* gui = CGuiSystem::GetInstance();
    // This follows SetAngle so that it sees the new angle. A 16:9 screen (about 1.78) passes the
    // test and 4:3 (about 1.33) does not; an unrotated image never gets the flag.
    const bool wide = gui && gui->GetAspectRatio() > 1.5f && m_angle != 0.0f;
    m_imageFlags = uint16_t(wide ? (m_imageFlags | E_WIDE_ROTATION) : (m_imageFlags & ~E_WIDE_ROTATION));
    int32_t additive = 0;
    if (NGuiProperties::ReadInt(properties, "additive_blend", additive))
        m_imageFlags = uint16_t(additive != 0 ? (m_imageFlags | E_ADDITIVE) : (m_imageFlags & ~E_ADDITIVE));
    m_flags |= E_DIRTY;
}

void CGuiImage::SetAngle(float angle)
{
    if (angle == m_angle)
        return;
    m_angle = angle;
    m_flags |= E_DIRTY;
}

void CGuiImage::LoadTexture()
{
    NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance();
    // With no manager or an empty name the texture becomes null, and the material is given that
    // null too, so it does not keep the previous texture.
    m_texture = textures && !m_textureName.empty() ? textures->GetTexture(m_textureName) : nullptr;
    m_quad->GetMaterial().SetTexture(0, m_texture);
}

void CGuiImage::SetTexture(const std::string& name, float left, float top, float right, float bottom)
{
    m_textureName = name;
    LoadTexture();
    m_textureLeft = left;
    m_textureTop = top;
    m_textureRight = right;
    m_textureBottom = bottom;
    m_flags |= E_DIRTY;
}

void CGuiImage::SetTexture(std::shared_ptr<NGraphicsEngine::ITextureBase> texture, float left, float top,
                           float right, float bottom)
{
    m_overrideTexture = std::move(texture);
    // The block holds only a raw pointer, and m_overrideTexture keeps the texture alive behind it.
    // Passing null brings the named texture back.
    m_quad->overrideTexture = m_overrideTexture.get();
    m_textureLeft = left;
    m_textureTop = top;
    m_textureRight = right;
    m_textureBottom = bottom;
    m_flags |= E_DIRTY;
}

void CGuiImage::ClearTexture()
{
    // The name has to go as well, or the next SetUV would load the texture again.
    m_textureName.clear();
    m_texture.reset();
    m_overrideTexture.reset();
    m_quad->overrideTexture = nullptr;
    m_quad->GetMaterial().SetTexture(0, nullptr);
    m_flags |= E_DIRTY;
}

void CGuiImage::SetUV(float left, float top, float right, float bottom)
{
    // A named texture that was not available earlier is retried here, ahead of the early return,
    // so even a call with an unchanged rectangle can pick it up.
    if (!m_texture && !m_textureName.empty())
        LoadTexture();
    if (left == m_textureLeft && top == m_textureTop && right == m_textureRight && bottom == m_textureBottom)
        return;
    m_textureLeft = left;
    m_textureTop = top;
    m_textureRight = right;
    m_textureBottom = bottom;
    m_flags |= E_DIRTY;
}

void CGuiImage::BuildQuad()
{
    const CGuiSystem* gui = CGuiSystem::GetInstance();
    const float width = gui ? float(gui->GetScreenWidth()) : 0.0f;
    const float height = gui ? float(gui->GetScreenHeight()) : 0.0f;
    NGraphicsEngine::S2DTex1Quad quad;
    // The window's absolute position and size are fractions of the screen, while the quad wants
    // its centre and half extents in pixels. With x 0.25 and width 0.5 on a 1280 wide screen, the
    // centre is 320 + 320 = 640 and the half width 320.
    quad.x = m_absoluteX * width + m_absoluteWidth * 0.5f * width;
    quad.y = m_absoluteY * height + m_absoluteHeight * 0.5f * height;
    quad.halfWidth = m_absoluteWidth * 0.5f * width;
    quad.halfHeight = m_absoluteHeight * 0.5f * height;
    quad.angle = m_angle;
    quad.uLeft = m_textureLeft;
    quad.vTop = m_textureTop;
    quad.uRight = m_textureRight;
    quad.vBottom = m_textureBottom;
    quad.additive = (m_imageFlags & E_ADDITIVE) != 0;
    quad.aspect = (m_imageFlags & E_WIDE_ROTATION) != 0;
    m_quad->SetQuad(quad);
}

void* CGuiImage::Update()
{
    // Taken before the base update, so the decision rests on the flags as they stood on entry. A
    // dirty parent counts too, since the absolute rectangle may depend on it.
    const bool dirty = IsDirty() || (m_parent && m_parent->IsDirty());
    void* data = CGuiWindow::Update();
    if (m_parent)
    {
        // Alpha goes straight into the instance data, so a fade needs no new quad. The product is
        // truncated: a parent at 0.5 with an own alpha of 255 gives 127.
        const uint8_t alpha = uint8_t(m_parent->GetAlpha() * float(m_alpha));
        if (alpha != m_object->colour0[3])
            m_object->colour0[3] = alpha;
    }
    else
        m_object->colour0[3] = m_alpha;
    if (!IsVisible() || !HasTexture())
        return data;
    // An unchanged window reuses its quad, but one that has no valid quad yet is built even when
    // nothing is dirty.
    if (dirty || !m_quad->IsQuadValid())
        BuildQuad();
    CGuiSystem* gui = CGuiSystem::GetInstance();
    if (m_quad->IsQuadValid() && m_instance && gui && gui->GetGuiPass())
        gui->GetGuiPass()->AddEntry(int32_t(m_layer), m_instance);
    return data;
}
