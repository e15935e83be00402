/*
 * Checks which events CPlayerSettings sends on each Update, and which fields CPlayer::Save writes.
 * The fixture installs an event system and a character manager, gives the player a character, and
 * names every settings handle "ps_event_N" through a property node. CHeard subscribes to the same
 * names, so an event sent by handle N arrives as the number N, in sending order. A test changes
 * the character or requests flags, calls Update, then compares what Take returns. The save test
 * reads the written container back field by field.
 */
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Player/Player.h"
#include "Game/Player/PlayerSettings.h"
#include "GameSystem/Saves/SaveContainer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace NPlayerSettingsTest
{
// Hears the object's events, by the index of the handle that sent them.
class CHeard final : public NEvent::CEventHandler
{
public:
    CHeard()
    {
        for (size_t index = 0; index < CPlayerSettings::kHandleCount; ++index)
        {
            const bool tagged = index == CPlayerSettings::E_PLAYER_MATRIX || index == CPlayerSettings::E_CAMERA_MATRIX;
            handles[index].Parse(("ps_event_" + std::to_string(index)).c_str(), tagged ? "CMatrix4f*" : "");
            handles[index].Subscribe(this);
        }
    }
    ~CHeard() override
    {
        // The handles must unsubscribe while the event system is still installed, which holds
        // because the fixture declares this object last and so destroys it first.
        for (CSendEvent& handle : handles)
            handle.Unsubscribe(this);
    }
    void HandleEvent(CEventChannel* channel, void* data) override
    {
        // The scan goes on after a match, so two handles sharing a channel would both be recorded.
        // The distinct names keep it to one entry per event.
        for (size_t index = 0; index < handles.size(); ++index)
            if (handles[index].Contains(channel))
            {
                heard.push_back(int(index));
                // The payload is copied during the call because the sender's pointer need not
                // outlive it. The camera matrix leaves its index but no copy.
                if (data && index == CPlayerSettings::E_PLAYER_MATRIX)
                    std::memcpy(&matrix, data, sizeof matrix);
            }
    }
    std::vector<int> Take()
    {
        // Swapping empties the record, so each comparison covers just the events since the
        // previous Take.
        std::vector<int> taken;
        taken.swap(heard);
        return taken;
    }
    std::array<CSendEvent, CPlayerSettings::kHandleCount> handles;
    std::vector<int> heard;
    CMatrix4f matrix;
};

// A weapon whose table entry the test chooses.
class CNumberedWeapon final : public CWeapon
{
public:
    using CItem::SetItemIndex;
};

// Member order matters here: construction runs downwards and destruction upwards, and the
// constructor body runs once m_heard is already subscribed.
class PlayerSettingsTest : public testing::Test
{
protected:
    PlayerSettingsTest()
    {
        m_player->SetGameCharacter(&m_character);
        m_manager.SetPlayer(m_player);
        CPropertyContainer node;
        for (size_t index = 0; index < CPlayerSettings::kHandleCount; ++index)
            node.SetString(CPlayerSettings::kHandleKeys[index], ("ps_event_" + std::to_string(index)).c_str());
        m_settings.SetProperties(node);
    }
    // Installed before the members that subscribe, taken out after them.
    struct SInstall
    {
        SInstall(CEventSystem& events, CCharacterManager& manager)
        {
            CEventSystem::SetInstance(&events);
            CCharacterManager::SetInstance(&manager);
        }
        ~SInstall()
        {
            CCharacterManager::SetInstance(nullptr);
            CEventSystem::SetInstance(nullptr);
        }
        // A copy's destructor would clear both instances while the original still needs them.
        SInstall(const SInstall&) = delete;
        SInstall& operator=(const SInstall&) = delete;
    };

    // Both objects stand before m_install, so they exist when it publishes their addresses and
    // outlive its clearing of them.
    CEventSystem m_events;
    CCharacterManager m_manager;
    SInstall m_install{m_events, m_manager};
    std::shared_ptr<CPlayer> m_player = std::make_shared<CPlayer>();
    CCharacter m_character;
    CPlayerSettings m_settings;
    CHeard m_heard;
};

TEST_F(PlayerSettingsTest, TheKeysAreThoseOfTheTable)
{
    EXPECT_EQ(CPlayerSettings::kHandleKeys[0], 0xA80F0EFDu);
    EXPECT_EQ(CPlayerSettings::kHandleKeys[25], 0x11140755u);
    EXPECT_EQ(CPlayerSettings::kHandleKeys[31], 0x960CDA30u);
}

TEST_F(PlayerSettingsTest, TheFirstUpdateIsSilentThenChangesAreSent)
{
    m_character.SetMaxHealth(100.0f);
    m_character.SetHealth(80.0f);
    m_settings.Request(CPlayerSettings::E_FLAG_A);
    // The first call takes health 80 as the starting value, so the step from nothing to 80 counts
    // as no change.
    m_settings.Update(0.1f);
    EXPECT_TRUE(m_heard.Take().empty());
    EXPECT_TRUE(m_settings.IsInitialised());
    EXPECT_FALSE(m_settings.IsRequested(CPlayerSettings::E_FLAG_A)) << "cleared on the first call";

    m_settings.Update(0.1f);
    EXPECT_EQ(m_heard.Take(), (std::vector<int>{28, 29})) << "only the matrices, every frame";

    CMatrix4f placed;
    placed.SetTranslation(CVector3f(4.0f, 5.0f, 6.0f));
    m_character.GetBase().SetWorldTransform(placed);
    // The fall from 80 to 60 and flag B account for the two entries after the matrices. The
    // request for C yields nothing yet.
    m_character.SetHealth(60.0f);
    m_settings.Request(CPlayerSettings::E_FLAG_B);
    m_settings.Request(CPlayerSettings::E_FLAG_C);
    m_settings.Update(0.1f);
    EXPECT_EQ(m_heard.Take(), (std::vector<int>{28, 29, 3, 18})) << "C waits for D";
    EXPECT_EQ(m_heard.matrix.GetTranslation().z, 6.0f) << "the player character's matrix";

    m_character.SetHealth(70.0f);
    // C is not requested again: D joins the request made before the previous Update.
    m_settings.Request(CPlayerSettings::E_FLAG_D);
    m_settings.Request(CPlayerSettings::E_FLAG_A);
    m_settings.Update(0.1f);
    EXPECT_EQ(m_heard.Take(), (std::vector<int>{28, 29, 4, 10, 27}));
    m_settings.Update(0.1f);
    EXPECT_EQ(m_heard.Take(), (std::vector<int>{28, 29})) << "each change is sent once";
}

TEST_F(PlayerSettingsTest, APlayerWithoutWeaponsSavesHealthMatrixAndSelection)
{
    m_character.SetHealth(42.0f);
    CMatrix4f placed;
    placed.SetTranslation(CVector3f(1.0f, 2.0f, 3.0f));
    m_character.GetBase().SetWorldTransform(placed);
    auto inventory = std::make_shared<CInventory>();
    inventory->SetSelectedSlot(3);
    m_character.SetInventory(inventory);

    // Saves afresh and returns the field ids present, in ascending order. It leaves the container
    // open on the "CPlayer" object, which the reads after each call depend on.
    const auto saved = [&](CSaveContainer& container) {
        container.Clear();
        m_player->Save(container);
        EXPECT_TRUE(container.OpenObject(MakeKeyFromString("CPlayer"), 0));
        std::vector<uint16_t> fields;
        // The bound is inclusive because the selection sits at id 100.
        for (uint16_t id = 0; id <= 100; ++id)
        {
            CSaveContainer::SFieldInfo field;
            if (container.FindField(id, field))
                fields.push_back(id);
        }
        return fields;
    };
    CSaveContainer container;
    EXPECT_EQ(saved(container), (std::vector<uint16_t>{0, 1, 100}));
    int32_t selection = 0;
    EXPECT_TRUE(container.ReadInt32(100, selection));
    EXPECT_EQ(selection, 3);
    CMatrix4f matrix;
    EXPECT_TRUE(container.ReadMatrix(1, matrix));
    EXPECT_EQ(matrix.GetTranslation().z, 3.0f);

    auto weapon = std::make_shared<CNumberedWeapon>();
    weapon->SetItemIndex(12);
    // The weapon in slot 2 appears as field 31 and holds its item index, 12. The selection stays
    // 3, although that slot is empty.
    inventory->PutIntoSlot(2, weapon);
    EXPECT_EQ(saved(container), (std::vector<uint16_t>{0, 1, 31, 100}));
    int32_t id = 0;
    EXPECT_TRUE(container.ReadInt32(31, id));
    EXPECT_EQ(id, 12);
}
} // namespace NPlayerSettingsTest
