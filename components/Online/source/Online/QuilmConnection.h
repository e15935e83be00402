#pragma once
#include "Base/Vector.h"
#include "Online/QuilmGameData.h"
#include "Online/QuilmTransport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CQuilmPhotoAnimalList;
class CQuilmSession;
class CQuilmShotList;
class IQuilmItemTarget;
struct SQuilmLock;
struct SQuilmSemaphore;
struct SQuilmThread;

// What a heartbeat's updates ask of the game, taken by the main thread.
struct SQuilmMissionNotice
{
    enum EKind : int32_t
    {
        KIND_MISSION_COMPLETE = 0,
        KIND_OBJECTIVE_COMPLETE = 1,
        KIND_POPULATION_GROUP = 2,
    };
    int32_t kind = 0;
    // The mission, or the population id.
    int32_t value = 0;
    // The 0-based group index of a population change.
    int32_t group = 0;
};

// Where the service's messages to the player go.
class IQuilmServiceMessages
{
public:
    virtual ~IQuilmServiceMessages() = default;
    virtual void AddServiceMessage(int32_t kind, const std::string& name, const std::string& text,
                                   uint32_t colour, float seconds) = 0;
};

// What the connection keeps of a heartbeat's updates.
struct SQuilmHeartbeatOutcome
{
    std::vector<SQuilmMissionNotice> notices;
    // -1 without a score.
    int32_t confirmKillScore = -1;
    std::string confirmKillIndividual;
    bool trophyShotAllowed = false;
};

class CQuilmUpdateList;

// Runs the session's service calls (connect, heartbeat, ping, disconnect)
// on a worker thread of its own: the main thread posts one request at a
// time and polls the states the worker writes. One lock guards all they
// share; it comes before the session's event mutex.
class CQuilmConnection
{
public:
    enum EConnectionState : int32_t
    {
        STATE_CONNECTED = 0,
        STATE_CONNECTING = 1,
        STATE_CONNECT_FAILED = 2,
        STATE_CONNECT_REFUSED = 3,
        STATE_IDLE = 4,
        STATE_DISCONNECTING = 5,
        STATE_DISCONNECT_FAILED = 6,
    };
    enum EHeartbeatState : int32_t
    {
        HEARTBEAT_NONE = 0,
        HEARTBEAT_SUCCEEDED = 1,
        HEARTBEAT_PENDING = 2,
        HEARTBEAT_FAILED = 3,
    };
    enum ERequest : int32_t
    {
        REQUEST_NONE = 0,
        REQUEST_CONNECT = 1,
        REQUEST_DISCONNECT = 2,
        REQUEST_HEARTBEAT = 3,
        REQUEST_PING = 4,
        REQUEST_STOP = 5,
    };

    // address: the "connect" option's text; clientVersion: the build
    // number the connect reports. messages may be none.
    CQuilmConnection(const std::string& address, int32_t clientVersion,
                     const SQuilmTransportSettings& settings, IQuilmServiceMessages* messages);
    // Stops and joins the worker.
    ~CQuilmConnection();
    CQuilmConnection(const CQuilmConnection&) = delete;
    CQuilmConnection& operator=(const CQuilmConnection&) = delete;

    // The requests; each is dropped unless its state allows it.
    void Start();
    void RequestHeartbeat(int32_t x, int32_t y, int32_t z, int32_t stance, int32_t minutes, int32_t weather);
    void RequestPing();
    void RequestDisconnect(float distance, int32_t shotsFired, int32_t shotsHit, int32_t animalsKilled,
                           int32_t animalsSpotted, int32_t animalsTracked);
    void RequestStop();
    // Waits for the worker to end (after a disconnect or a stop).
    void Join();

    // Only while connected: downloads, then lets the callback check the
    // file; its answer is the result.
    bool DownloadFile(const std::string& url, const std::string& localPath,
                      const std::function<bool(const std::string& url)>& callback);
    // Appends the pending notices to target and empties the list.
    void TakeMissionNotices(std::vector<SQuilmMissionNotice>& target);
    static bool ReadServiceLanguage(const std::string& address, std::string& language);
    // Walks the updates in order: notices are appended, messages with text
    // go to messages (may be none), a confirmed kill replaces the last one;
    // unknown kinds are skipped.
    static void ReadHeartbeatUpdates(const CQuilmUpdateList& updates, SQuilmHeartbeatOutcome& outcome,
                                     IQuilmServiceMessages* messages);

    int32_t GetConnectionState() const;
    int32_t GetHeartbeatState() const;
    // Both at one moment.
    void GetStates(int32_t& connectionState, int32_t& heartbeatState) const;
    int32_t GetPendingRequest() const;
    // The last confirm-kill update: -1 without a score.
    int32_t GetConfirmKillScore() const;
    std::string GetConfirmKillIndividual() const;
    bool IsTrophyShotAllowed() const;

    // Replaces the game's items with the service's list; false, nothing
    // changed, when not connected.
    bool LoadInventory(IQuilmItemTarget& items);

    // The service's game data. Each answers only while connected; otherwise
    // it is false and leaves its outputs as they were, unless it says more.
    bool GetExpedition(SQuilmExpedition& expedition) const;
    // The global "slot_delta".
    bool GetPocketSlots(int32_t& slots) const;
    // Not connected, both are 0.
    bool GetPlayerTextures(int32_t& hand, int32_t& body) const;
    // The last confirmed kill, handed out once: afterwards the individual is
    // empty and the score -1.
    bool TakeConfirmKillScore(std::string& individual, int32_t& score);
    bool GetTrophyShotAllowed(bool& allowed) const;
    // Photo uploads queued or running; 0 when not connected.
    int32_t GetNumFilesUploading() const;

    // The animal reports: each appends one record only while connected;
    // positions are truncated toward zero. The hit's organ numbers become a
    // bit mask (n sets bit n - 1), its hit-area names another (bit 0 always).
    void QueueAnimalHit(const CVector3f& player, int32_t stance, int32_t hidingPlace, int32_t individual,
                        const CVector3f& animal, int32_t species, int32_t distanceCms, int32_t weaponId,
                        int32_t ammunitionId, int32_t scopeId, const std::vector<int32_t>& organs,
                        const std::vector<std::string>& hitAreas, int32_t animalState, bool hasLicense,
                        int32_t shotId);
    void QueueAnimalState(int32_t individual, const CVector3f& player, const CVector3f& animal,
                          int32_t state);
    void QueueAnimalData(int32_t individual, int32_t species, int32_t population, int32_t x, int32_t y,
                         int32_t z, int32_t special, int32_t texture, int32_t gender, int32_t feature,
                         int32_t weightGrams);
    // Four point counts as they are, then seven measures x 1000.
    void QueueTrophy(int32_t individual, const float values[11]);
    // The photo's record names it by a hash of its path and queues its
    // upload; the view direction goes x 1000. animals may be none.
    void QueuePhotoSnapshot(const std::string& path, const CVector3f& player, const CVector3f& viewDirection,
                            int32_t weather, int32_t time, int32_t fov, const CQuilmPhotoAnimalList* animals);
    // The fraction seen goes x 100, the seconds as milliseconds.
    void QueueAnimalViewed(const CVector3f& player, int32_t location, int32_t individual,
                           const CVector3f& animal, float fractionSeen, float secondsViewed);
    void QueueTrack(const CVector3f& player, int32_t location, int32_t individual, const CVector3f& track,
                    int32_t trackType);
    // True when the message was queued.
    bool QueueChatMessage(const std::string& destination, int32_t type, const std::string& text);
    void QueuePlayerReason(const CVector3f& player, int32_t reason);
    // Entering and leaving the trap-shooting area.
    void QueuePlayerPosition(const CVector3f& player);
    void QueuePlayerPositionExit(const CVector3f& player);
    // The view direction goes x 1000.
    void QueueShot(const CVector3f& player, const CVector3f& viewDirection, int32_t pose, int32_t location,
                   int32_t weaponId, int32_t ammunitionId, int32_t scopeId, int32_t distanceCms, int32_t shotId);
    // A finished round at the range; shots may be none.
    void QueueShotsAndItems(const CQuilmShotList* shots);
    static int32_t OrganMask(const std::vector<int32_t>& organs);
    static int32_t HitAreaMask(const std::vector<std::string>& hitAreas);

    // Under the connection lock: use's answer while connected, else false
    // (use is not called then).
    template <class TUse> bool IfConnected(TUse use) const
    {
        const SLockedScope scope(m_lock);
        return m_state == STATE_CONNECTED && use(*m_session);
    }

    // Under the connection lock, for the main thread's uses of the session.
    template <class TUse> auto WithSession(TUse use)
    {
        const SLockedScope scope(m_lock);
        return use(*m_session);
    }

private:
    struct SLockedScope
    {
        explicit SLockedScope(SQuilmLock* lock);
        ~SLockedScope();
        SLockedScope(const SLockedScope&) = delete;
        SLockedScope& operator=(const SLockedScope&) = delete;
        SQuilmLock* m_lock;
    };

    static void ThreadEntry(void* connection);
    void WorkerStep();
    void ProcessHeartbeatUpdates();
    void Post(int32_t request);

    bool m_stop = false;
    int32_t m_pending = REQUEST_NONE;
    int32_t m_state = STATE_IDLE;
    int32_t m_heartbeatState = HEARTBEAT_NONE;
    // The confirmed kill and the notices not taken yet.
    SQuilmHeartbeatOutcome m_outcome;
    int32_t m_heartbeat[6] = {};
    int32_t m_disconnect[6] = {};
    int32_t m_clientVersion = 0;
    IQuilmServiceMessages* m_messages = nullptr;
    std::unique_ptr<CQuilmSession> m_session;
    SQuilmThread* m_thread = nullptr;
    SQuilmLock* m_lock = nullptr;
    SQuilmSemaphore* m_semaphore = nullptr;
};
