#pragma once
#include "Game/Equipment/Item/Item.h"

#include <cstdint>

// The GPS device the player always carries in the inventory's first slot.
// So far it reads its range and attach hand and keeps its view and its
// selected minigame; the screens, the map and the tracking grow here.
class CTervokMate : public CItem
{
    GAMEOBJECT_IDENTITY("CTervokMate", "CTervokMate", CItem)

    static constexpr const char* kSettingsFile = "settings\\tervokmate.bin";
    static constexpr float kDefaultRange = 10.0f;

    // The root of "settings\tervokmate.bin".
    void ReadSettings(const CPropertyContainer& settings);
    int32_t GetObjectCategory() const override { return 10; }
    void Equip(int32_t attachPoint) override;
    void FollowHolder() override { FollowHolderAttachBone(); }

    // "clue_id_distance", metres.
    float GetRange() const { return m_range; }
    int32_t GetView() const { return m_view; }
    void SetView(int32_t view) { m_view = view; }
    void ShowFirstView() { m_view = 0; }

    // -1: none selected.
    int32_t GetSelectedMiniGame() const { return m_selectedMiniGame; }
    void SelectMiniGame(int32_t id) { m_selectedMiniGame = id; }
    bool IsMiniGameRunning() const { return m_miniGameRunning; }
    void StartMiniGame() { m_miniGameRunning = m_selectedMiniGame != -1; }
    void StopMiniGame() { m_miniGameRunning = false; }

private:
    float m_range = kDefaultRange;
    int32_t m_view = 0;
    int32_t m_selectedMiniGame = -1;
    bool m_miniGameRunning = false;
};
