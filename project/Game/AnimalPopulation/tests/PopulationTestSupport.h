#pragma once
// A still, level world at noon seen from one place (the origin unless
// told), and a spawner that makes no bodies: population tests and benchmarks
// that step abstract animals only.
#include "Game/AnimalPopulation/PopulationServices.h"

#include <memory>

namespace NPopulationTest
{
class CLevelPopulationWorld final : public IPopulationWorld
{
public:
    explicit CLevelPopulationWorld(float height = 0.0f, const CVector3f& camera = CVector3f())
        : m_height(height), m_camera(camera)
    {
    }
    float GetHourOfDay() const override { return 12.0f; }
    bool GetCameraPosition(CVector3f& position) const override
    {
        position = m_camera;
        return true;
    }
    float GetTerrainHeight(const CVector3f&) const override { return m_height; }
    CVector3f GetTerrainNormal(const CVector3f&) const override { return {0.0f, 1.0f, 0.0f}; }
    int32_t GetGroundKind(const CVector3f&) const override { return 1; }
    bool IsRunning() const override { return true; }

private:
    float m_height;
    CVector3f m_camera;
};

class CBodilessSpawner final : public IAnimalCharacterSpawner
{
public:
    std::shared_ptr<IPopulationCharacter> SpawnCharacter(const SAnimalSpawnRequest&) override
    {
        return nullptr;
    }
    void ReleaseCharacter(const std::shared_ptr<IPopulationCharacter>&) override {}
    bool FindNavigablePosition(CVector3f&, int32_t) override { return false; }
    bool IsSphereBlocked(const CVector3f&, float) override { return false; }
};
} // namespace NPopulationTest
