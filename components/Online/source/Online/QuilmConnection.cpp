/*
 * Runs the service session on a worker thread and hands its results to the main thread under one
 * lock. Callers leave a request in a single slot and signal a semaphore; the worker wakes, empties
 * the slot, makes the session call without holding the lock, then takes the lock to publish the
 * new state. Start creates the worker, and a disconnect or stop request ends it, after which Join
 * collects it. Heartbeat answers carry updates that are sorted into notices, messages and trophy
 * results, which stay here until the getters fetch them.
 */
#include "Online/QuilmConnection.h"

#include "Online/QuilmItemList.h"
#include "Online/QuilmSession.h"
#include "Online/QuilmThreading.h"
#include "Online/QuilmUnits.h"
#include "Online/QuilmUpdateList.h"
#include "Online/ServiceUrl.h"

#include <algorithm>
#include <charconv>
#include <iterator>

// Holds the lock for the lifetime of the scope, so the early returns below release it too.
CQuilmConnection::SLockedScope::SLockedScope(SQuilmLock* lock) : m_lock(lock) { EnterLock(m_lock); }
CQuilmConnection::SLockedScope::~SLockedScope() { LeaveLock(m_lock); }

// Only prepares the session; no thread runs and nothing connects until Start.
CQuilmConnection::CQuilmConnection(const std::string& address, int32_t clientVersion,
                                   const SQuilmTransportSettings& settings, IQuilmServiceMessages* messages)
    : m_clientVersion(clientVersion), m_messages(messages)
{
    std::string host;
    std::string sessionId;
    std::string scheme;
    std::string language;
    ParseServiceUrl(address, host, sessionId, scheme, language);
    m_session = std::make_unique<CQuilmSession>(host, sessionId, "rgc");
    m_session->SetSettings(settings);
    // Encryption is switched on whatever scheme the address carried.
    m_session->EnableSsl(true);
    m_lock = CreateLock();
    // Starts at zero, so the worker sleeps until the first request is posted.
    m_semaphore = CreateSemaphoreObject(0);
}

CQuilmConnection::~CQuilmConnection()
{
    {
        const SLockedScope scope(m_lock);
        m_stop = true;
    }
    // A worker still waiting for a request wakes to find stop set.
    SignalSemaphoreObject(m_semaphore);
    // The worker uses both the semaphore and the lock, so it has to be finished before either is
    // destroyed.
    Join();
    DestroySemaphoreObject(m_semaphore);
    DestroyLock(m_lock);
}

// Must be called without the lock held: the worker needs it to publish its result and to see the
// stop flag, so both sides would wait forever. Clearing the handle keeps an ended thread from
// being joined again, as when EndSession is followed by the destructor.
void CQuilmConnection::Join()
{
    JoinThread(m_thread);
    m_thread = nullptr;
}

// Call with the lock held. There is one slot, so a new request replaces one not yet taken. The
// semaphore has then been signalled twice, and the extra wake-up finds REQUEST_NONE and does
// nothing.
void CQuilmConnection::Post(int32_t request)
{
    m_pending = request;
    SignalSemaphoreObject(m_semaphore);
}

void CQuilmConnection::Start()
{
    {
        const SLockedScope scope(m_lock);
        // Acts only from the idle state, so a refused or failed connection is not tried again by
        // another call.
        if (m_pending != REQUEST_NONE || m_state != STATE_IDLE)
            return;
    }
    // A worker that ended with an earlier session is joined first, so that
    // a session after a disconnect connects.
    Join();
    const SLockedScope scope(m_lock);
    // A previous worker left this set; a new one would return before its first request.
    m_stop = false;
    // The lock is held across the creation, so the new thread waits at its first stop check until
    // the state and the request are both in place.
    m_thread = CreateNamedThread("QuilmClient", &CQuilmConnection::ThreadEntry, this, 16384);
    if (!m_thread)
    {
        m_state = STATE_CONNECT_FAILED;
        return;
    }
    m_state = STATE_CONNECTING;
    Post(REQUEST_CONNECT);
}

void CQuilmConnection::RequestHeartbeat(int32_t x, int32_t y, int32_t z, int32_t stance, int32_t minutes,
                                        int32_t weather)
{
    const SLockedScope scope(m_lock);
    // Dropped, not queued, when the worker has not yet taken the previous request; the caller
    // simply asks again at its next interval.
    if (m_pending != REQUEST_NONE || m_state != STATE_CONNECTED)
        return;
    // The order has to match the arguments WorkerStep passes to Heartbeat.
    const int32_t values[6] = {x, y, z, stance, minutes, weather};
    std::copy(std::begin(values), std::end(values), m_heartbeat);
    m_heartbeatState = HEARTBEAT_PENDING;
    Post(REQUEST_HEARTBEAT);
}

void CQuilmConnection::RequestPing()
{
    const SLockedScope scope(m_lock);
    if (m_pending != REQUEST_NONE || m_state != STATE_CONNECTED)
        return;
    Post(REQUEST_PING);
}

void CQuilmConnection::RequestDisconnect(float distance, int32_t shotsFired, int32_t shotsHit,
                                         int32_t animalsKilled, int32_t animalsSpotted,
                                         int32_t animalsTracked)
{
    const SLockedScope scope(m_lock);
    // Unlike heartbeat and ping this does not look at the slot: a waiting heartbeat or ping is
    // replaced, so the disconnect cannot be lost to it.
    if (m_state != STATE_CONNECTED)
        return;
    const int32_t values[6] = {
        NQuilm::TruncateToInt(distance), shotsFired, shotsHit, animalsKilled, animalsSpotted, animalsTracked};
    std::copy(std::begin(values), std::end(values), m_disconnect);
    // Set at once rather than by the worker, so that no further heartbeat, ping or second
    // disconnect is accepted in the meantime.
    m_state = STATE_DISCONNECTING;
    Post(REQUEST_DISCONNECT);
}

// Ends the worker without a call to the service. The connection state is left as it was.
void CQuilmConnection::RequestStop()
{
    const SLockedScope scope(m_lock);
    if (m_state != STATE_CONNECTED)
        return;
    Post(REQUEST_STOP);
}

// Checks the stop flag before each wait, so a step that set it is the worker's last.
void CQuilmConnection::ThreadEntry(void* connection)
{
    auto* self = static_cast<CQuilmConnection*>(connection);
    for (;;)
    {
        {
            const SLockedScope scope(self->m_lock);
            if (self->m_stop)
                return;
        }
        self->WorkerStep();
    }
}

void CQuilmConnection::WorkerStep()
{
    WaitSemaphoreObject(m_semaphore);
    int32_t request = REQUEST_NONE;
    {
        const SLockedScope scope(m_lock);
        request = m_pending;
        // Emptied before the request is carried out, so the next one can be posted while the
        // network call is still running.
        m_pending = REQUEST_NONE;
    }
    switch (request)
    {
    case REQUEST_CONNECT:
    {
        // The call may take as long as the network does, so it runs without the lock; otherwise
        // the main thread's state reads would stall with it.
        const int result = m_session->Connect(m_clientVersion);
        const SLockedScope scope(m_lock);
        // 0 is success and 3 a refusal by the service; other results count as a failed connect.
        m_state = result == 0 ? STATE_CONNECTED : result == 3 ? STATE_CONNECT_REFUSED : STATE_CONNECT_FAILED;
        break;
    }
    case REQUEST_DISCONNECT:
    {
        // Copied out so that the lock is free during the session call.
        int32_t values[6];
        {
            const SLockedScope scope(m_lock);
            std::copy(std::begin(m_disconnect), std::end(m_disconnect), values);
        }
        const int result =
            m_session->Disconnect(values[0], values[1], values[2], values[3], values[4], values[5]);
        const SLockedScope scope(m_lock);
        m_state = result == 0 ? STATE_IDLE : STATE_DISCONNECT_FAILED;
        // The worker ends whether or not the service accepted the disconnect. Only a success
        // returns to idle, from where Start can connect again.
        m_stop = true;
        break;
    }
    case REQUEST_HEARTBEAT:
    {
        int32_t values[6];
        {
            const SLockedScope scope(m_lock);
            std::copy(std::begin(m_heartbeat), std::end(m_heartbeat), values);
        }
        const int result =
            m_session->Heartbeat(values[0], values[1], values[2], values[3], values[4], values[5]);
        // The result and the updates are published under one lock, so a reader that sees the
        // success can also fetch what came with it.
        const SLockedScope scope(m_lock);
        m_heartbeatState = result == 0 ? HEARTBEAT_SUCCEEDED : HEARTBEAT_FAILED;
        ProcessHeartbeatUpdates();
        break;
    }
    case REQUEST_PING:
        // The result is not kept: a ping changes neither the connection state nor the heartbeat
        // state.
        m_session->Ping();
        break;
    case REQUEST_STOP:
    {
        const SLockedScope scope(m_lock);
        m_stop = true;
        break;
    }
    default:
        break;
    }
}

// Called with the lock held.
void CQuilmConnection::ProcessHeartbeatUpdates()
{
    ReadHeartbeatUpdates(m_session->GetUpdates(), m_outcome, m_messages);
}

// Notices are appended and pile up until taken, while a trophy result overwrites the one before.
// Kinds without a case are skipped. When the worker calls this the connection's lock is held, so
// the messages receiver runs under it as well.
void CQuilmConnection::ReadHeartbeatUpdates(const CQuilmUpdateList& updates, SQuilmHeartbeatOutcome& outcome,
                                            IQuilmServiceMessages* messages)
{
    for (int32_t i = 0; i < updates.GetCount(); ++i)
    {
        switch (updates.GetKind(i))
        {
        case 1:
        {
            int32_t mission = 0;
            int32_t objective = 0;
            // Only the mission number goes into the notice; the objective is read but not passed
            // on.
            if (updates.GetObjective(i, mission, objective))
                outcome.notices.push_back({SQuilmMissionNotice::KIND_OBJECTIVE_COMPLETE, mission, 0});
            break;
        }
        case 2:
        {
            int32_t mission = 0;
            if (updates.GetMission(i, mission))
                outcome.notices.push_back({SQuilmMissionNotice::KIND_MISSION_COMPLETE, mission, 0});
            break;
        }
        case 3:
        {
            int32_t type = 0;
            std::string destination;
            std::string text;
            uint32_t colour = 0;
            int32_t timer = 0;
            // A message without text is dropped. The timer arrives in hundredths, so 250 becomes
            // 2.5.
            if (updates.GetMessage(i, type, destination, text, colour, timer) && !text.empty() && messages)
                messages->AddServiceMessage(type, destination, text, colour,
                                            static_cast<float>(timer) * 0.01f);
            break;
        }
        case 5:
        {
            int32_t population = 0;
            int32_t group = 0;
            // Groups are counted from 1 in the update and from 0 in the notice: 3 becomes 2, and 0
            // or less becomes -1.
            if (updates.GetPopulationGroup(i, population, group))
                outcome.notices.push_back(
                    {SQuilmMissionNotice::KIND_POPULATION_GROUP, population, group > 0 ? group - 1 : -1});
            break;
        }
        case 6:
        {
            std::string score;
            int32_t individual = 0;
            bool trophyShot = false;
            if (!updates.GetTrophyScore(i, score, individual, trophyShot))
                break;
            int32_t value = -1;
            const auto [end, error] = std::from_chars(score.data(), score.data() + score.size(), value);
            // The whole text has to be a number that fits: "412" gives 412, while an empty text,
            // "412.5" or an overflow gives -1.
            outcome.confirmKillScore =
                error == std::errc() && end == score.data() + score.size() ? value : -1;
            outcome.confirmKillIndividual = std::to_string(individual);
            outcome.trophyShotAllowed = trophyShot;
            break;
        }
        default:
            break;
        }
    }
}

// The callback runs inside this call with the lock held, and only after the session accepted the
// download. Its answer becomes the result.
bool CQuilmConnection::DownloadFile(const std::string& url, const std::string& localPath,
                                    const std::function<bool(const std::string& url)>& callback)
{
    const SLockedScope scope(m_lock);
    if (m_state != STATE_CONNECTED || !m_session->DownloadFile(url, localPath))
        return false;
    return callback ? callback(url) : true;
}

void CQuilmConnection::TakeMissionNotices(std::vector<SQuilmMissionNotice>& target)
{
    const SLockedScope scope(m_lock);
    // Appended behind what the caller still has, in order of arrival, then cleared here so that
    // each notice is handed over once.
    target.insert(target.end(), m_outcome.notices.begin(), m_outcome.notices.end());
    m_outcome.notices.clear();
}

bool CQuilmConnection::ReadServiceLanguage(const std::string& address, std::string& language)
{
    std::string host;
    std::string sessionId;
    std::string scheme;
    return ParseServiceUrl(address, host, sessionId, scheme, language);
}

int32_t CQuilmConnection::GetConnectionState() const
{
    const SLockedScope scope(m_lock);
    return m_state;
}

int32_t CQuilmConnection::GetHeartbeatState() const
{
    const SLockedScope scope(m_lock);
    return m_heartbeatState;
}

// One lock for both values; two separate getters could see the worker change one in between.
void CQuilmConnection::GetStates(int32_t& connectionState, int32_t& heartbeatState) const
{
    const SLockedScope scope(m_lock);
    connectionState = m_state;
    heartbeatState = m_heartbeatState;
}

int32_t CQuilmConnection::GetPendingRequest() const
{
    const SLockedScope scope(m_lock);
    return m_pending;
}

int32_t CQuilmConnection::GetConfirmKillScore() const
{
    const SLockedScope scope(m_lock);
    return m_outcome.confirmKillScore;
}

std::string CQuilmConnection::GetConfirmKillIndividual() const
{
    const SLockedScope scope(m_lock);
    return m_outcome.confirmKillIndividual;
}

bool CQuilmConnection::IsTrophyShotAllowed() const
{
    const SLockedScope scope(m_lock);
    // Answers in any connection state, unlike GetTrophyShotAllowed below, which needs a connected
    // session.
    return m_outcome.trophyShotAllowed;
}

bool CQuilmConnection::GetExpedition(SQuilmExpedition& expedition) const
{
    return IfConnected([&](const CQuilmSession& session) {
        expedition = NQuilmGameData::ReadExpedition(session);
        return true;
    });
}

bool CQuilmConnection::GetPocketSlots(int32_t& slots) const
{
    return IfConnected([&](const CQuilmSession& session) {
        slots = NQuilmGameData::PocketSlots(session);
        return true;
    });
}

bool CQuilmConnection::GetPlayerTextures(int32_t& hand, int32_t& body) const
{
    // Zeroed first, so the caller gets 0 for both even when the result is false.
    hand = 0;
    body = 0;
    return IfConnected([&](const CQuilmSession& session) {
        NQuilmGameData::PlayerTextures(session, hand, body);
        return true;
    });
}

bool CQuilmConnection::TakeConfirmKillScore(std::string& individual, int32_t& score)
{
    return IfConnected([&](const CQuilmSession&) {
        individual = std::move(m_outcome.confirmKillIndividual);
        score = m_outcome.confirmKillScore;
        // A moved-from string has no guaranteed content, so it is cleared explicitly. A second
        // take then gives an empty individual and -1, still with a true result while connected.
        m_outcome.confirmKillIndividual.clear();
        m_outcome.confirmKillScore = -1;
        return true;
    });
}

bool CQuilmConnection::GetTrophyShotAllowed(bool& allowed) const
{
    return IfConnected([&](const CQuilmSession&) {
        allowed = m_outcome.trophyShotAllowed;
        return true;
    });
}

int32_t CQuilmConnection::GetNumFilesUploading() const
{
    int32_t count = 0;
    // The result can be ignored, since count stays 0 when the lambda does not run.
    IfConnected([&](const CQuilmSession& session) {
        count = session.PendingUploads();
        return true;
    });
    return count;
}

// True means that a connected session was read, not that the list held any items.
bool CQuilmConnection::LoadInventory(IQuilmItemTarget& items)
{
    return IfConnected([&](const CQuilmSession& session) {
        NQuilmItemList::LoadInventory(session.GetInventory(), items);
        return true;
    });
}
