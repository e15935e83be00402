#include "Game/AnimalPopulation/ClueIndicator.h"

#include "Base/PropertyContainer.h"
#include "Graphics/TextureManager.h"

#include <cstdio>

namespace
{
uint32_t IndicatorKey(const char* name) { return CPropertyContainer::MakeKey(name); }

void ToArray(const CVector4f& v, std::array<float, 4>& out) { out = {v.x, v.y, v.z, v.w}; }
} // namespace

CMatrix4f& SClueIndicator::Current() { return transforms[renderFrame ? (*renderFrame & 1u) : 0u]; }

void SClueIndicator::SetPosition(const CVector3f& position)
{
    for (CMatrix4f& transform : transforms)
        transform.SetTranslation(position);
}

void SClueIndicator::SetPositionFromCurrent(const CVector3f& position)
{
    transforms[2] = Current();
    Current().SetTranslation(position);
}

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
        const CVector3f translation = transform.GetTranslation();
        transform.SetIdentity();
        transform.SetScale(CVector3f(size, size, size));
        transform.SetTranslation(translation);
    }
}

void SClueIndicator::BuildQuad(const float colour[4])
{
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
        vertex.colour[3] = 255;
    }
    indices = {1, 2, 3, 1, 3, 0};
    initialised = true;
}

CClueIndicatorPool::CClueIndicatorPool()
{
    for (SClueIndicator& entry : m_entries)
        entry.renderFrame = &m_renderFrame;
    m_renderList.reserve(kIndicatorCount);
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
    m_built = true;
}

SClueIndicator* CClueIndicatorPool::Acquire()
{
    for (SClueIndicator& entry : m_entries)
        if (!entry.inUse)
        {
            entry.inUse = true;
            return &entry;
        }
    return nullptr;
}

void CClueIndicatorPool::Draw(bool scopeOverlayShown, bool markersHidden)
{
    m_renderList.clear();
    if (scopeOverlayShown || markersHidden)
        return;
    for (const SClueIndicator& entry : m_entries)
        if (entry.inUse)
            m_renderList.push_back(&entry);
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
