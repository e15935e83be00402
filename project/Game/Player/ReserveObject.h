#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Resources/InstanceCollection.h"

#include <cstdint>
#include <span>
#include <vector>

// One hunting reserve's outline on the ground, placed with the world. The
// player's update asks by reserve id whether the player stands inside.
class CReserveObject : public CGameObject, public CCollection<CReserveObject>
{
    GAMEOBJECT_IDENTITY("CReserveObject", "CReserveObject", CGameObject)

    // The key of the boundary's float list (x, y, z, tension per point).
    static constexpr uint32_t kBoundaryKey = 0x4070ccc1;

    CReserveObject() = default;
    ~CReserveObject() override;

    // "world", "reserve" and the boundary; the boundary is closed by its
    // first point once more.
    void SetProperties(const CPropertyContainer& node) override;
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    // The outline 3 units above its points.
    void DebugRender(CRenderContext* context) override;

    int32_t GetReserveId() const { return m_reserveId; }
    const std::vector<CVector3f>& GetBoundary() const { return m_boundary; }
    bool Contains(const CVector3f& position) const;

private:
    std::vector<CVector3f> m_boundary;
    int32_t m_reserveId = 0;
    CMatrix4f m_world;
};

// Even-odd rule in the x-z plane; never inside under three points. A point
// level with a vertex counts the edge above it, not the one below.
bool PointInPolygon(std::span<const CVector3f> polygon, const CVector3f& position);

// The first reserve object of that id decides; false when there is none.
bool IsInsideReserve(int32_t reserveId, const CVector3f& position);
