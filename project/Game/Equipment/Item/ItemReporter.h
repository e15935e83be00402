#pragma once
#include "Game/Equipment/Item/ItemInventory.h"

class CQuilmClient;

// Tells the online service what the player does with the owned items: the
// units used up and the slot changes. Records are queued only while the
// client is connected and reporting is on; nothing waits for an answer.
class CQuilmItemReporter final : public IItemReporter
{
public:
    // The value index under which the service keeps an item's inventory
    // position ("data1" of its item list).
    static constexpr int32_t kInventoryPositionValue = 1;

    // Null: the running client, looked up at each report.
    explicit CQuilmItemReporter(CQuilmClient* client = nullptr) : m_client(client) {}

    void ReportItemQuantity(const std::string& guid, const std::string& parentGuid, int32_t amount) override;
    bool ReportItemSlot(const std::string& guid, int32_t invPos, int32_t slot) override;

private:
    CQuilmClient* Client() const;

    CQuilmClient* m_client;
};
