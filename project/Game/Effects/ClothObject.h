#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Resources/InstanceCollection.h"

#include <cstdint>
#include <string>

// A cloth flag's description (size, grid, weight, stiffness, material
// textures) that follows the matrix sent by its event, keeping the placement
// it had relative to the first matrix received.
class CClothObject : public CGameObject, public NEvent::CEventHandler, public CCollection<CClothObject>
{
    GAMEOBJECT_IDENTITY("CClothObject", "CClothObject", CGameObject)

    static constexpr uint32_t kGridWidthKey = 0x92C420ACu;
    static constexpr uint32_t kGridHeightKey = 0x44721143u;
    static constexpr uint32_t kDiffuseTextureKey = 0xDD74DBB8u;
    static constexpr uint32_t kNormalTextureKey = 0x4C48D0D0u;
    static constexpr uint32_t kPropertiesTextureKey = 0x633A18F7u;
    static constexpr uint32_t kFollowEventsKey = 0x9BD6FA33u;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    bool NeedsUpdate() const override { return true; }
    bool GetTransform(CMatrix4f& matrix) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    // The matrix of the follow event.
    void Follow(const CMatrix4f& matrix);

    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    float GetWeight() const { return m_weight; }
    float GetStiffness() const { return m_stiffness; }
    int32_t GetGridWidth() const { return m_gridWidth; }
    int32_t GetGridHeight() const { return m_gridHeight; }
    const std::string& GetDiffuseTexture() const { return m_diffuseTexture; }
    const std::string& GetNormalTexture() const { return m_normalTexture; }
    const std::string& GetPropertiesTexture() const { return m_propertiesTexture; }
    bool IsOffsetKnown() const { return m_offsetKnown != 0; }

private:
    float m_width = 8.0f;
    float m_height = 8.0f;
    float m_weight = 2.0f;
    float m_stiffness = 3.0f;
    int32_t m_gridWidth = 16;
    int32_t m_gridHeight = 16;
    std::string m_diffuseTexture = "flag.dds";
    std::string m_normalTexture = "flagnormal.dds";
    std::string m_propertiesTexture = "flagproperties.dds";
    uint8_t m_offsetKnown = 0;
    CMatrix4f m_offset;
    CMatrix4f m_transform;
    CSendEvent m_followEvents;
};
