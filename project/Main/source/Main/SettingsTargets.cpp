// What the settings manager's apply step reaches above the framework. Most
// of those systems are still in their least form: a step whose system has
// nothing to take yet does nothing and answers false.
#include "Main/SettingsTargets.h"

#include "Base/Debug.h"
#include "GameSystem/GameSystemManager.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Input/TrackIR.h"
#include "GameSystem/Project.h"
#include "GameSystem/Settings/ActionMap.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "Gui/QZGui.h"

namespace
{
// The steering owns the action map of this name while the player exists.
constexpr const char* kPlayerActionMap = "player";

Input::CInputActionMap* PlayerActionMap()
{
    const Input::CInputDeviceManager* input = Input::CInputDeviceManager::GetInstance();
    return input ? input->FindActionMap(kPlayerActionMap) : nullptr;
}

TKeyMap AppliedKeyMap()
{
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    return settings ? settings->GetAppliedKeyMap() : TKeyMap();
}

NGraphicsEngine::CPostEffectsManager* PostEffects()
{
    NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    return engine ? engine->GetPostEffectsManager() : nullptr;
}

class CSettingsTargets : public ISettingsTargets
{
public:
    bool HasPostEffects() override { return PostEffects(); }

    // The velocity buffer's blur has no program here yet.
    bool IsMotionBlurSupported() override { return false; }

    void SetPostEffects(bool enabled, bool motionBlur) override
    {
        if (NGraphicsEngine::CPostEffectsManager* effects = PostEffects())
        {
            if (effects->IsEnabled() != enabled)
                DebugPrintf("CPostEffectsManager: post chain %s\n", enabled ? "on" : "off");
            effects->SetEnabled(enabled);
            effects->SetSecondFlag(motionBlur);
        }
    }

    bool PostGuiEvent(const char* name) override
    {
        CQZGui* gui = CQZGui::GetInstance();
        if (!gui)
            return false;
        gui->PostEvent(name);
        return true;
    }

    bool WaitForDrawFinished() override
    {
        NGraphicsEngine::CGraphicsEnginePC_D3D* engine =
            NGraphicsEngine::CGraphicsEnginePC_D3D::GetInstance();
        if (!engine)
            return false;
        engine->WaitForDrawFinished();
        return true;
    }

    // Applied with the next frame.
    bool SetGamma(float gamma) override
    {
        NGraphicsEngine::CGraphicsEnginePC_D3D* engine =
            NGraphicsEngine::CGraphicsEnginePC_D3D::GetInstance();
        if (!engine)
            return false;
        engine->SetGamma(gamma);
        return true;
    }

    // The steering stands for the player's action map: the steering takes it
    // from the input device manager when the player is made.
    bool HasPlayerSteering() override { return PlayerActionMap(); }

    void LoadActionMapFromProfile(const TKeyMap& map) override
    {
        if (Input::CInputActionMap* player = PlayerActionMap())
            NActionMap::LoadActionMapFromProfile(map, *player);
    }

    void LoadActionMapFromFile(const char* path, TKeyMap& bindings) override
    {
        Input::CInputActionMap* player = PlayerActionMap();
        if (!player)
            return;
        player->ClearBindings();
        NActionMap::LoadActionMapFromFile(path, *player);
        player->ForEachBinding(bindings);
    }

    // The steering's own options (look axes, sticks) come with the player.
    void ApplySteeringOptions(int, int, bool) override { ApplyActionMap(); }

    bool ApplyActionMap() override
    {
        Input::CInputActionMap* player = PlayerActionMap();
        if (!player)
            return false;
        NActionMap::ApplyActionMap(*player, AppliedKeyMap());
        return true;
    }
};
} // namespace

ISettingsTargets& GetSettingsTargets()
{
    static CSettingsTargets targets;
    return targets;
}

void ConfigureHeadTracker()
{
    const CProjectManager* projects = CProjectManager::GetInstance();
    const CProject* project = projects ? projects->GetCurrentProject().get() : nullptr;
    SSystemNode node;
    const bool found =
        project && CProject::FindSystemNode(&project->GetSystemList(), "CInputDeviceManager", node);
    Input::CTrackIR::ReadProgramIdentity(found ? node.params : nullptr);
}
