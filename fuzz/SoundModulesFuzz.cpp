// Sound module settings files: the user, traffic, crowd, weapon and character
// modules read their
// file as the module tree hands it to them (the first byte picks the module).
// With no sound backend behind them, banks are unknown; what they read must
// still hold together.
#include "FuzzSupport/FuzzSupport.h"
#include "SoundLibrary/SModCharacters.h"
#include "SoundLibrary/SModCrowds.h"
#include "SoundLibrary/SModUser.h"
#include "SoundLibrary/SModWeapon.h"
#include "SoundLibrary/SoundEnvelopes.h"
#include "TestSupport/TempFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    if (size == 0)
        return 0;
    static const NTest::CTempFolder folder;
    const std::string path =
        folder.Write("module.bin", std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    switch (data[0] % 5)
    {
    case 0:
    {
        NSoundLibrary::CSMod_User user(true, 0);
        user.Initialize(path);
        FUZZ_CHECK(!user.HasSoundBank(-1));
        FUZZ_CHECK(user.CreateSound(-1, 0) == nullptr);
        break;
    }
    case 1:
    {
        NSoundLibrary::CSMod_Traffic traffic(true, 0);
        traffic.Initialize(path);
        // Inputs are bounded, and every text takes bytes of the file.
        FUZZ_CHECK(traffic.GetConnections().size() <=
                   size_t(NSoundLibrary::CConnectionSetups::kMaxIndex) + 1 + size);
        traffic.SetVehicles(3, 10.0f);
        traffic.UpdateEx(0.02f);
        break;
    }
    case 3:
    {
        NSoundLibrary::CSMod_Weapon weapon(true, 0);
        weapon.Initialize(path);
        // Every kept set can make its controller, which runs.
        for (const auto& [id, set] : weapon.GetSoundSets())
            if (const auto controller = weapon.CreateController(id))
            {
                controller->SetActive(true);
                controller->SetGroundMaterial(70000);
                controller->Trigger(0, true);
                weapon.UpdateEx(0.02f);
                controller->Trigger(1, true);
            }
        weapon.UpdateEx(0.02f);
        FUZZ_CHECK(weapon.GetGroundHardness().hardness.size() <=
                   size_t(NSoundLibrary::CSMod_Weapon::kMaxMaterialId) + 1);
        break;
    }
    case 4:
    {
        NSoundLibrary::CSMod_Characters characters(true, 0);
        characters.Initialize(path);
        const auto controller = characters.CreateController(&characters);
        controller->SetMode(2);
        for (const auto& [uid, sound] : characters.GetPrimarySounds())
            controller->GetController().PlayEvent(uid, -1, 0);
        characters.UpdateEx(0.02f);
        break;
    }
    default:
    {
        NSoundLibrary::CSMod_Crowds crowds(true, 0);
        crowds.Initialize(path);
        crowds.UpdateEx(0.02f);
        break;
    }
    }
    return 0;
}
