#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <memory>

class CAIPatchManager;
class CResourceStreamer;
class CVector3f;

// Simulates the animal populations.
class CAnimalPopulationManager : public IAppSystem, public CSingle<CAnimalPopulationManager>
{
public:
    // streamer: null for the global one.
    explicit CAnimalPopulationManager(CResourceStreamer* streamer = nullptr);
    ~CAnimalPopulationManager() override;
    CAnimalPopulationManager(const CAnimalPopulationManager&) = delete;
    CAnimalPopulationManager& operator=(const CAnimalPopulationManager&) = delete;

    const char* GetName() const override { return "CAnimalPopulationManager"; }
    // The start reserve ("startup_settings" / "reserve") and the animals'
    // navigation patches for it.
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // Every frame with the player's position.
    void Update(const CVector3f& playerPosition);

    int32_t GetReserve() const { return m_reserve; }
    CAIPatchManager* GetPatchManager() const { return m_patches.get(); }

private:
    void ReportResidentPatches();

    CResourceStreamer* m_streamer;
    std::unique_ptr<CAIPatchManager> m_patches;
    int32_t m_reserve = 0;
    bool m_patchesReported = false;
};
