// The effect system's settings file and an effect description file (the
// sample names all read the second part), through the system's start-up;
// every effect read is then played, moved, fed inputs and stopped.
#include "Base/Matrix.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectDescription.h"
#include "Game/Effects/EffectSystem.h"
#include "Graphics/LightManager.h"
#include "TestSupport/TempFolder.h"

#include <filesystem>
#include <string>
#include <vector>

// Writes the two input parts to disk, starts an effect system on them, and drives each description
// both through the system's play calls and through an effect held directly. The path manager,
// camera control and light manager are installed once and serve all runs, while the effect system
// is rebuilt for each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    static const NTest::CTempFolder folder;
    static CPathManager paths;
    static CCameraControlManager control;
    static NGraphicsEngine::CLightManager lights;
    // A static's initialiser runs once, on the first input, so the folders exist before the first
    // write below.
    static const bool installed = [] {
        std::filesystem::create_directories(folder / "Effects");
        std::filesystem::create_directories(folder / "Settings");
        paths.SetMasterRoot(folder / "");
        CPathManager::SetInstance(&paths);
        CCameraControlManager::SetInstance(&control);
        NGraphicsEngine::CLightManager::SetInstance(&lights);
        return true;
    }();
    (void)installed;
    const std::vector<std::string_view> parts = NFuzz::SplitInput(data, size, 2);
    folder.Write("Settings/effect_system.bin", std::string(parts[0]));
    for (const char* name :
         {"Effects/shot_impact.bin", "Effects/pause_shake.bin", "Effects/area_damage.bin", "Effects/camp_dust.bin"})
        folder.Write(name, std::string(parts[1]));

    {
        // The inner scope destroys the system and the held effects before the playing count is
        // read. As held is declared after system, its references are dropped first.
        CEffectSystem system;
        CPropertyContainer settings;
        settings.SetString(CPropertyContainer::MakeKey("settings_file"), "Settings\\effect_system.bin");
        system.InitializeSystem(&settings);
        CMatrix4f at;
        at.SetTranslation(CVector3f(1.0f, 2.0f, 3.0f));
        const std::vector<SEffectInteractionKey> keys = {{0, 1}, {1, 7}};
        std::vector<std::shared_ptr<CEffect>> held;
        for (const auto& [uid, description] : system.GetDescriptions())
        {
            // Uids counted from 0 up to kMaxComponentUid give one more value than that maximum,
            // hence the + 1.
            FUZZ_CHECK(description->GetComponents().size() <=
                       size_t(CEffectDescription::kMaxComponentUid) + 1);
            // The same effect is played with a single key and then with the whole list, to reach
            // both forms of the call.
            system.PlayEffect(uid, keys.front(), &at);
            system.PlayEffect(uid, keys, &at);
            if (std::shared_ptr<CEffect> effect = system.GetEffect(uid))
            {
                effect->Start(keys.back());
                effect->SetInput(0, 1.0f);
                held.push_back(std::move(effect));
            }
        }
        system.PlayEffects();
        // Four steps of 0.25 make one second of play, with the lights updated after the effects
        // each time.
        for (int frame = 0; frame < 4; ++frame)
        {
            system.Update(0.25f);
            lights.Update();
        }
        for (const std::shared_ptr<CEffect>& effect : held)
        {
            // Stop(false) is followed by half a second of update, so an effect may still be
            // winding down; Stop(true) must then leave it stopped at once, with no further update.
            effect->Stop(false);
            effect->Update(0.5f);
            effect->Stop(true);
            FUZZ_CHECK(effect->GetState() == CEffect::STATE_STOPPED);
        }
    }
    // The count is static, so an effect left playing would carry over into the next input.
    FUZZ_CHECK(CEffectSystem::GetPlayingCount() == 0);
    return 0;
}
