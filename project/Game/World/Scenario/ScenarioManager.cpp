/*
 * Runs a series of downloadable scenarios, from fetching a package to starting its objects and
 * moving on to the next. Initialization takes the offered list and the index to play; m_current
 * then selects the entry that the file names, checksums and locations come from. A package is
 * checked, downloaded if needed and unpacked by polling, after which the world is asked for the
 * location and the settings are applied. Once the location is reported loaded, Update announces it
 * with an event that this class also listens to, and that event starts the registered objects. The
 * download result is the one piece of state shared with another thread, and it sits behind a lock.
 */
#include "Game/World/Scenario/ScenarioManager.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Game/World/GameObject.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Game/World/Scenario/ScenarioObject.h"
#include "Game/World/Scenario/ScenarioPackage.h"
#include "platform/System/FileSystem.h"

#include <cstdio>
#include <mutex>

namespace NScenario
{
namespace NScenarioManagerDetail
{
// The download's result: written by the service's callback, which may run on
// its worker, and read by the poll.
std::mutex g_resultLock;
// Empty means that no result has arrived yet; PollDownload keeps waiting on that.
std::string g_result;

using CScenarioSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

std::string ScenarioFolder()
{
    const CPathManager* paths = CPathManager::GetInstance();
    if (!paths)
        return {};
    // The trailing slash is guaranteed for a non-empty folder, because callers append file names
    // directly. Without a path manager the result is empty.
    std::string folder = NPlatform::NormalizePath(paths->GetDirectory(CPathManager::KeyOf("ScenarioDownloadDirectory")));
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}
} // namespace NScenarioManagerDetail

std::unique_ptr<CModelInstanceHolder> IScenarioHost::CreateModel(const std::string& file, const CMatrix4f& world)
{
    (void)file, (void)world;
    return nullptr;
}

// Allowing only these characters keeps separators and dots out of the paths built from a name:
// "forest-2" passes, "a/b" and "a.b" do not.
bool IsPlainScenarioName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

CScenarioManager::CScenarioManager(IScenarioService* service, IScenarioHost* host)
    : m_service(service ? service : &GetGameScenarioService()), m_host(host ? host : &GetGameScenarioHost())
{
    // The identity stands until LoadSettings reads a world matrix.
    m_matrix.SetIdentity();
}

CScenarioManager::~CScenarioManager()
{
    // These are the four handles InitializeSystem subscribes. The two send handles are only parsed
    // there, so they have nothing to undo.
    for (CSendEvent* handle : {&m_onLoaded, &m_onRestart, &m_onComplete, &m_onNext})
        handle->Unsubscribe(this);
}

bool CScenarioManager::InitializeSystem(const CPropertyContainer*)
{
    // The manager listens to "scenario.loaded" and also sends it from Update, so its own
    // announcement comes back through OnEvent.
    m_onLoaded.Resubscribe(this, "scenario.loaded");
    m_onRestart.Resubscribe(this, "scenario.restart");
    m_onComplete.Resubscribe(this, "scenario.complete");
    m_onNext.Resubscribe(this, "scenario.next");
    m_sendStart.Parse("scenario.start");
    m_sendLoaded.Parse("scenario.loaded");
    m_entries.clear();
    m_current = -1;
    std::vector<SScenarioEntry> offered;
    int32_t index = -1;
    if (m_service->GetScenarios(offered, index))
    {
        // A name goes into file names: one that is not plain is left out.
        for (SScenarioEntry& entry : offered)
        {
            if (!IsPlainScenarioName(entry.name))
            {
                DebugPrintf("CScenarioManager. Scenario name \"%s\" refused\n", entry.name.c_str());
                // The entry stays in the list with an empty name so that the service's index still
                // fits. With three offers, the second refused and index 2, the third is still the
                // one played. CheckAndDownload and LoadScenario turn an empty name away.
                entry.name.clear();
            }
            m_entries.push_back(std::move(entry));
        }
        m_current = index;
        // A non-empty m_folder is what IsScenarioActive tests, so with index -1 no folder is set
        // here.
        if (index != -1)
            m_folder = NScenarioManagerDetail::ScenarioFolder();
    }
    DebugPrintf("CScenarioManager. Scenario to load: %s\n", m_folder.c_str());
    return true;
}

std::string CScenarioManager::FileOf(int32_t index, const char* suffix) const
{
    if (index < 0 || index >= int32_t(m_entries.size()))
        return {};
    // With folder "maps/", name "hunt" and suffix "_settings.bin" this gives
    // "maps/web_hunt_settings.bin". An empty suffix gives the location name.
    return m_folder + m_prefix + m_entries[size_t(index)].name + suffix;
}

std::string CScenarioManager::GetLocationName() const { return FileOf(m_current, ""); }
std::string CScenarioManager::GetSettingsFile() const { return FileOf(m_current, "_settings.bin"); }

std::string CScenarioManager::GetPackagePath() const
{
    if (m_current < 0 || m_current >= int32_t(m_entries.size()))
        return {};
    // The package carries no "web_" prefix, unlike the names from FileOf: "hunt" gives "hunt.scn".
    return NScenarioManagerDetail::ScenarioFolder() + m_entries[size_t(m_current)].name + ".scn";
}

bool CScenarioManager::GetPopulationsFile(std::string& name) const
{
    if (!IsScenarioActive())
        return false;
    name = FileOf(m_current, "_populations.bin");
    return true;
}

bool CScenarioManager::GetInventoryFile(std::string& name) const
{
    if (!IsScenarioActive())
        return false;
    name = FileOf(m_current, "_inventory.bin");
    return true;
}

// Only stores the text, as it may run on the service's thread; checking and unpacking are left to
// the thread that calls PollDownload.
bool CScenarioManager::OnDownloadDone(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(NScenarioManagerDetail::g_resultLock);
    NScenarioManagerDetail::g_result = text;
    return true;
}

bool CScenarioManager::CheckAndDownload(bool& needsDownload)
{
    needsDownload = false;
    // An index outside the list means there is nothing to fetch, which counts as success with
    // needsDownload false.
    if (m_current < 0 || m_current >= int32_t(m_entries.size()))
        return true;
    const SScenarioEntry& entry = m_entries[size_t(m_current)];
    if (entry.name.empty())
        return false;
    const std::string path = GetPackagePath();
    DebugPrintf("CScenarioManager. Checking Checksum of: %s\n", path.c_str());
    // A missing package reads as 0: it downloads whatever the entry says.
    bool present = false;
    if (FILE* file = NPlatform::OpenFile(path, "rb"))
    {
        present = true;
        std::fclose(file);
    }
    if (present && ComputeFileCrc32(path) == entry.checksum)
    {
        DebugPrintf("CScenarioManager. Checksum OK. no need to download scenario\n");
        return true;
    }
    needsDownload = true;
    {
        // The old result is cleared before the request, since the callback may come at once and a
        // later clear would wipe it. The lock is released before DownloadFile, because a callback
        // made inside that call takes the same non-recursive mutex.
        const std::lock_guard<std::mutex> lock(NScenarioManagerDetail::g_resultLock);
        NScenarioManagerDetail::g_result.clear();
    }
    m_downloadTarget = path;
    NPlatform::CreateDirectories(NScenarioManagerDetail::ScenarioFolder());
    DebugPrintf("CScenarioManager. Starting download of: %s to %s\n", entry.url.c_str(), path.c_str());
    if (!m_service->DownloadFile(entry.url, path, &CScenarioManager::OnDownloadDone))
    {
        DebugPrintf("CScenarioManager. StreamFromUrl FAILED!\n");
        return false;
    }
    DebugPrintf("CScenarioManager. Download started\n");
    m_downloadPending = true;
    return true;
}

// Meant to be called repeatedly: true covers no download, one still running and one unpacked. The
// result text only signals the end; the file's checksum decides whether it is used.
bool CScenarioManager::PollDownload()
{
    if (!m_downloadPending)
        return true;
    {
        const std::lock_guard<std::mutex> lock(NScenarioManagerDetail::g_resultLock);
        if (NScenarioManagerDetail::g_result.empty())
            return true;
    }
    DebugPrintf("CScenarioManager. Download complete. Extracting...\n");
    // Cleared before the checks, so a failure is reported by one poll and later polls return true.
    m_downloadPending = false;
    const size_t cut = m_downloadTarget.find_last_of('/');
    // The slash is kept: "maps/hunt.scn" unpacks into "maps/". A path without one gives an empty
    // folder.
    const std::string folder = cut == std::string::npos ? std::string() : m_downloadTarget.substr(0, cut + 1);
    // Only the package the service named is unpacked: a damaged or foreign
    // download is not.
    const uint32_t expected = m_current >= 0 && m_current < int32_t(m_entries.size())
                                  ? m_entries[size_t(m_current)].checksum
                                  : 0;
    // The file path was fixed when the download began, but the checksum follows m_current, so the
    // index must not move while a download is pending.
    if (ComputeFileCrc32(m_downloadTarget) != expected)
    {
        DebugPrintf("CScenarioManager. Download does not match its checksum\n");
        DebugPrintf("CScenarioManager. Extract failed!\n");
        return false;
    }
    if (!ExtractScenarioPackage(folder, m_downloadTarget))
    {
        DebugPrintf("CScenarioManager. Extract failed!\n");
        return false;
    }
    DebugPrintf("CScenarioManager. Extract OK\n");
    return true;
}

void CScenarioManager::LoadScenario()
{
    if (!IsScenarioActive() || m_current < 0 || m_current >= int32_t(m_entries.size()) ||
        m_entries[size_t(m_current)].name.empty())
        return;
    const std::string location = GetLocationName();
    if (!m_host->RequestLocation(location))
    {
        DebugPrintf("CScenarioManager. The world refused the location %s\n", location.c_str());
        return;
    }
    DebugPrintf("CScenarioManager. Loading %s\n", location.c_str());
    // Settings are applied only after the world accepts the location. The result is ignored, so a
    // scenario without a readable settings file still loads.
    LoadSettings();
    // m_previous is -1 until NextScenario has run, so the first scenario does not rebuild the
    // populations.
    if (m_previous != -1)
        m_host->RespawnPopulations();
}

bool CScenarioManager::LoadSettings()
{
    const std::string path = GetSettingsFile();
    CPropertyContainer root;
    NScenarioManagerDetail::CScenarioSettingsFile file;
    if (path.empty() || !file.Load(path, root, 1))
        return false;
    const CPropertyContainer* settings = nullptr;
    if (root.FindByPath("settings", settings) != 0 || !settings)
        return false;
    float severity = 0.0f;
    settings->GetFloat(CPropertyContainer::MakeKey("severity"), severity);
    m_host->SetWeatherSeverity(severity);
    CMatrix4f world;
    // Read into a local first, so m_matrix keeps its last value when the settings hold no matrix.
    if (settings->GetMatrix(CPropertyContainer::MakeKey("world"), world))
        m_matrix = world;
    return true;
}

// Needs repeated calls while the world loads. m_loaded latches on the first success and lets
// Update begin its countdown; NextScenario clears it again.
void CScenarioManager::CheckScenarioLoaded()
{
    if (!IsScenarioActive() || m_loaded)
        return;
    const std::string location = GetLocationName();
    if (!location.empty() && m_host->IsLocationLoaded(location))
    {
        m_loaded = true;
        DebugPrintf("CScenarioManager. %s loaded, %zu objects registered\n", location.c_str(), m_objects.size());
    }
}

void CScenarioManager::Update()
{
    if (m_loaded && !m_announced)
    {
        // Decremented before the test, so with kAnnounceFrames at 10 the tenth Update after
        // loading is the first that can announce. If the fade state is still 1, the count runs
        // below zero and each later Update tries again.
        --m_announceCountdown;
        if (m_announceCountdown <= 0 && m_host->GetRunFadeState() != 1)
        {
            m_announced = true;
            DebugPrintf("CScenarioManager. Sending scenario.loaded\n");
            m_sendLoaded.Send(nullptr);
            CSendEvent::SendMsg("gui.hud.show", "", nullptr);
        }
    }
    // Posts the show event once per showing. HideNotification clears the flag but not the text, so
    // after a restart the same notification is posted again.
    if (!m_notificationText.empty() && !m_notificationShown)
    {
        m_notificationShown = true;
        m_host->PostUiEvent("gui_show_persistent_notification");
    }
}

void CScenarioManager::StartObjects()
{
    // Copied first: a start may register or destroy objects.
    const std::vector<Registered> objects(m_objects.begin(), m_objects.end());
    // The locked pointer is held through the call, so the game object cannot be destroyed while
    // its scenario object runs. Entries whose object is gone are skipped and stay in the set until
    // UnloadScenario clears it.
    for (const Registered& entry : objects)
        if (const std::shared_ptr<CGameObject> object = entry.first.lock())
            entry.second->OnScenarioStart();
}

void CScenarioManager::StopObjects()
{
    // Copied for the same reason as in StartObjects; an object registered during the stop is not
    // itself stopped.
    const std::vector<Registered> objects(m_objects.begin(), m_objects.end());
    for (const Registered& entry : objects)
        if (const std::shared_ptr<CGameObject> object = entry.first.lock())
            entry.second->OnScenarioStop();
}

void CScenarioManager::HideNotification()
{
    m_notificationShown = false;
    m_hideIdentifier = "_all_";
    m_host->PostUiEvent("gui_hide_persistent_notification");
}

void CScenarioManager::OnEvent(CEventChannel* channel, void*)
{
    if (m_onLoaded.Contains(channel))
    {
        // Objects start before "scenario.start" goes out, so listeners to that event find them
        // already started.
        StartObjects();
        m_completed = false;
        DebugPrintf("CScenarioManager. scenario.loaded: %zu objects started\n", m_objects.size());
        m_sendStart.Send(nullptr);
    }
    else if (m_onRestart.Contains(channel))
    {
        // A restart does not reload the location: the registered objects are stopped and started
        // in place, and the countdown and loaded flags are left alone.
        StopObjects();
        HideNotification();
        StartObjects();
        m_sendStart.Send(nullptr);
    }
    else if (m_onComplete.Contains(channel))
    {
        m_completed = true;
    }
    else if (m_onNext.Contains(channel))
    {
        NextScenario();
    }
}

void CScenarioManager::NextScenario()
{
    // Remembered because m_current moves on before the old scenario is unloaded, and its location
    // name is built from the old index.
    m_previous = m_current;
    ++m_current;
    // After the last scenario m_current equals the entry count, which the range checks elsewhere
    // treat as no scenario. Nothing is unloaded in that case.
    if (m_entries.empty() || m_current >= int32_t(m_entries.size()))
        return;
    bool needsDownload = false;
    if (!CheckAndDownload(needsDownload))
        return;
    // Must come before UnloadScenario, which empties m_objects and would leave nothing to call
    // OnScenarioStop on.
    StopObjects();
    HideNotification();
    UnloadScenario(m_previous);
    const CVector3f start = m_entries[size_t(m_current)].start;
    m_host->TeleportPlayer(start);
    // Rearms CheckScenarioLoaded and Update so that the next location is waited for and announced
    // afresh.
    m_loaded = false;
    m_announced = false;
    m_announceCountdown = kAnnounceFrames;
    m_host->StartScenarioLoad();
}

void CScenarioManager::UnloadScenario(int32_t index)
{
    const std::string location = FileOf(index, "");
    // An index outside the list, such as -1, gives an empty location. The host call is then
    // skipped, but the registrations and texts below are still cleared.
    if (!location.empty())
        m_host->UnloadLocation(location);
    m_objects.clear();
    m_playerSpawn = Registered();
    m_host->PostUiEvent("gui_hide_persistent_notification");
    m_notificationText.clear();
    m_notificationIcon.clear();
    m_notificationSender.clear();
    SetObjective(std::string());
}

void CScenarioManager::RegisterObject(const std::weak_ptr<CGameObject>& object, IScenarioObject* scenarioObject)
{
    const std::shared_ptr<CGameObject> live = object.lock();
    if (!live || !scenarioObject)
        return;
    // The set ignores a pair registered twice, while one game object may appear with several
    // scenario objects. Ordering by owner stays stable after an object expires, which comparing
    // raw pointers from lock would not.
    m_objects.insert(Registered(object, scenarioObject));
    // The latest registered spawn wins; a later one replaces the earlier.
    if (*live->GetClassId() == ScnPlayerSpawnClassId())
        m_playerSpawn = Registered(object, scenarioObject);
}

CGameObject* CScenarioManager::GetPlayerSpawn() const
{
    // The world owns it; the caller uses it within the frame.
    const std::shared_ptr<CGameObject> spawn = m_playerSpawn.first.lock();
    return spawn.get();
}

void CScenarioManager::SetObjective(const std::string& text)
{
    // The event depends on the old text, so m_objective is assigned last. From empty to "Track"
    // shows, "Track" to "Shoot" sets, and "Shoot" to empty hides. Clearing an already empty
    // objective sends the hide event too.
    const char* event = text.empty()        ? "gui_scenario_hide_objective"
                        : m_objective.empty() ? "gui_scenario_show_objective"
                                              : "gui_scenario_set_objective";
    m_host->SendPresentationEvent(1, event);
    m_objective = text;
}

void CScenarioManager::SetPersistentNotification(const std::string& text, const std::string& identifier,
                                                 const std::string& icon)
{
    // Only the hide event is posted here. Update posts the show event for the new text, and only
    // while m_notificationShown is false.
    m_host->PostUiEvent("gui_hide_persistent_notification");
    m_notificationText = text;
    m_notificationIcon = icon;
    m_notificationSender = identifier;
}

void CScenarioManager::NotifyMissedAnimal() const
{
    CSendEvent missed;
    missed.Parse("scenario.on_miss_animal");
    missed.Send(nullptr);
}
} // namespace NScenario
