#include "Game/AnimalPopulation/AnimalPopulationManager.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AIPatchManager.h"

CAnimalPopulationManager::CAnimalPopulationManager(CResourceStreamer* streamer) : m_streamer(streamer) {}

CAnimalPopulationManager::~CAnimalPopulationManager() = default;

bool CAnimalPopulationManager::InitializeSystem(const CPropertyContainer* settings)
{
    if (settings)
        settings->GetChild(CPropertyContainer::MakeKey("startup_settings"))
            .GetInt(CPropertyContainer::MakeKey("reserve"), m_reserve);
    m_patches = std::make_unique<CAIPatchManager>(nullptr, m_streamer);
    m_patches->SetReserve(m_reserve);
    m_patchesReported = false;
    return true;
}

void CAnimalPopulationManager::Update(const CVector3f& playerPosition)
{
    if (!m_patches)
        return;
    m_patches->Update(playerPosition);
    ReportResidentPatches();
}

void CAnimalPopulationManager::ReportResidentPatches()
{
    if (m_patchesReported || m_patches->IsLoading() || m_patches->GetPendingCount() != 0)
        return;
    const CAIPatchManager::SPatchSlot* centre = m_patches->GetNeighbour(0, 0);
    if (!centre)
        return;
    int loaded = 0;
    int failed = 0;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx)
            if (const CAIPatchManager::SPatchSlot* slot = m_patches->GetNeighbour(dx, dz))
            {
                loaded += slot->state == CAIPatchManager::E_LOADED;
                failed += slot->state == CAIPatchManager::E_FAILED;
            }
    m_patchesReported = true;
    DebugPrintf("CAnimalPopulationManager: navigation patches %d..%d x %d..%d of reserve %d: %d loaded, %d "
                "failed\n",
                centre->x - 1, centre->x + 1, centre->z - 1, centre->z + 1, m_reserve, loaded, failed);
}
