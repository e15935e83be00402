#pragma once
#include "Base/Matrix.h"
#include "Game/World/GameObject.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// A curve's control points and placement, published under a name so that
// movers can follow it by naming it.
class CSplineObject : public CGameObject
{
    GAMEOBJECT_IDENTITY("CSplineObject", "CSplineObject", CGameObject)

    CSplineObject() = default;
    ~CSplineObject() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool GetTransform(CMatrix4f& matrix) const override;

    const std::vector<float>& GetControlPoints() const { return m_points; }
    uint32_t GetRegisteredKey() const { return m_key; }

    // The key of a name: lookup3 over the lower-cased text.
    static uint32_t MakeNameKey(std::string_view name);
    // The first registration of a key wins.
    static void Register(uint32_t key, const std::weak_ptr<CSplineObject>& spline);
    // Erases the entry only when it refers to owner or has expired, so a
    // duplicate going away leaves the first spline of its name reachable.
    static void Unregister(uint32_t key, const CSplineObject* owner);
    static std::weak_ptr<CSplineObject> Find(uint32_t key);

private:
    uint32_t m_key = 0;
    CMatrix4f m_world;
    std::vector<float> m_points;
};
