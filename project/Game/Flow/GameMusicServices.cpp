/*
 * Tells the game music where the player's places are, where the player stands and whether a point
 * is in view, by asking the GPS device, the player's character and the active camera afresh on
 * each call. When a source is absent, the answer is null or false.
 */
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/Player/Player.h"
#include "Game/Sound/GameMusic.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"

namespace
{
// The player's places are the lodge and the camp the GPS device knows.
class CGameMusicWorld final : public NGameSoundLibrary::IGameMusicWorld
{
public:
    std::shared_ptr<const NGameSoundLibrary::SMusicLocation> GetCurrentLocation() override
    {
        const CTervokMate* device = GetPlayerTervokMate();
        if (!device)
            return nullptr;
        // One location object is made on first use and rewritten on later calls, so a pointer
        // handed out earlier shows the new positions too.
        if (!m_location)
            m_location = std::make_shared<NGameSoundLibrary::SMusicLocation>();
        m_location->position = device->lodgePosition;
        m_location->campsitePosition = device->campPosition;
        return m_location;
    }

    bool GetPlayerPosition(CVector3f& out) override
    {
        const CPlayer* player = CPlayer::GetInstance();
        const CCharacter* character = player ? player->GetHumanCharacter() : nullptr;
        // Without a character, out keeps the value the caller gave it.
        if (!character)
            return false;
        out = character->GetBase().GetWorldTransform().GetTranslation();
        return true;
    }

    bool IsPointInView(const CVector3f& point) override
    {
        const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        return cameras && cameras->GetActiveCamera().IsPointVisible(point);
    }

private:
    std::shared_ptr<NGameSoundLibrary::SMusicLocation> m_location;
};
} // namespace

std::shared_ptr<NGameSoundLibrary::IGameMusicWorld> MakeGameMusicWorld()
{
    return std::make_shared<CGameMusicWorld>();
}
