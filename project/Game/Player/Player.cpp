#include "Game/Player/Player.h"

#include "Game/World/GameObject.h"
#include "Graphics/CameraManager.h"

void CPlayer::Teleport(const CMatrix4f& transform, int32_t flag, const char* state)
{
    (void)flag;
    (void)state;
    if (const std::shared_ptr<CGameObject> character = GetCharacter())
    {
        character->Teleport(transform);
        return;
    }
    // Without a character the view stands for the player: moving it moves
    // the streaming and the animals' spawn circle along.
    if (NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
    {
        NGraphicsEngine::CCamera& camera = cameras->GetActiveCamera();
        CMatrix4f world = camera.world;
        world.SetTranslation(transform.GetTranslation() + CVector3f(0.0f, 2.0f, 0.0f));
        camera.SetWorld(world);
    }
}
