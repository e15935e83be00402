/*
 * Gives the world code its access to the player, characters, HUD and ammunition through one
 * stateless host object. Player and HUD are looked up on every call, so without them a request is
 * dropped or answered with null. The single host is created on first use and handed out by
 * reference.
 */
#include "Game/World/WorldHost.h"

#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/SmartObjects/SmartObject.h"
#include "Game/Effects/CollisionEffectsExtension.h"
#include "Game/Equipment/Item/Ammunition.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Game/Player/PlayerAimControl.h"
#include "Game/World/Physics/Damageable.h"

namespace
{
class CGameWorldHost final : public IWorldHost
{
public:
    std::shared_ptr<CGameObject> GetPlayerCharacter() const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        return player ? player->GetCharacter() : nullptr;
    }

    void SavePlayer(CSaveContainer& container) override
    {
        if (CPlayer* player = CPlayer::GetInstance())
            player->Save(container);
    }

    void LinkSmartObjects(CGameObject& root) override { ::LinkSmartObjects(root); }

    bool IsCharacter(const CGameObject& object) const override
    {
        return object.IsKindOf(CCharacter::StaticClassId());
    }

    void HighlightDamage(const std::shared_ptr<CGameObject>& object) override
    {
        CVireoGui* gui = CVireoGui::GetInstance();
        if (!gui)
            return;
        const CCharacterManager* characters = CCharacterManager::GetInstance();
        // Without a character manager the fade still runs, in the default colour; only a missing
        // GUI cancels it.
        gui->StartHighlightFade(characters ? characters->GetHighlightColour()
                                           : CCharacterManager::kDefaultHighlightColour,
                                object, 1.0f);
    }

    std::shared_ptr<ICollisionEffects> MakeCollisionEffects() override
    {
        return std::make_shared<CCollisionEffectsExtension>();
    }

    void DescribeProjectileHit(const CAmmunition& projectile, SPhysicsHit& hit) const override
    {
        // Fills in the point, direction, impulse and the damage's amount and kind, all read from
        // the projectile as it is now. Any other field of the hit stays as the caller left it.
        hit.point = projectile.GetPosition();
        hit.direction = projectile.GetDirection();
        hit.impulse = projectile.GetImpulse();
        hit.damage.amount = projectile.GetDamage();
        hit.damage.damageType = projectile.GetDamageKind();
    }

    void ForgetTarget(const STarget* target) override
    {
        if (CPlayer* player = CPlayer::GetInstance())
            player->GetAimControl().ForgetTarget(target);
    }
};
} // namespace

IWorldHost& GetWorldHost()
{
    static CGameWorldHost host;
    return host;
}
