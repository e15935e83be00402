#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NScenario
{
class CScnAnimalSpawn;

// A path of points a spawned animal walks along, a child of its animal
// spawn. The points are read in the spline's own space and kept in world
// space; the spawn faces the group along the first two.
class CScnAnimalSpline : public CGameObject, public IScenarioObject
{
public:
    GAMEOBJECT_IDENTITY("CScnAnimalSpline", "CScnAnimalSpline", CGameObject)

    static constexpr uint32_t kLoopKey = 0x05050C16u;

    CScnAnimalSpline();
    ~CScnAnimalSpline() override;

    void SetProperties(const CPropertyContainer& node) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void DebugRender(CRenderContext* context) override;
    void OnScenarioStart() override {}
    void OnScenarioStop() override {}

    int32_t GetPointCount() const { return int32_t(m_worldPoints.size()); }
    // Out-of-range indices answer the origin.
    CVector3f GetPoint(int32_t index) const;
    const std::string& GetSplineName() const { return m_name; }
    // Points given in world space (tools and tests); w is 0.
    void SetPoints(const std::vector<CVector3f>& points);

    // What the animals' follow action reads and writes. The hold and the end
    // belong to the spawn that owns the spline; a spline without one keeps
    // its own.
    bool IsLooping() const { return m_loop; }
    void SetLooping(bool loop) { m_loop = loop; }
    bool IsPaused() const;
    void SetPaused(bool paused) { m_paused = paused; }
    bool IgnoresPointsOfInterest() const { return m_ignoreInterest; }
    void SetIgnoresPointsOfInterest(bool ignore) { m_ignoreInterest = ignore; }
    bool IsFinished() const { return m_finished; }
    void SetFinished(bool finished);

private:
    void BuildWorldPoints();
    std::shared_ptr<CScnAnimalSpawn> GetSpawn() const;

    std::string m_name;
    CMatrix4f m_placement;
    std::vector<CVector4f> m_localPoints;
    std::vector<CVector4f> m_worldPoints;
    bool m_loop = false;
    bool m_paused = false;
    bool m_ignoreInterest = false;
    bool m_finished = false;
};
} // namespace NScenario

// The animals reach the spline through the spawn.
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpawn.h"
