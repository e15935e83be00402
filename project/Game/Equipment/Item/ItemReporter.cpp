/*
 * Forwards item use and slot changes to the online client. Both reports first resolve the client
 * and check its state, and a report that cannot be sent is dropped, not stored for later.
 */
#include "Game/Equipment/Item/ItemReporter.h"

#include "Base/Debug.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmConnection.h"
#include "Online/QuilmSession.h"

CQuilmClient* CQuilmItemReporter::Client() const
{
    // A client given at construction wins; otherwise the lookup may still yield null, which
    // callers must check.
    return m_client ? m_client : CQuilmClient::GetInstance();
}

void CQuilmItemReporter::ReportItemQuantity(const std::string& guid, const std::string& parentGuid,
                                            int32_t amount)
{
    CQuilmClient* client = Client();
    if (!client || !client->IsEventReportingEnabled() || !client->IsServiceConnected())
        return;
    client->ReportItemQuantity(guid, parentGuid, amount);
    DebugPrintf("CItemManager: %d of item %s used\n", amount, guid.c_str());
}

bool CQuilmItemReporter::ReportItemSlot(const std::string& guid, int32_t invPos, int32_t slot)
{
    CQuilmClient* client = Client();
    // False tells the caller that nothing was passed on.
    if (!client || !client->IsServiceConnected())
        return false;
    // Position and slot are added within one session callback, position first.
    client->GetConnection()->WithSession([&](CQuilmSession& session) {
        session.AddEventItemValue(guid, kInventoryPositionValue, invPos);
        session.AddEventItemSlot(guid, slot);
    });
    DebugPrintf("CItemManager: item %s moved to slot %d, position %d\n", guid.c_str(), slot, invPos);
    return true;
}
