#pragma once
#include "Online/QuilmExpedition.h"
#include "Online/QuilmGlobal.h"
#include "Online/QuilmInventoryTable.h"
#include "Online/QuilmSkills.h"
#include "Online/QuilmSpawnList.h"
#include "Online/QuilmTransport.h"
#include "Online/QuilmUpdateList.h"
#include "platform/System/Sync.h"

#include <json/value.h>

#include <cstdint>
#include <string>

class CQuilmShotList;
class CQuilmPhotoAnimalList;

// The player's session with the online service: its transfers, the data
// the service sent at connect time, the updates of the last heartbeat, and
// the queue of statistics records that the next heartbeat carries.
class CQuilmSession : public CQuilmTransport
{
public:
    // Result of a call that got no answer.
    static constexpr int kNoAnswer = 24;
    // Failed heartbeats in a row before the heartbeat reports kNoAnswer.
    static constexpr int kMaxFailures = 3;

    // A session without a service, for what needs only the stores and the
    // event queue.
    CQuilmSession();
    CQuilmSession(const std::string& host, std::string sessionId, std::string protocolTag);
    ~CQuilmSession();
    CQuilmSession(const CQuilmSession&) = delete;
    CQuilmSession& operator=(const CQuilmSession&) = delete;

    // With true, the calls go over https; false changes nothing.
    void EnableSsl(bool on);

    // The service calls, blocking, one at a time on the connection's thread.
    // 0 success, kNoAnswer no answer, -1 a connect reply that is not an
    // object, else the service's "err".
    int Connect(int clientVersion);
    void Ping();
    // Sends only every fifth call while records are queued, every
    // twentieth otherwise and every call while failures are pending; the
    // others return the last result.
    int Heartbeat(int xpos, int ypos, int zpos, int pose, int timeOfDay, int weather);
    int Disconnect(int distanceTravelled, int shotsFired, int shotsHit, int animalsKilled, int animalsSpotted,
                   int animalsTracked);
    // events := kept followed by what events held; returns the new size.
    static int RestoreEvents(Json::Value& events, const Json::Value& kept);
    int GetLastConnectResult() const { return m_lastConnectResult; }

    // Keeps the sections of a "connect" reply and parses them into the
    // stores (account, inventory, expedition, spawn, skills, global, spawn
    // licences), each emptied first so that a second connect does not
    // double them. Missing or mistyped sections read as empty.
    void FillStores(const Json::Value& reply);
    // Takes a heartbeat reply's "updates" in place of the previous ones.
    void FillUpdates(const Json::Value& reply);
    void ClearUpdates() { m_updates.Clear(); }

    const Json::Value& GetAccount() const { return m_account; }
    // The account's "user_id", 0 without one.
    int32_t GetUserId() const;
    const CQuilmInventoryTable& GetInventory() const { return m_inventory; }
    const CQuilmExpedition& GetExpedition() const { return m_expedition; }
    const CQuilmSpawnList& GetSpawnList() const { return m_spawnList; }
    const CQuilmSkills& GetSkills() const { return m_skills; }
    const CQuilmGlobal& GetGlobal() const { return m_global; }
    const CQuilmSpawnLicenseList& GetSpawnLicenses() const { return m_spawnLicenses; }
    const CQuilmUpdateList& GetUpdates() const { return m_updates; }

    // Statistics records, one per call, appended under the event mutex.
    void AddEventAnimalHit(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t pose, int32_t location,
                           int32_t objectType, int32_t individual, int32_t species, int32_t x, int32_t y,
                           int32_t z, int32_t weaponId, int32_t ammunitionId, int32_t scopeId, int32_t organ1,
                           int32_t organ2, int32_t distanceCms, int32_t animalState, bool hasLicense,
                           int32_t shotId);
    void AddEventAnimalState(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t individual,
                             int32_t state, int32_t x, int32_t y, int32_t z);
    void AddEventConfirmKill(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t individual);
    // The record names the photo by a hash of "<path>_<n>" (n counts the
    // session's photos), and the photo is queued for upload; items may be
    // none.
    void AddEventSnapshot(std::string path, int32_t playerX, int32_t playerY, int32_t playerZ, int32_t viewX,
                          int32_t viewY, int32_t viewZ, int32_t weather, int32_t time, int32_t fov,
                          const CQuilmPhotoAnimalList* items);
    // Queues the upload of a photo of one animal, without a record.
    void UploadAnimalPhoto(const std::string& path, int32_t individual);
    // Blocking, under the event mutex: records queued meanwhile wait.
    bool DownloadFile(const std::string& url, const std::string& path);
    // Also adds the quantity to the item's units.
    void AddEventItemQuantity(std::string item, std::string parentItem, int32_t quantity);
    void AddEventAnimalData(int32_t individual, int32_t species, int32_t population, int32_t x, int32_t y,
                            int32_t z, int32_t special, int32_t texture, int32_t gender, int32_t feature,
                            int32_t weightGrams);
    // Also moves the item to the slot.
    void AddEventItemSlot(std::string item, int32_t slot);
    void AddEventItemValue(std::string item, int32_t index, int32_t value);
    void AddEventAnimalViewed(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t location,
                              int32_t individual, int32_t x, int32_t y, int32_t z, int32_t percentage,
                              int32_t millisecondsViewed);
    void AddEventTrack(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t location,
                       int32_t individual, int32_t x, int32_t y, int32_t z, int32_t trackType);
    void AddEventTimeTaken(int32_t individual, int32_t timeTaken);
    void AddEventMessage(int32_t type, std::string destination, std::string message);
    void AddEventPlayerReason(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t reason);
    void AddEventMiniGameScore(int32_t gameId, int32_t score);
    void AddEventPosition18(int32_t playerX, int32_t playerY, int32_t playerZ);
    void AddEventPosition19(int32_t playerX, int32_t playerY, int32_t playerZ);
    // Items may be none.
    void AddEventItems(const CQuilmShotList* items);
    void AddEventShot(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t viewX, int32_t viewY,
                      int32_t viewZ, int32_t pose, int32_t location, int32_t weaponId, int32_t ammunitionId,
                      int32_t scopeId, int32_t distanceCms, int32_t shotId);
    struct STrophyFeatures
    {
        int32_t leftPoints = 0;
        int32_t rightPoints = 0;
        int32_t leftAbnormalPoints = 0;
        int32_t rightAbnormalPoints = 0;
        int32_t leftPalmWidth = 0;
        int32_t rightPalmWidth = 0;
        int32_t leftPalmLength = 0;
        int32_t rightPalmLength = 0;
        int32_t leftCircumference = 0;
        int32_t rightCircumference = 0;
        int32_t greatestSpan = 0;
    };
    void AddEventTrophy(int32_t individual, const STrophyFeatures& features);

    int32_t GetEventCount();
    // A copy of the queued records.
    Json::Value CopyEvents();
    // The queued records as the heartbeat sends them: one compact JSON array.
    std::string EventsText();
    // Takes the queued records out (the queue is left empty) and returns
    // them, for the heartbeat.
    Json::Value TakeEvents();

private:
    template <class Fill> void AddEvent(int32_t code, Fill fill);
    // The hash that names the next photo taken from `path`.
    int32_t NextPhotoHash(const std::string& path);
    void QueuePhoto(const std::string& path, CQuilmRequest& request);
    // The transfer went through and brought a JSON object; a reply of any
    // other kind counts as a failed transfer.
    bool CallForObject(const char* method, const CQuilmRequest& request, Json::Value& reply);

    int m_lastConnectResult = -1;
    int m_heartbeatCalls = 0;
    int m_lastHeartbeatResult = 0;
    bool m_sslInstalled = false;

    Json::Value m_connectReply;
    Json::Value m_sectionInventory;
    Json::Value m_sectionAccount;
    Json::Value m_sectionSkills;
    Json::Value m_sectionExpedition;
    Json::Value m_sectionSpawn;
    Json::Value m_sectionGlobal;
    Json::Value m_sectionSpawnLicenses;

    // Guarded by m_eventMutex.
    Json::Value m_events{Json::arrayValue};
    int32_t m_eventCount = 0;
    int32_t m_photoCounter = 0;

    Json::Value m_account;
    CQuilmInventoryTable m_inventory;
    CQuilmExpedition m_expedition;
    CQuilmSpawnList m_spawnList;
    CQuilmUpdateList m_updates;
    CQuilmSkills m_skills;
    CQuilmGlobal m_global;
    CQuilmSpawnLicenseList m_spawnLicenses;

    NPlatform::CCriticalSection m_eventMutex;
};
