#include "Base/SendEvent.h"
#include "Game/AI/SpawnSystem.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/Player/Player.h"
#include "Graphics/CameraManager.h"

namespace
{
// The parts of the game that exist answer; the rest keep the neutral
// defaults until they land.
class CGameClueServices final : public IClueServices
{
public:
    bool FindFreeSpawnPosition(CVector3f& out, const CVector3f& point, float radius, float raise) override
    {
        CSpawnSystem* spawn = CSpawnSystem::GetInstance();
        return spawn && spawn->GetAnimalSpawner().FindFreeSpawnPosition(out, point, radius, raise);
    }
    bool GetCamera(CVector3f& position, CVector3f& forward) const override
    {
        const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        if (!cameras)
            return IClueServices::GetCamera(position, forward);
        const CMatrix4f& world = cameras->GetActiveCamera().world;
        position = world.GetRow(3);
        forward = world.GetRow(2);
        return true;
    }
    float GetSkillFraction(int32_t row, int32_t species, bool allowBelowMinimum) const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        return player ? player->GetSkills().GetSkillFraction(row, species, allowBelowMinimum) : -1.0f;
    }
    float GetSpottingRate(int32_t species) const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        return player ? player->GetSkills().GetSpottingRate(species) : 0.0f;
    }
    void GetSpottingDecayFactors(float& k1, float& k0) const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        if (!player)
            return IClueServices::GetSpottingDecayFactors(k1, k0);
        k1 = player->GetSkills().spottingResetMultiplier;
        k0 = player->GetSkills().spottingResetTime;
    }
    void SendUiEvent(const char* name) override { CSendEvent::SendMsg(name, "", nullptr); }
};
} // namespace

IClueServices& GetGameClueServices()
{
    static CGameClueServices services;
    return services;
}
