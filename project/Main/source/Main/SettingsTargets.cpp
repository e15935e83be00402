// What the settings manager's apply step reaches above the framework. Most
// of those systems are still in their least form: a step whose system has
// nothing to take yet does nothing and answers false.
#include "Main/SettingsTargets.h"

#include "Base/Debug.h"
#include "Game/Effects/DecalManager.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Player/Player.h"
#include "Game/Steering/Steering.h"
#include "Game/Steering/SteeringUtil.h"
#include "GameSystem/GameSystemManager.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Input/TrackIR.h"
#include "GameSystem/Project.h"
#include "GameSystem/Settings/ActionMap.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "Gui/QZGui.h"
#include "System/Landscape/TerrainPatch.h"

namespace
{
CSteering* PlayerSteering()
{
    const CPlayer* player = CPlayer::GetInstance();
    return player ? player->GetSteering() : nullptr;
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

    // A render global the passes take at their next draw: the settings
    // manager has waited for the draw before it sets it. 0 counts as 1.
    void SetAnisotropy(int level) override
    {
        const uint32_t value = level == 0 ? 1u : uint32_t(level);
        if (NGraphicsEngine::g_anisotropyLevel.exchange(value) != value)
            DebugPrintf("CSettingsManager: anisotropy level %u\n", value);
    }

    // The velocity buffer's blur has no program here yet.
    bool IsMotionBlurSupported() override { return false; }

    // The texture quality the size stands for: the texture manager skips
    // 2 - quality mip levels, and the terrain's detail level follows.
    void SetMaxTextureSize(int size) override
    {
        const int quality = size == 0 ? 2 : (size == 1024 ? 1 : 0);
        if (auto* textures = NGraphicsEngine::CTextureManager::GetInstance())
            textures->SetMipLevelSkip(2 - quality);
        CTerrainPatch::UpdateDetailLevel();
    }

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

    // The player's steering owns the action map "player".
    bool HasPlayerSteering() override { return PlayerSteering(); }

    void LoadActionMapFromProfile(const TKeyMap&) override
    {
        if (CSteering* steering = PlayerSteering())
            CSteeringUtil::ReloadFromProfile(*steering);
    }

    // The key-map file follows the game-pad option, as the steering loads it.
    void LoadActionMapFromFile(const char*, TKeyMap& bindings) override
    {
        CSteering* steering = PlayerSteering();
        if (!steering || !steering->GetActionMap())
            return;
        CSteeringUtil::LoadKeyMaps(*steering);
        steering->GetActionMap()->ForEachBinding(bindings);
    }

    // Index 18 is the trigger layout, index 16 the stick layout.
    void ApplySteeringOptions(int triggerLayout, int stickLayout, bool invertedMouse) override
    {
        CSteering* steering = PlayerSteering();
        if (!steering)
            return;
        CSteeringUtil::ApplyActionMap(*steering);
        CSteeringUtil::BindFireButtons(triggerLayout, *steering);
        CSteeringUtil::BindSticks(stickLayout, *steering, invertedMouse);
    }

    // The ammunition option switches the world's decals.
    bool SetAmmunitionOption(bool on) override
    {
        CAmmunitionManager* ammunition = CAmmunitionManager::GetInstance();
        if (!ammunition)
            return false;
        ammunition->GetDecalManager().SetEnabled(on);
        return true;
    }

    bool ApplyActionMap() override
    {
        CSteering* steering = PlayerSteering();
        if (!steering)
            return false;
        CSteeringUtil::ApplyActionMap(*steering);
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
