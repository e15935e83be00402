#pragma once
#include "Base/AppSystem.h"
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Online/QuilmChat.h"
#include "Online/QuilmConnection.h"
#include "Online/QuilmNotifications.h"
#include "Online/QuilmSpawnData.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IQuilmClientHost;

// The raw "connect" option: the service's address with the session id.
inline std::string g_connectText;

// The counters a session reports when it ends. Atomic: the player's job
// reports too.
struct SQuilmSessionStatistics
{
    std::atomic<int32_t> shotsFired = 0;
    std::atomic<int32_t> shotsHit = 0;
    std::atomic<int32_t> animalsKilled = 0;
    std::atomic<int32_t> animalsSpotted = 0;
    std::atomic<int32_t> animalsTracked = 0;
};

// The online service client: keeps the session going with a heartbeat every
// second (a ping every minute while the window is inactive), shows the
// connect screen while heartbeats fail, hands the service's mission notices
// to the game and ends the session with its statistics. Everything here
// runs on the main thread; the connection's worker does the talking.
class CQuilmClient : public CSingle<CQuilmClient>,
                     public IAppSystem,
                     public NEvent::CEventHandler,
                     private IQuilmChatOutlet
{
public:
    enum EConnectionState
    {
        E_CONNECTED = CQuilmConnection::STATE_CONNECTED,
        E_CONNECTING = CQuilmConnection::STATE_CONNECTING,
        E_CONNECT_REFUSED = CQuilmConnection::STATE_CONNECT_REFUSED,
        E_IDLE = CQuilmConnection::STATE_IDLE,
        E_DISCONNECTING = CQuilmConnection::STATE_DISCONNECTING,
    };
    static constexpr float kHeartbeatInterval = 1.0f;
    static constexpr float kPingInterval = 60.0f;
    static constexpr float kNoticeSeconds = 2.0f;
    // The UI bridge's slots: the main one, and the messages'.
    static constexpr int32_t kMainSlot = 0;
    static constexpr int32_t kMessageSlot = 1;

    // host may be none (nothing is read of the game then); address is the
    // "connect" option's text, empty when the client is off. The settings
    // (see InitializeSystem) may come here, for a registry that initialises
    // the client without its node.
    explicit CQuilmClient(IQuilmClientHost* host = nullptr, std::string address = {},
                          int32_t clientVersion = 0, const CPropertyContainer* settings = nullptr);
    ~CQuilmClient() override;
    CQuilmClient(const CQuilmClient&) = delete;
    CQuilmClient& operator=(const CQuilmClient&) = delete;

    const char* GetName() const override { return "CQuilmClient"; }
    // Creates the connection (the "ca_file", "connect_timeout" and
    // "low_speed_time" settings; without settings those the constructor was
    // given) and subscribes to the client's events.
    bool InitializeSystem(const CPropertyContainer* settings) override;
    bool PostInitializeSystem(const CPropertyContainer*) override { return true; }
    void ShutdownSystem() override { Disconnect(); }
    void HandleEvent(CEventChannel* channel, void* data) override;

    // Off without a "connect" option: nothing connects then.
    bool IsEnabled() const { return !m_address.empty(); }
    // Starts connecting when the client is on.
    void StartConnection();
    void Update(float dt);
    // Keeps the session alive while the window is inactive.
    void UpdatePing(float dt);
    void Disconnect();
    // At the game's end: a connected session is ended with its statistics,
    // and the worker, once done with that or with an earlier disconnect
    // (under way or done), is waited for. Nothing without a session.
    void EndSession();
    // The connection's state; idle before the connection exists.
    int GetConnectionState() const;

    void SetEventReportingEnabled(bool enabled) { m_eventReportingEnabled = enabled; }
    bool IsEventReportingEnabled() const { return m_eventReportingEnabled; }
    bool IsHeartbeatEnabled() const { return m_heartbeatEnabled; }
    SQuilmSessionStatistics& GetStatistics() { return m_statistics; }
    CQuilmChat& GetChat() { return m_chat; }
    CQuilmNotifications& GetNotifications() { return m_notifications; }
    CQuilmConnection* GetConnection() const { return m_connection.get(); }
    const std::string& GetMissionText() const { return m_missionText; }
    const std::string& GetObjectiveText() const { return m_objectiveText; }
    // The connect screen's animation step (0..3) and whether the service
    // answered again since it was shown.
    int32_t GetConnectAnimationCounter() const { return m_connectAnimationCounter; }
    bool IsReconnected() const { return m_reconnected; }

    // 0..10 from the landscape's weather value.
    static int32_t WeatherToIndex(float weatherValue);
    // The weather value of a service index, index / 10 x 1.5 + 0.5 with the
    // index clamped to 0..10, rounded so that WeatherToIndex gives the index
    // back; NaN for an index that is not a number.
    static float IndexToWeather(float index);

    // The connected session's spawn data and sense scales; without a
    // connected session nothing changes and GetSenseScales is false.
    void ApplySpawnData(IQuilmPopulationTarget& populations, int32_t reserve) const;
    bool GetSenseScales(int32_t quilmId, float& smell, float& hearing, float& vision) const;
    // The connected session's expedition reserve (lodge / 100); false without one.
    bool GetReserveIndex(int32_t& reserve) const;

    // The service's item list into the game, through the host; false
    // without a session (or a host).
    bool LoadInventory();
    // The expedition the service starts the player in; false, start
    // untouched, when not connected.
    bool GetExpeditionStart(SQuilmExpeditionStart& start) const;
    // A scenario expedition's file count and its tutorial (-1 in a normal one).
    bool GetScenarioCount(int32_t& count, int32_t& tutorial) const;
    // False also for an index that is not an entry.
    bool GetScenarioEntry(int32_t index, uint32_t& checksum, std::string& id, std::string& url,
                          CVector3f& position) const;
    bool IsTrophyShotAllowed(bool& allowed) const;
    // The service keeps no minigame scores: 0 while connected.
    bool GetMiniGameHighScore(int32_t& score) const;
    // Photo uploads queued or running; 0 when not connected.
    int32_t GetNumFilesUploading() const;

    // Connected to the service now.
    bool IsServiceConnected() const { return IsConnected(); }

    // The game's reports: each does nothing while event reporting is off,
    // and queues its record only while connected. Hits, sightings and
    // tracking raise their counter whether or not the record was queued.
    void ReportAnimalHit(const CVector3f& player, int32_t stance, int32_t hidingPlace, int32_t individual,
                         const CVector3f& animal, int32_t species, int32_t distanceCms, int32_t weaponId,
                         int32_t ammunitionId, int32_t scopeId, const std::vector<int32_t>& organs,
                         const std::vector<std::string>& hitAreas, int32_t animalState, bool hasLicense,
                         int32_t shotId);
    void ReportShot(const CVector3f& player, const CVector3f& viewDirection, int32_t pose, int32_t location,
                    int32_t weaponId, int32_t ammunitionId, int32_t scopeId, int32_t distanceCms, int32_t shotId);
    void ReportAnimalViewed(const CVector3f& player, int32_t location, int32_t individual,
                            const CVector3f& animal, float fractionSeen, float secondsViewed);
    void ReportTrophy(int32_t individual, const float values[11]);
    void ReportTimeTaken(int32_t individual, float seconds);
    void ReportMiniGameScore(int32_t gameId, int32_t score);
    // The kept item list's units change with it.
    void ReportItemQuantity(const std::string& item, const std::string& parentItem, int32_t quantity);
    void SendChatStatus(const std::string& destination, const std::string& text, int32_t type);

private:
    void PostChatEvent(const char* name) override;
    void SendChatRecord(const std::string& destination, int32_t type, const std::string& text) override;
    void SetChatKeys(bool chatOpen) override;
    CQuilmNotifications::SHooks MakeNotificationHooks();
    void UpdateSession(float dt);
    void SendHeartbeat();
    void ShowConnectScreen(float dt);
    void UpdateMissionNotices(float dt);
    void ShowNotice(const SQuilmMissionNotice& notice);
    bool IsConnected() const;

    IQuilmClientHost* m_host = nullptr;
    std::string m_address;
    int32_t m_clientVersion = 0;
    SQuilmTransportSettings m_transport;
    std::vector<SQuilmMissionNotice> m_missionNotices;
    bool m_noticeShowing = false;
    float m_noticeTimer = 0.0f;
    std::string m_missionText;
    std::string m_objectiveText;
    float m_heartbeatCountdown = kHeartbeatInterval;
    float m_pingCountdown = kPingInterval;
    bool m_heartbeatEnabled = true;
    bool m_connectionLost = false;
    // Before the connection: its worker hands messages to the store until it is joined.
    CQuilmNotifications m_notifications;
    std::unique_ptr<CQuilmConnection> m_connection;
    CSendEvent m_connectEvent;
    CSendEvent m_disconnectEvent;
    CSendEvent m_toggleHeartbeatEvent;
    CSendEvent m_debugMissionEvent;
    CQuilmChat m_chat;
    SQuilmSessionStatistics m_statistics;
    std::atomic<bool> m_eventReportingEnabled = true;
    int32_t m_connectAnimationCounter = 0;
    bool m_reconnected = false;
    float m_connectAnimationTimer = 0.0f;
    // For the session's last line.
    int32_t m_heartbeatsAsked = 0;
    // A disconnect was sent and its session's end not yet reported.
    bool m_disconnectAsked = false;
};
