#pragma once
#include "Base/Vector.h"
#include "Game/World/GameObject.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IAITerrain;
namespace NVumAI
{
class CCoverObject;
class IDebugDrawer;
} // namespace NVumAI

// Cover placed in the world: each child describes a corner (16 floats, four
// points) or a fire line (12 floats, three points). The nodes are checked
// against the terrain's tilt at load and against the world by Validate.
class CAICoverGameObject : public CGameObject
{
    GAMEOBJECT_IDENTITY("CAICoverGameObject", "CAICoverGameObject", CGameObject)

    // Whether a sphere swept from start to end hits something, and the name
    // of the object it hits first (empty for one without a name).
    using TSweep =
        std::function<bool(const CVector3f& start, const CVector3f& end, float radius, std::string& obstacle)>;

    CAICoverGameObject();
    ~CAICoverGameObject() override;

    void SetProperties(const CPropertyContainer& node) override;
    // The world places the object once it is loaded.
    void PostLoad() override;
    void OnPlacedOnTerrain();
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    bool Validate(std::vector<std::string>& errors) const override;
    void OnParentDestroyed();
    void DebugRender(CRenderContext* context) override;
    void DebugDraw(NVumAI::IDebugDrawer& drawer, bool detailed) const;

    // The landscape and the physics world unless a test hands in its own.
    void SetProbes(const IAITerrain* terrain, TSweep sweep);

    const std::shared_ptr<NVumAI::CCoverObject>& GetCoverObject() const { return m_cover; }

private:
    void AddCorners(const CPropertyContainer& child);
    void AddFireLine(const CPropertyContainer& child);
    // Skips claimed and unusable nodes.
    void AdjustToTerrain();
    void CheckOrientations(bool everyNode);
    const IAITerrain& Terrain() const;
    bool Sweep(const CVector3f& start, const CVector3f& end, float radius, std::string& obstacle) const;

    std::shared_ptr<NVumAI::CCoverObject> m_cover;
    bool m_adjustToTerrain = false;
    bool m_notYetAdjusted = true;
    bool m_disableWhenParentDestructs = false;
    float m_terrainOffset = 0.0f;
    float m_cornerMaxRotation = 15.0f;
    bool m_userFlag = true;
    const IAITerrain* m_terrain = nullptr;
    TSweep m_sweep;
};
