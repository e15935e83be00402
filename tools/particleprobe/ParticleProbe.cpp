#include "ParticleProbe.h"

#include "Base/Matrix.h"
#include "Base/Stream.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/ParticleSystem/ParticleSystem.h"
#include "Game/ParticleSystem/ParticleSystemData.h"
#include "Graphics/CameraManager.h"

namespace NParticleProbe
{
bool Run(const std::string& bytes, const std::string& name, int frames, float dt, std::vector<int>& counts,
         std::string& error)
{
    NGraphicsEngine::CCameraManager cameras;
    NGraphicsEngine::CCameraManager* previous = NGraphicsEngine::CCameraManager::GetInstance();
    NGraphicsEngine::CCameraManager::SetInstance(&cameras);
    CMatrix4f eye;
    eye.SetTranslation(CVector3f(0.0f, 2.0f, -10.0f));
    cameras.GetActiveCamera().SetWorld(eye);
    bool ok = false;
    {
        NParticleSystem::CParticleManager manager;
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), name);
        const NParticleSystem::CParticleSystemData* data = manager.LoadSystemData(stream, name);
        CMatrix4f owner;
        NParticleSystem::CParticleSystem* system =
            data ? manager.StartSystem(data, &owner, true, 0.0f) : nullptr;
        if (!system)
            error = name + " is no particle effect file";
        else
        {
            for (int frame = 1; frame <= frames; ++frame)
            {
                manager.StartUpdate(dt);
                manager.FinishUpdate();
                if (frame % 50 == 0)
                    counts.push_back(manager.IsActive(system) ? system->Work().liveCount : 0);
            }
            ok = true;
        }
    }
    NGraphicsEngine::CCameraManager::SetInstance(previous);
    return ok;
}
} // namespace NParticleProbe
