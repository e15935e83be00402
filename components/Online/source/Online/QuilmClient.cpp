/*
 * Drives the online session from the game's side: it turns console events and frame ticks into
 * requests to the connection, whose worker thread does the network calls. InitializeSystem has to
 * come before StartConnection, since it creates the connection. After that Update polls the
 * connection's states each frame, asks for heartbeats, raises or clears the connect screen and
 * shows queued mission notices one at a time. EndSession asks for the disconnect and waits for the
 * worker. The getters further down copy data out of the session and report false when there is no
 * connected session to read.
 */
#include "Online/QuilmClient.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Online/QuilmClientHost.h"
#include "Online/QuilmUnits.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace
{
// A setting's path: absolute as it stands, else under the data folder.
std::string ClientDataPath(const std::string& name)
{
    // An empty name stays empty rather than turning into the data folder itself; for the
    // certificate file, empty is what the log reports as the system store.
    if (name.empty() || std::filesystem::path(name).is_absolute())
        return name;
    const CPathManager* paths = CPathManager::GetInstance();
    // Without a path manager the prefix is empty, so the name stays relative to the working
    // folder.
    std::string path = (paths ? paths->GetDirectory(CPathManager::KeyOf("MasterRoot")) : "") + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Starts from the struct's defaults and overrides only what the settings give, so a missing node
// or key leaves the default in place.
SQuilmTransportSettings ReadClientTransportSettings(const CPropertyContainer* settings)
{
    SQuilmTransportSettings transport;
    if (!settings)
        return transport;
    std::string caFile;
    if (settings->GetStringByName("ca_file", caFile))
        transport.caFile = ClientDataPath(caFile);
    int32_t seconds = 0;
    // Zero and negative time-outs are ignored, so they cannot replace the default.
    if (settings->GetInt(CPropertyContainer::MakeKey("connect_timeout"), seconds) && seconds > 0)
        transport.connectTimeoutSeconds = seconds;
    if (settings->GetInt(CPropertyContainer::MakeKey("low_speed_time"), seconds) && seconds > 0)
        transport.lowSpeedTimeSeconds = seconds;
    return transport;
}
} // namespace

// No connection exists yet after this; InitializeSystem creates it. The transport settings are
// read here so that a later InitializeSystem without settings still has them.
CQuilmClient::CQuilmClient(IQuilmClientHost* host, std::string address, int32_t clientVersion,
                           const CPropertyContainer* settings)
    : m_host(host), m_address(std::move(address)), m_clientVersion(clientVersion),
      m_transport(ReadClientTransportSettings(settings)), m_notifications(MakeNotificationHooks()),
      // The history goes to the game's working folder; a client without a
      // game keeps none.
      m_chat(this, host ? "history.txt" : "")
{
}

// The hooks are built while the client is still under construction, so they capture this and look
// at m_host and m_connection only when called. A download asked before the connection exists
// returns false.
CQuilmNotifications::SHooks CQuilmClient::MakeNotificationHooks()
{
    CQuilmNotifications::SHooks hooks;
    hooks.postUiEvent = [this](const char* name) {
        if (m_host)
            m_host->PostUiEvent(name);
    };
    hooks.download = [this](const std::string& url, const std::string& path,
                            const CQuilmNotifications::TDownloadDone& done) {
        return m_connection && m_connection->DownloadFile(url, path, done);
    };
    hooks.registerIcon = [this](const std::string& path) {
        if (m_host)
            m_host->StreamIcon(path);
    };
    return hooks;
}

void CQuilmClient::PostChatEvent(const char* name)
{
    if (m_host)
        m_host->PostUiEvent(name);
}

void CQuilmClient::SendChatRecord(const std::string& destination, int32_t type, const std::string& text)
{
    SendChatStatus(destination, text, type);
}

void CQuilmClient::SetChatKeys(bool chatOpen)
{
    if (m_host)
        m_host->SetChatKeys(chatOpen);
}

CQuilmClient::~CQuilmClient()
{
    // Asks for the disconnect while the connection still exists; resetting it first would leave
    // nothing to ask.
    Disconnect();
    // The connection's destructor stops and joins the worker.
    m_connection.reset();
}

bool CQuilmClient::InitializeSystem(const CPropertyContainer* settings)
{
    // A null node keeps the settings the constructor read instead of falling back to defaults.
    if (settings)
        m_transport = ReadClientTransportSettings(settings);
    const SQuilmTransportSettings& transport = m_transport;
    // The connection is created even when the client is off; StartConnection is where the missing
    // address stops it. It gets a pointer to m_notifications, which therefore has to outlive it.
    m_connection = std::make_unique<CQuilmConnection>(m_address, m_clientVersion, transport, &m_notifications);
    m_connectEvent.Resubscribe(this, "quilm_connect");
    m_disconnectEvent.Resubscribe(this, "quilm_disconnect");
    m_toggleHeartbeatEvent.Resubscribe(this, "quilm_toggle_heartbeat");
    m_debugMissionEvent.Resubscribe(this, "quilm_debug_mission_update");
    if (!IsEnabled())
        DebugPrintf("CQuilmClient: off without a connect option\n");
    else
        DebugPrintf("CQuilmClient: service certificates from %s, time-outs %ld s and %ld s\n",
                    transport.caFile.empty() ? "the system store" : transport.caFile.c_str(),
                    transport.connectTimeoutSeconds, transport.lowSpeedTimeSeconds);
    return true;
}

// The channel is matched against each subscription in turn. Toggling the heartbeat off also stops
// pings and the connect screen, because UpdateSession and UpdatePing return early on the same
// flag.
void CQuilmClient::HandleEvent(CEventChannel* channel, void*)
{
    if (m_connectEvent.Contains(channel))
        StartConnection();
    else if (m_disconnectEvent.Contains(channel))
        Disconnect();
    else if (m_toggleHeartbeatEvent.Contains(channel))
        m_heartbeatEnabled = !m_heartbeatEnabled;
}

void CQuilmClient::StartConnection()
{
    if (!IsEnabled() || !m_connection)
        return;
    m_connection->Start();
}

// The value can lie outside EConnectionState: the connection also has states for a failed connect
// and a failed disconnect, which that enum does not list.
int CQuilmClient::GetConnectionState() const
{
    return m_connection ? m_connection->GetConnectionState() : E_IDLE;
}

bool CQuilmClient::IsConnected() const { return GetConnectionState() == E_CONNECTED; }

int32_t CQuilmClient::WeatherToIndex(float weatherValue)
{
    // For example 1.25 gives (1.25 - 0.5) / 1.5 * 10 = 5, so index 5.
    const double index = std::floor((double(weatherValue) - 0.5) / 1.5 * 10.0);
    // Written as a negated comparison so that NaN also ends up at 0; converting NaN to an integer
    // is undefined.
    if (!(index > 0.0))
        return 0;
    return index >= 10.0 ? 10 : static_cast<int32_t>(index);
}

float CQuilmClient::IndexToWeather(float index)
{
    // NaN has to leave here: clamp would pass it through and the integer conversion below would be
    // undefined.
    if (std::isnan(index))
        return index;
    const float clamped = std::clamp(index, 0.0f, 10.0f);
    float value = clamped / 10.0f * 1.5f + 0.5f;
    // The float nearest the formula may lie a hair below the index's step.
    const int32_t whole = static_cast<int32_t>(std::floor(clamped));
    // Index 7 shows the need: the formula yields about 1.54999995, which WeatherToIndex reads as
    // 6. One step to the next float, about 1.55000007, reads as 7. A fractional index such as 7.5
    // only has to reach its whole part.
    while (WeatherToIndex(value) < whole)
        value = std::nextafter(value, 3.0f);
    return value;
}

void CQuilmClient::Update(float dt)
{
    UpdateSession(dt);
    // In every connection state: what arrived before a break still reaches the game.
    m_notifications.UpdateNotifications(m_chat, !m_host || !m_host->IsGameRunning());
}

void CQuilmClient::UpdateSession(float dt)
{
    int32_t connectionState = E_IDLE;
    int32_t heartbeatState = CQuilmConnection::HEARTBEAT_NONE;
    // Both states come from one locked read, so they belong to the same moment. A heartbeat asked
    // for further down shows up in the next frame's read.
    if (m_connection)
        m_connection->GetStates(connectionState, heartbeatState);
    // Runs before the connection check, so notices already received are still shown after the
    // session is gone.
    UpdateMissionNotices(dt);
    if (connectionState != E_CONNECTED || !m_heartbeatEnabled)
        return;
    m_heartbeatCountdown -= dt;
    if (m_heartbeatCountdown < 0.0f)
    {
        // With reporting off the countdown keeps running but nothing is sent.
        if (m_eventReportingEnabled)
            SendHeartbeat();
        m_heartbeatCountdown = kHeartbeatInterval;
    }
    if (heartbeatState == CQuilmConnection::HEARTBEAT_FAILED)
    {
        ShowConnectScreen(dt);
        return;
    }
    // A pending heartbeat proves nothing yet, so the lost state holds until an answer is in.
    // Failure has already returned above.
    if (m_connectionLost && heartbeatState != CQuilmConnection::HEARTBEAT_PENDING)
    {
        if (m_host)
            m_host->PostUiEvent("gui_connect_succesful");
        m_reconnected = true;
        m_connectionLost = false;
        DebugPrintf("CQuilmClient: the service answers again\n");
    }
}

// Sends nothing while there is no player character, for instance during loading.
void CQuilmClient::SendHeartbeat()
{
    SQuilmPlayerReport player;
    if (!m_host || !m_connection || !m_host->GetPlayer(player))
        return;
    const int32_t weather = WeatherToIndex(m_host->GetWeatherValue());
    // Hours become whole minutes since midnight: 13.5 gives 810.
    const int32_t minutes = NQuilm::TruncateToInt(std::floor(double(m_host->GetTimeOfDay()) * 60.0));
    m_connection->RequestHeartbeat(NQuilm::TruncateToInt(player.x), NQuilm::TruncateToInt(player.y),
                                   NQuilm::TruncateToInt(player.z), player.stance, minutes, weather);
    // Counts what was asked, including requests the connection drops because another one is still
    // waiting.
    ++m_heartbeatsAsked;
}

// Called each frame while the last heartbeat counts as failed, so the UI event and the pause are
// repeated; only the log line is limited to the first frame.
void CQuilmClient::ShowConnectScreen(float dt)
{
    if (m_host)
        m_host->PostUiEvent("gui_show_connect_screen");
    CSendEvent::SendMsg("pause_game", "", nullptr);
    if (!m_connectionLost)
        DebugPrintf("CQuilmClient: heartbeats fail, the connect screen is up\n");
    m_connectionLost = true;
    m_reconnected = false;
    m_connectAnimationTimer += dt;
    if (m_connectAnimationTimer > 1.0f)
    {
        m_connectAnimationTimer = 0.0f;
        // Advances once the timer passes one second and wraps from 3 back to 0.
        m_connectAnimationCounter = (m_connectAnimationCounter + 1) % 4;
    }
}

void CQuilmClient::UpdatePing(float dt)
{
    if (!IsConnected() || !m_heartbeatEnabled)
        return;
    // The countdown moves only while connected, and restarts at the full interval even if the
    // connection drops the ping because a request is waiting.
    m_pingCountdown -= dt;
    if (m_pingCountdown > 0.0f)
        return;
    m_connection->RequestPing();
    m_pingCountdown = kPingInterval;
}

void CQuilmClient::Disconnect()
{
    if (!m_connection)
        return;
    // With reporting off the worker is stopped without telling the service, so no statistics are
    // sent.
    if (!m_eventReportingEnabled)
    {
        m_connection->RequestStop();
        return;
    }
    // Asking twice is harmless: the first request moves the state to disconnecting, and the second
    // call returns here.
    if (m_connection->GetConnectionState() != E_CONNECTED)
        return;
    SQuilmPlayerReport player;
    const float distance = m_host && m_host->GetPlayer(player) ? player.distanceTravelled : 0.0f;
    // The disconnect may be done before the game's end asks (a closed window
    // disconnects at once): the session's last line still comes then.
    m_disconnectAsked = true;
    m_connection->RequestDisconnect(distance, m_statistics.shotsFired, m_statistics.shotsHit,
                                    m_statistics.animalsKilled, m_statistics.animalsSpotted,
                                    m_statistics.animalsTracked);
}

void CQuilmClient::EndSession()
{
    if (!m_connection)
        return;
    const int32_t state = m_connection->GetConnectionState();
    // Three cases: a connected session is disconnected now, one already disconnecting or finished
    // after an earlier request is only waited for and reported, and anything else has no session
    // to end.
    if (state == E_CONNECTED)
        Disconnect();
    else if (state != E_DISCONNECTING && !m_disconnectAsked)
        return;
    // Blocks until the worker has finished, so the state read afterwards is final.
    m_connection->Join();
    m_disconnectAsked = false;
    const int32_t ended = m_connection->GetConnectionState();
    // The session ends all the same; the service's counters for it are lost.
    if (ended == CQuilmConnection::STATE_DISCONNECT_FAILED)
        DebugPrintf("CQuilmClient: the service did not take the disconnect; the session ends without it\n");
    DebugPrintf("CQuilmClient: session ended after %d heartbeats, state %d\n", m_heartbeatsAsked, ended);
}

void CQuilmClient::UpdateMissionNotices(float dt)
{
    // While the game is not running, notices stay in the connection and the timer stands still;
    // they are picked up once play resumes.
    if (!m_host || !m_host->IsGameRunning())
        return;
    m_noticeTimer += dt;
    if (m_connection)
        m_connection->TakeMissionNotices(m_missionNotices);
    // The message is hidden only when no further notice waits; otherwise the next one takes its
    // place directly.
    if (m_missionNotices.empty())
    {
        if (m_noticeShowing && m_noticeTimer > kNoticeSeconds)
        {
            m_noticeShowing = false;
            m_host->SendBridgeEvent(kMessageSlot, "gui_hide_message");
        }
        return;
    }
    // Holds the queue until the current notice has had its time. If two arrive together, the first
    // shows at once and the second after more than 2 seconds. A population change uses up a turn
    // as well, although it shows no message.
    if (m_noticeShowing && !(m_noticeTimer > kNoticeSeconds))
        return;
    m_noticeShowing = true;
    m_noticeTimer = 0.0f;
    ShowNotice(m_missionNotices.front());
    m_missionNotices.erase(m_missionNotices.begin());
}

// Relies on the caller having checked m_host.
void CQuilmClient::ShowNotice(const SQuilmMissionNotice& notice)
{
    switch (notice.kind)
    {
    case SQuilmMissionNotice::KIND_MISSION_COMPLETE:
        m_host->SendBridgeEvent(kMessageSlot, "gui_show_mission_complete");
        break;
    case SQuilmMissionNotice::KIND_OBJECTIVE_COMPLETE:
        m_host->SendBridgeEvent(kMessageSlot, "gui_show_objective_complete");
        break;
    case SQuilmMissionNotice::KIND_POPULATION_GROUP:
        m_host->SetPopulationGroup(notice.value, notice.group);
        break;
    default:
        break;
    }
}

// As in the getters below, IsConnected being true also proves that m_connection exists, so it is
// used without a second check.
void CQuilmClient::ApplySpawnData(IQuilmPopulationTarget& populations, int32_t reserve) const
{
    if (!IsConnected())
        return;
    m_connection->WithSession([&](const CQuilmSession& session) {
        NQuilmSpawnData::ApplySpawnData(session, populations, reserve);
    });
}

bool CQuilmClient::GetReserveIndex(int32_t& reserve) const
{
    if (!IsConnected())
        return false;
    return m_connection->WithSession(
        [&](const CQuilmSession& session) { return NQuilmSpawnData::GetReserveIndex(session, reserve); });
}

bool CQuilmClient::GetSenseScales(int32_t quilmId, float& smell, float& hearing, float& vision) const
{
    if (!IsConnected())
        return false;
    return m_connection->WithSession([&](const CQuilmSession& session) {
        return NQuilmSpawnData::GetSenseScales(session, quilmId, smell, hearing, vision);
    });
}

bool CQuilmClient::GetExpeditionStart(SQuilmExpeditionStart& start) const
{
    // Works on a copy, so start is written only after the read succeeded.
    SQuilmExpedition expedition;
    if (!m_connection || !m_connection->GetExpedition(expedition))
        return false;
    start = NQuilmGameData::MakeExpeditionStart(expedition);
    return true;
}

bool CQuilmClient::GetScenarioCount(int32_t& count, int32_t& tutorial) const
{
    SQuilmExpedition expedition;
    if (!m_connection || !m_connection->GetExpedition(expedition))
        return false;
    count = static_cast<int32_t>(expedition.scenarios.size());
    tutorial = expedition.tutorial;
    return true;
}

// Each call copies the whole expedition, so the entry references stay valid without holding the
// connection's lock. The index is checked against that same copy, and a bad one leaves the outputs
// untouched.
bool CQuilmClient::GetScenarioEntry(int32_t index, uint32_t& checksum, std::string& id, std::string& url,
                                    CVector3f& position) const
{
    SQuilmExpedition expedition;
    if (!m_connection || !m_connection->GetExpedition(expedition))
        return false;
    if (index < 0 || index >= static_cast<int32_t>(expedition.scenarios.size()))
    {
        DebugPrintf("CQuilmClient: scenario entry %d asked of %zu\n", index, expedition.scenarios.size());
        return false;
    }
    const SQuilmScenarioEntry& entry = expedition.scenarios[static_cast<size_t>(index)];
    checksum = entry.checksum;
    id = entry.id;
    url = entry.url;
    position = CVector3f(float(entry.x), float(entry.y), float(entry.z));
    return true;
}

bool CQuilmClient::IsTrophyShotAllowed(bool& allowed) const
{
    // The return value says whether there was an answer; the answer itself is in allowed.
    return m_connection && m_connection->GetTrophyShotAllowed(allowed);
}

bool CQuilmClient::GetMiniGameHighScore(int32_t& score) const
{
    if (!IsConnected())
        return false;
    score = 0;
    return true;
}

int32_t CQuilmClient::GetNumFilesUploading() const
{
    return m_connection ? m_connection->GetNumFilesUploading() : 0;
}

bool CQuilmClient::LoadInventory()
{
    return m_host && m_connection && m_connection->LoadInventory(*m_host);
}
