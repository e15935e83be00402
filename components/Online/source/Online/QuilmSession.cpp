/*
 * Runs one session with the service: connecting fills the stores from the reply, heartbeats carry
 * queued event records out and updates back, and disconnecting flushes the queue before sending
 * the totals. m_events and m_eventCount change together under m_eventMutex, which is not held
 * during a call to the service. Records of a heartbeat that got no usable answer return to the
 * front of the queue.
 */
#include "Online/QuilmSession.h"

#include "Online/QuilmJson.h"
#include "Online/QuilmKeys.h"
#include "Online/QuilmRequest.h"

CQuilmSession::CQuilmSession() : CQuilmSession(std::string(), NQuilm::kQuilmNoSession, "rgc") {}

CQuilmSession::CQuilmSession(const std::string& host, std::string sessionId, std::string protocolTag)
    : CQuilmTransport(host, std::move(sessionId), std::move(protocolTag))
{
    SetClientName(NQuilm::kClientName);
}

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

    // The stores are filled from the section members, not from the reply, so the members must be
    // set first.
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
    // The queue must stay an empty array rather than become null, so the swap partner is created
    // as one.
    Json::Value events(Json::arrayValue);
    events.swap(m_events);
    m_eventCount = 0;
    return events;
}

void CQuilmSession::EnableSsl(bool on)
{
    // Switching off does nothing; a session once set to SSL stays so.
    if (!on)
        return;
    BuildRpcUrl(true);
    // OpenSSL 3 locks itself: nothing to install beyond the flag.
    m_sslInstalled = true;
}

bool CQuilmSession::CallForObject(const char* method, const CQuilmRequest& request, Json::Value& reply)
{
    if (!Call(method, Json::Value(), reply, false, &request))
        return false;
    if (reply.isObject())
        return true;
    // A call that went through but brought no JSON object counts as a failure as well, so the
    // heartbeat's failure handling covers both.
    CountFailure();
    return false;
}

int CQuilmSession::Connect(int clientVersion)
{
    // Stays -1 when the reply is not an object. A failed call gives kNoAnswer, anything else the
    // reply's own err, and only 0 fills the stores.
    m_lastConnectResult = -1;
    CQuilmRequest request(*this);
    request.AddIntParam(NQuilm::kClientVersion, clientVersion);
    // A reply that is not JSON must not leave the previous connect's data.
    m_connectReply = Json::Value();
    if (!Call(NQuilm::kMethodConnect, Json::Value(), m_connectReply, false, &request))
    {
        m_lastConnectResult = kNoAnswer;
        return m_lastConnectResult;
    }
    if (!m_connectReply.isObject())
        return m_lastConnectResult;
    m_lastConnectResult = NQuilm::AsInt(NQuilm::Member(m_connectReply, NQuilm::kErr));
    if (m_lastConnectResult == 0)
        FillStores(m_connectReply);
    return m_lastConnectResult;
}

void CQuilmSession::Ping()
{
    Json::Value reply;
    Call(NQuilm::kMethodPing, Json::Value(), reply, false, nullptr);
}

int CQuilmSession::Heartbeat(int xpos, int ypos, int zpos, int pose, int timeOfDay, int weather)
{
    // Cleared even when the call below is skipped, so updates last only until the next heartbeat.
    m_updates.Clear();
    if (GetFailureCount() == 0)
    {
        ++m_heartbeatCalls;
        // With no failures pending, calls 1 to 4 repeat the last result, the fifth goes out if
        // records are queued, and otherwise the twentieth does. A pending failure skips this wait.
        if (m_heartbeatCalls < 5 || (GetEventCount() == 0 && m_heartbeatCalls < 20))
            return m_lastHeartbeatResult;
    }
    m_heartbeatCalls = 0;

    CQuilmRequest request(*this);
    Json::Value kept;
    {
        // Copying and emptying the queue happen under one lock, so a record added during the call
        // lands in the new array and is neither lost nor sent twice.
        NPlatform::CScopedLock lock(m_eventMutex);
        request.AddIntParam(NQuilm::kXpos, xpos);
        request.AddIntParam(NQuilm::kYpos, ypos);
        request.AddIntParam(NQuilm::kZpos, zpos);
        request.AddIntParam(NQuilm::kPose, pose);
        request.AddIntParam(NQuilm::kTimeOfDay, timeOfDay);
        request.AddIntParam(NQuilm::kWeather, weather);
        kept = m_events;
        if (m_eventCount > 0)
        {
            request.AddJsonParam(NQuilm::kEvents, m_events);
            m_events = Json::Value(Json::arrayValue);
            m_eventCount = 0;
        }
    }

    Json::Value reply;
    int result = 0;
    if (CallForObject(NQuilm::kMethodHeartbeat, request, reply))
    {
        result = NQuilm::AsInt(NQuilm::Member(reply, NQuilm::kErr));
        if (result == 0)
            m_updates.Fill(NQuilm::Member(reply, NQuilm::kUpdates));
        // A reply with a nonzero err still counts as an answer: failures are reset and the sent
        // records are not put back.
        ClearFailures();
    }
    else
    {
        NPlatform::CScopedLock lock(m_eventMutex);
        m_eventCount = RestoreEvents(m_events, kept);
        // Short outages are hidden: callers see 0 until kMaxFailures is reached.
        result = GetFailureCount() < kMaxFailures ? 0 : kNoAnswer;
    }
    m_lastHeartbeatResult = result;
    return result;
}

int CQuilmSession::Disconnect(int distanceTravelled, int shotsFired, int shotsHit, int animalsKilled,
                              int animalsSpotted, int animalsTracked)
{
    // The heartbeat below then goes out exactly when records are queued or
    // failures are pending.
    m_heartbeatCalls = 5;
    Heartbeat(0, 0, 0, 0, 0, 0);
    CQuilmRequest request(*this);
    request.AddIntParam(NQuilm::kDistanceTravelled, distanceTravelled);
    request.AddIntParam(NQuilm::kShotsFired, shotsFired);
    request.AddIntParam(NQuilm::kShotsHit, shotsHit);
    request.AddIntParam(NQuilm::kAnimalsKilled, animalsKilled);
    request.AddIntParam(NQuilm::kAnimalsSpotted, animalsSpotted);
    request.AddIntParam(NQuilm::kAnimalsTracked, animalsTracked);
    Json::Value reply;
    if (!CallForObject(NQuilm::kMethodDisconnect, request, reply))
        return kNoAnswer;
    return NQuilm::AsInt(NQuilm::Member(reply, NQuilm::kErr));
}

// Puts the kept records before those queued since and returns the new count: [a, b] and [c] give
// [a, b, c] and 3. It takes no lock, so the caller must hold m_eventMutex when passing m_events.
int CQuilmSession::RestoreEvents(Json::Value& events, const Json::Value& kept)
{
    Json::Value restored = kept.isArray() ? kept : Json::Value(Json::arrayValue);
    if (events.isArray())
        for (const Json::Value& record : events)
            restored.append(record);
    events = std::move(restored);
    return static_cast<int>(events.size());
}
