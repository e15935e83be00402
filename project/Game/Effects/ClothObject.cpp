#include "Game/Effects/ClothObject.h"

#include "Base/PropertyContainer.h"
#include "Game/World/WorldEventData.h"

namespace
{
uint32_t ClothKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

void CClothObject::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetFloat(ClothKey("width"), m_width);
    node.GetFloat(ClothKey("height"), m_height);
    node.GetFloat(ClothKey("weight"), m_weight);
    node.GetFloat(ClothKey("stiffness"), m_stiffness);
    node.GetInt(kGridWidthKey, m_gridWidth);
    node.GetInt(kGridHeightKey, m_gridHeight);
    node.GetString(kDiffuseTextureKey, m_diffuseTexture);
    node.GetString(kNormalTextureKey, m_normalTexture);
    node.GetString(kPropertiesTextureKey, m_propertiesTexture);
    node.GetMatrix(ClothKey("world"), m_transform);
    CSendEvent::LoadAndSubscribe(m_followEvents, kFollowEventsKey, this, "CMatrix4f*", node);
}

bool CClothObject::Update(float dt)
{
    (void)dt;
    return true;
}

bool CClothObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_transform;
    return true;
}

void CClothObject::HandleEvent(CEventChannel* channel, void* data)
{
    if (m_followEvents.Contains(channel))
        if (const CMatrix4f* matrix = GetWorldEventData<CMatrix4f>(data))
            Follow(*matrix);
}

void CClothObject::Follow(const CMatrix4f& matrix)
{
    if (m_offsetKnown)
    {
        m_transform = m_offset * matrix;
        return;
    }
    // A matrix without an inverse gives no placement to keep.
    CMatrix4f inverse = matrix;
    if (!inverse.Invert())
        return;
    m_offset = m_transform * inverse;
    m_offsetKnown = 1;
}
