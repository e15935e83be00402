#pragma once
#include "Base/Matrix.h"
#include "Base/Spline.h"
#include "Game/World/GameObject.h"

#include <memory>
#include <string>

class CRoad;

// A road placed as a game object: its curve in object space, placed by its
// matrix into one road of the road network, which it keeps there while it
// lives. Every move or new curve rebuilds the road and refreshes the road
// meshes in range.
class CRoadObject : public CGameObject
{
    GAMEOBJECT_IDENTITY("CRoadObject", "CRoadObject", CGameObject)

    // Keys known only by their hash.
    static constexpr uint32_t kStartMarkerKey = 0xb7f29d42u;
    static constexpr uint32_t kEndMarkerKey = 0xbda1184au;
    static constexpr uint32_t kExtraKindKey = 0xc9b41f98u;
    static constexpr uint32_t kRoadNameKey = 0x44d035c7u;
    static constexpr uint32_t kDebugDrawKey = 0x37d3dec5u;
    static constexpr uint32_t kFlattenTerrainKey = 0xeae583aau;
    static constexpr uint32_t kSidewalkLeftKey = 0x83595d70u;
    static constexpr uint32_t kSidewalkRightKey = 0x19e69780u;
    static constexpr uint32_t kSidewalkOffsetLeftKey = 0x48684154u;
    static constexpr uint32_t kSidewalkOffsetRightKey = 0x04ac088au;
    static constexpr uint32_t kUseCrossStepsKey = 0x295b043bu;
    static constexpr uint32_t kCrossStepsKey = 0x810f57ffu;
    static constexpr uint32_t kUseOverrideKey = 0x0f0b6093u;
    static constexpr uint32_t kOverrideKey = 0x3e806daau;

    CRoadObject();
    ~CRoadObject() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool NeedsUpdate() const override { return false; }
    void DebugRender(CRenderContext* context) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool Validate(std::vector<std::string>& errors) const override;
    bool GetWorldBoundingBox(CAABB& box) const override;

    void SetSpline(const CSpline& curve);
    void Rebuild();
    void GetWorldControlPoints(CSpline& out) const;

    const std::shared_ptr<CRoad>& GetRoad() const { return m_road; }
    const std::string& GetObjectName() const { return m_name; }
    float GetHalfWidth() const { return m_halfWidth; }
    bool IsSplineValid() const { return m_splineValid; }

private:
    bool m_startMarker = false;
    bool m_endMarker = false;
    CMatrix4f m_world;
    std::string m_name;
    float m_halfWidth = 1.0f;
    int32_t m_roadType = 0;
    int32_t m_extraKind = 0;
    std::string m_roadName;
    bool m_splineValid = false;
    bool m_isGenerated = false;
    bool m_debugDraw = true;
    bool m_valid = true;
    bool m_flattenTerrain = false;
    float m_sidewalks[2] = {0.0f, 0.0f};
    float m_sidewalkOffsets[2] = {1.0f, 1.0f};
    CSpline m_localCurve;
    std::shared_ptr<CRoad> m_road;
};

// A named marker with a width and a road kind; nothing in the road system
// reads it.
class CRoadHelperObject : public CGameObject
{
    GAMEOBJECT_IDENTITY("CRoadHelperObject", "CRoadHelperObject", CGameObject)

    CRoadHelperObject();
    void SetProperties(const CPropertyContainer& node) override;
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;

    const std::string& GetHelperName() const { return m_helperName; }
    float GetWidth() const { return m_width; }
    int32_t GetRoadType() const { return m_roadType; }

private:
    CMatrix4f m_world;
    int32_t m_roadType = 0;
    std::string m_name;
    std::string m_helperName;
    float m_width = 1.0f;
};
