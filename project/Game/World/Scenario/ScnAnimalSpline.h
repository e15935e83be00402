#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NScenario
{
// A path of world points a spawned animal walks along. Until the scenario
// objects are read from scenario files, the game and tests fill it in.
class CScnAnimalSpline
{
public:
    int32_t GetPointCount() const { return int32_t(m_points.size()); }
    // Out-of-range indices answer the origin.
    CVector3f GetPoint(int32_t index) const
    {
        return index >= 0 && index < GetPointCount() ? m_points[size_t(index)] : CVector3f();
    }
    void SetPoints(std::vector<CVector3f> points) { m_points = std::move(points); }

    bool IsLooping() const { return m_loop; }
    void SetLooping(bool loop) { m_loop = loop; }
    bool IsPaused() const { return m_paused; }
    void SetPaused(bool paused) { m_paused = paused; }
    bool IgnoresPointsOfInterest() const { return m_ignoreInterest; }
    void SetIgnoresPointsOfInterest(bool ignore) { m_ignoreInterest = ignore; }
    bool IsFinished() const { return m_finished; }
    void SetFinished(bool finished) { m_finished = finished; }

private:
    std::vector<CVector3f> m_points;
    bool m_loop = false;
    bool m_paused = false;
    bool m_ignoreInterest = false;
    bool m_finished = false;
};

// The scenario object that spawned an animal, as far as the animal reads it:
// the first of its splines.
class CScnAnimalSpawn
{
public:
    std::shared_ptr<CScnAnimalSpline> GetFirstSpline() const { return m_firstSpline.lock(); }
    void SetFirstSpline(const std::shared_ptr<CScnAnimalSpline>& spline) { m_firstSpline = spline; }

private:
    std::weak_ptr<CScnAnimalSpline> m_firstSpline;
};
} // namespace NScenario
