#pragma once
#include "Base/AppSystem.h"
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CGameObject;
class CModelInstanceHolder;
struct SClue;

namespace NScenario
{
class IScenarioObject;

// One scenario the service offers: its package's CRC-32, its name, where to
// download it and where the player starts.
struct SScenarioEntry
{
    uint32_t checksum = 0;
    std::string name;
    std::string url;
    CVector3f start;
};

// The online service as the scenarios need it. The download may finish on
// another thread; the callback then runs there.
class IScenarioService
{
public:
    using DownloadCallback = std::function<bool(const std::string& text)>;
    virtual ~IScenarioService() = default;
    // The offered scenarios and the index of the one to play (-1 none);
    // false without a service.
    virtual bool GetScenarios(std::vector<SScenarioEntry>& entries, int32_t& index) const = 0;
    // False when the download was refused.
    virtual bool DownloadFile(const std::string& url, const std::string& path, const DownloadCallback& done) = 0;
};

// What the scenarios ask of the rest of the game.
class IScenarioHost
{
public:
    virtual ~IScenarioHost() = default;
    virtual bool RequestLocation(const std::string& name) = 0;
    virtual bool IsLocationLoaded(const std::string& name) const = 0;
    virtual void UnloadLocation(const std::string& name) = 0;
    // A queued UI event, and an event to a UI presentation slot.
    virtual void PostUiEvent(const char* name) = 0;
    virtual void SendPresentationEvent(int32_t slot, const char* name) = 0;
    // The RUN state's fade phase (1 while it has not started fading in).
    virtual int32_t GetRunFadeState() const = 0;
    // Sets the states' scenario-start request and changes to LOAD.
    virtual void StartScenarioLoad() = 0;
    // Player and view to the position, unrotated.
    virtual void TeleportPlayer(const CVector3f& position) = 0;
    // The populations are built again (they read the scenario's file).
    virtual void RespawnPopulations() = 0;
    virtual void SetWeatherSeverity(float severity) = 0;

    // What the scenario objects ask of the player; without a player the
    // answers are neutral.
    virtual bool GetPlayerPosition(CVector3f& position) const
    {
        (void)position;
        return false;
    }
    // 0 stand, 1 crouch, 2 prone; during a change the stance left. -1 none.
    virtual int32_t GetPlayerStance() const { return -1; }
    // The player's character to the transform, rotation included.
    virtual void PlacePlayer(const CMatrix4f& transform) { (void)transform; }
    // Everything unequipped, the item use cleared, the scope view left and
    // the GPS device back at its start.
    virtual void ResetPlayerEquipment() {}
    virtual float GetGpsRange() const { return 0.0f; }
    // The clue system's answer for the active camera.
    virtual bool IsClueInView(const SClue& clue) const
    {
        (void)clue;
        return false;
    }
    // A target marker on the player's GPS device; -1 when none was added.
    virtual int32_t AddGpsMarker(const CVector3f& position)
    {
        (void)position;
        return -1;
    }
    virtual void SetGpsMarkerPosition(int32_t index, const CVector3f& position) { (void)index, (void)position; }
    virtual void RemoveGpsMarker(int32_t index) { (void)index; }
    // The active camera's world matrix (rows: axes, then the eye); false
    // without a camera.
    virtual bool GetCameraTransform(CMatrix4f& transform) const
    {
        (void)transform;
        return false;
    }
    virtual void ShowModalMessage(const std::string& title, const std::string& text, const std::string& third)
    {
        (void)title, (void)text, (void)third;
    }
    // The player's input actions by their index; out-of-range ones are ignored.
    virtual void SetActionEnabled(int32_t action, bool enabled) { (void)action, (void)enabled; }
    virtual void EnableAllActions() {}
    // The player's inventory slot flags and the GPS device's alternate use.
    virtual void SetInventorySlotEnabled(int32_t slot, bool enabled) { (void)slot, (void)enabled; }
    virtual void SetGpsAlternateUseEnabled(bool enabled) { (void)enabled; }
    // The player's item table: the entry of an owned item type and its slot
    // number; false when the player owns none.
    virtual bool FindOwnedItem(int32_t itemType, int32_t& entry, int32_t& slot) const
    {
        (void)itemType, (void)entry, (void)slot;
        return false;
    }
    // The table entries of the first equipped item and the active weapon; -1 none.
    virtual int32_t GetFirstEquippedEntry() const { return -1; }
    virtual int32_t GetActiveWeaponEntry() const { return -1; }
    // The first equipped item is the GPS device.
    virtual bool IsGpsDeviceInHand() const { return false; }
    // A model placed in the world; null when it cannot be had.
    virtual std::unique_ptr<CModelInstanceHolder> CreateModel(const std::string& file, const CMatrix4f& world);
};

// The game's sides (Flow).
IScenarioService& GetGameScenarioService();
IScenarioHost& GetGameScenarioHost();

// Knows the scenarios the service offers and the one being played: downloads
// and unpacks its package when the local copy is stale, has the world load
// its location, applies its settings, starts and stops its objects on the
// scenario events and holds the texts the UI shows for it. A scenario is
// active while its folder is known.
class CScenarioManager : public CSingle<CScenarioManager>, public IAppSystem, public NEvent::CEventHandler
{
public:
    // Null sides are the game's.
    explicit CScenarioManager(IScenarioService* service = nullptr, IScenarioHost* host = nullptr);
    ~CScenarioManager() override;

    const char* GetName() const override { return "CScenarioManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;
    void HandleEvent(CEventChannel* channel, void* data) override { OnEvent(channel, data); }
    void OnEvent(CEventChannel* channel, void* data);

    // False when the download was refused; needsDownload says one started.
    bool CheckAndDownload(bool& needsDownload);
    // False only when a finished download could not be unpacked.
    bool PollDownload();
    bool IsDownloadPending() const { return m_downloadPending; }
    void LoadScenario();
    void CheckScenarioLoaded();
    bool IsScenarioLoaded() const { return m_loaded; }
    void Update();
    void NextScenario();
    void UnloadScenario(int32_t index);

    bool IsScenarioActive() const { return !m_folder.empty(); }
    // The running scenario's files; false, name untouched, while none runs.
    bool GetPopulationsFile(std::string& name) const;
    bool GetInventoryFile(std::string& name) const;
    std::string GetLocationName() const;
    std::string GetSettingsFile() const;
    std::string GetPackagePath() const;

    void RegisterObject(const std::weak_ptr<CGameObject>& object, IScenarioObject* scenarioObject);
    IScenarioHost& GetHost() const { return *m_host; }
    // The registered player spawn, owned by the world; null when gone.
    CGameObject* GetPlayerSpawn() const;
    size_t GetRegisteredCount() const { return m_objects.size(); }

    void SetObjective(const std::string& text);
    const std::string& GetObjective() const { return m_objective; }
    void SetPersistentNotification(const std::string& text, const std::string& identifier,
                                   const std::string& icon);
    const std::string& GetNotificationText() const { return m_notificationText; }
    const std::string& GetNotificationIcon() const { return m_notificationIcon; }
    const std::string& GetNotificationSender() const { return m_notificationSender; }
    const std::string& GetHideIdentifier() const { return m_hideIdentifier; }
    void SetHideIdentifier(const std::string& identifier) { m_hideIdentifier = identifier; }
    bool IsNotificationShown() const { return m_notificationShown; }
    void SetNotificationShown(bool shown) { m_notificationShown = shown; }
    // Sends "scenario.on_miss_animal".
    void NotifyMissedAnimal() const;

    int32_t GetNumScenariosLeft() const { return int32_t(m_entries.size()) - m_current - 1; }
    bool CanResumeScenario() const { return !m_completed; }
    int32_t GetCurrentIndex() const { return m_current; }
    int32_t GetPreviousIndex() const { return m_previous; }
    const std::vector<SScenarioEntry>& GetEntries() const { return m_entries; }
    const CMatrix4f& GetScenarioMatrix() const { return m_matrix; }

    // The loaded scenario's world setting (key 0x6ca60537): ambient animal
    // calls go on while it runs.
    static constexpr uint32_t kAmbientCallsKey = 0x6ca60537u;
    bool AllowsAmbientAnimalCalls() const { return m_worldSettings; }
    bool HasWorldSettings() const { return m_worldSettings; }
    void SetWorldSettings(bool set) { m_worldSettings = set; }
    // The clue flags: outside a scenario clues age and may move to a free
    // spot; inside one only with their flags, which nothing sets.
    bool IsScenarioClueAgingEnabled() const { return !IsScenarioActive() || m_clueAging; }
    bool LetsClueTimePass() const { return IsScenarioClueAgingEnabled(); }
    bool AllowsCluePositionSearch() const { return !IsScenarioActive() || m_clueSearch; }
    bool IsCompleted() const { return m_completed; }

    // The download's result text, written by the service's callback.
    static bool OnDownloadDone(const std::string& text);

    static constexpr int32_t kAnnounceFrames = 10;

private:
    using Registered = std::pair<std::weak_ptr<CGameObject>, IScenarioObject*>;
    struct SRegisteredLess
    {
        bool operator()(const Registered& a, const Registered& b) const
        {
            if (a.first.owner_before(b.first))
                return true;
            if (b.first.owner_before(a.first))
                return false;
            return std::less<IScenarioObject*>()(a.second, b.second);
        }
    };

    void StartObjects();
    void StopObjects();
    void HideNotification();
    bool LoadSettings();
    std::string FileOf(int32_t index, const char* suffix) const;

    IScenarioService* m_service;
    IScenarioHost* m_host;
    CSendEvent m_onLoaded;
    CSendEvent m_onRestart;
    CSendEvent m_onComplete;
    CSendEvent m_onNext;
    CSendEvent m_sendStart;
    CSendEvent m_sendLoaded;
    std::set<Registered, SRegisteredLess> m_objects;
    Registered m_playerSpawn;
    std::string m_folder;
    bool m_loaded = false;
    bool m_announced = false;
    int32_t m_announceCountdown = kAnnounceFrames;
    CMatrix4f m_matrix;
    std::string m_notificationText;
    std::string m_notificationIcon;
    std::string m_notificationSender;
    bool m_notificationShown = false;
    std::string m_hideIdentifier = "_all_";
    std::string m_objective;
    bool m_worldSettings = false;
    bool m_clueAging = false;
    bool m_clueSearch = false;
    bool m_completed = false;
    std::vector<SScenarioEntry> m_entries;
    int32_t m_current = -1;
    int32_t m_previous = -1;
    bool m_downloadPending = false;
    std::string m_downloadTarget;
    std::string m_prefix = "web_";
};

// A scenario name used in file names: letters, digits, '_' and '-', at most 64.
bool IsPlainScenarioName(const std::string& name);
} // namespace NScenario
