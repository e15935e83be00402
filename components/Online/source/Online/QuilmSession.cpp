#include "Online/QuilmSession.h"

#include "Online/QuilmJson.h"
#include "Online/QuilmKeys.h"

CQuilmSession::CQuilmSession() = default;

// The stores go first, then the event queue and the section values, in
// member order.
CQuilmSession::~CQuilmSession() = default;

void CQuilmSession::FillStores(const Json::Value& reply)
{
    m_sectionAccount = NQuilm::Member(reply, NQuilm::kAccount);
    m_sectionInventory = NQuilm::Member(reply, NQuilm::kInventory);
    m_sectionSkills = NQuilm::Member(reply, NQuilm::kSkills);
    m_sectionExpedition = NQuilm::Member(reply, NQuilm::kExpedition);
    m_sectionSpawn = NQuilm::Member(reply, NQuilm::kSpawn);
    m_sectionGlobal = NQuilm::Member(reply, NQuilm::kGlobal);
    m_sectionSpawnLicenses = NQuilm::Member(reply, NQuilm::kSpawnLicenses);

    m_account = m_sectionAccount;
    m_inventory.Clear();
    m_inventory.Fill(m_sectionInventory);
    m_expedition.Clear();
    m_expedition.Fill(m_sectionExpedition);
    m_spawnList.Clear();
    m_spawnList.Fill(m_sectionSpawn);
    m_skills.Fill(m_sectionSkills);
    m_global.Fill(m_sectionGlobal);
    m_spawnLicenses.Fill(m_sectionSpawnLicenses);
}

void CQuilmSession::FillUpdates(const Json::Value& reply)
{
    m_updates.Clear();
    m_updates.Fill(NQuilm::Member(reply, NQuilm::kUpdates));
}

int32_t CQuilmSession::GetUserId() const { return NQuilm::AsInt(NQuilm::Member(m_account, NQuilm::kUserId)); }

int32_t CQuilmSession::GetEventCount()
{
    NPlatform::CScopedLock lock(m_eventMutex);
    return m_eventCount;
}

Json::Value CQuilmSession::CopyEvents()
{
    NPlatform::CScopedLock lock(m_eventMutex);
    return m_events;
}

std::string CQuilmSession::EventsText()
{
    NPlatform::CScopedLock lock(m_eventMutex);
    return NQuilm::CompactText(m_events);
}

Json::Value CQuilmSession::TakeEvents()
{
    NPlatform::CScopedLock lock(m_eventMutex);
    Json::Value events(Json::arrayValue);
    events.swap(m_events);
    m_eventCount = 0;
    return events;
}
