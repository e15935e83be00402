// What the game tells weapons about the player: the flag word that spares
// rounds and miss reports at the ranges is the player's area flags.
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Equipment/Item/WeaponServices.h"
#include "Game/Player/Player.h"

#include <gtest/gtest.h>

#include <memory>

namespace NWeaponGameServicesTest
{
// Each test gets its own event system and player, installed as the global instances for the length
// of the test, so area flags cannot carry over from one test to the next.
class WeaponGameServicesPlayer : public testing::Test
{
protected:
    // The player subscribes to its events as it is made.
    WeaponGameServicesPlayer()
    {
        CEventSystem::SetInstance(&m_events);
        m_player = std::make_unique<CPlayer>();
        CPlayer::SetInstance(m_player.get());
        m_player->LoadSettings(CPropertyContainer());
    }
    ~WeaponGameServicesPlayer() override
    {
        // Teardown runs in reverse: the player is withdrawn and destroyed while the event system
        // is still installed, and only then is that withdrawn too.
        CPlayer::SetInstance(nullptr);
        m_player.reset();
        CEventSystem::SetInstance(nullptr);
    }

    static void Send(const char* name)
    {
        CSendEvent event;
        event.Parse(name);
        event.Send();
    }

    CEventSystem m_events;
    std::unique_ptr<CPlayer> m_player;
};
} // namespace NWeaponGameServicesTest
using namespace NWeaponGameServicesTest;

TEST_F(WeaponGameServicesPlayer, TheFlagWordIsThePlayersAreaFlags)
{
    // This one reference serves the whole test, including after the player is withdrawn, so the
    // flags have to follow whichever player is current at each call.
    IWeaponServices& services = GetGameWeaponServices();
    EXPECT_EQ(services.GetPlayerFlags(), 0u);
    struct SCase
    {
        const char* enter;
        const char* exit;
        uint32_t bit;
    };
    const SCase cases[] = {
        {"player_enter_target_range", "player_exit_target_range", CPlayer::E_AREA_TARGET_RANGE},
        {"player_enter_trap_shooting_area", "player_exit_trap_shooting_area", CPlayer::E_AREA_TRAP_SHOOTING},
        {"player_enter_archery_range", "player_exit_archery_range", CPlayer::E_AREA_ARCHERY_RANGE},
    };
    // Every area is left before the next is entered, and the whole word is compared, so a stray or
    // leftover bit fails the case as surely as a missing one.
    for (const SCase& c : cases)
    {
        Send(c.enter);
        EXPECT_EQ(services.GetPlayerFlags(), c.bit) << c.enter;
        Send(c.exit);
        EXPECT_EQ(services.GetPlayerFlags(), 0u) << c.exit;
    }
    // Only the global pointer is cleared here; m_player still owns a live player, and the
    // destructor's second clearing does no harm.
    CPlayer::SetInstance(nullptr);
    EXPECT_EQ(services.GetPlayerFlags(), 0u) << "no player";
}
