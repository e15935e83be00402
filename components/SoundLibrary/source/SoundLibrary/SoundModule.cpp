/*
 * Builds a tree of sound modules from a settings file and drives it. Loading and updating reach
 * the children before the module itself; enabling and pausing store the module's own state, pass
 * the call to the children and run the module's hook last. The root fills its four group slots,
 * keeps numbered lists of groups to load together, and applies queued requests for such lists
 * during its update. Initialize comes before loading, because it empties the slots and lets InitEx
 * fill them. The mutex guards the request queue, and the pause count is atomic.
 */
#include "SoundLibrary/SoundModule.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyFile.h"
#include "SoundLibrary/Mixer.h"
#include "SoundLibrary/SModGUI.h"
#include "SoundLibrary/SModGroups.h"
#include "SoundLibrary/SModMusic.h"
#include "SoundLibrary/SModVoiceOver.h"
#include "SoundLibrary/SoundSystemCore.h"

namespace NSoundLibrary
{
namespace
{
using CModuleSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Deleted with the process when the sound system did not delete it first.
std::unique_ptr<CSMod_Root> g_root;

// The keys are made once and reused by the lookups. A misspelt name would still compile; its
// setting would just be treated as absent.
const uint32_t kModuleKeyMixerSettings = CPropertyContainer::MakeKey("mixer_settings");
const uint32_t kModuleKeyMixerId = CPropertyContainer::MakeKey("mixer_id");
const uint32_t kModuleKeyFocusSettings = CPropertyContainer::MakeKey("focus_settings");
const uint32_t kModuleKeyFocusTargetId = CPropertyContainer::MakeKey("focus_target_id");
const uint32_t kModuleKeySmodSettings = CPropertyContainer::MakeKey("smod_settings");
const uint32_t kModuleKeyFocusSystem = CPropertyContainer::MakeKey("focus_system");
const uint32_t kModuleKeySubModules = CPropertyContainer::MakeKey("sub_modules");
const uint32_t kModuleKeyModuleSelections = CPropertyContainer::MakeKey("module_selections");
const uint32_t kModuleKeyUid = CPropertyContainer::MakeKey("uid");
const uint32_t kModuleKeyModules = CPropertyContainer::MakeKey("modules");
const uint32_t kModuleKeyUseSelectiveLoading = CPropertyContainer::MakeKey("use_selective_loading");

// Compares the exact text, so "music" gives 2 while "Music" and an unknown name give -1.
int32_t GroupIndexOf(const std::string& name)
{
    for (int32_t i = 0; i < CSMod_Root::E_GROUP_COUNT; ++i)
        if (name == CSMod_Root::kGroupNames[i])
            return i;
    return -1;
}

// Ties each slot to its module class. The slot owns the new module, so the returned pointer goes
// stale once the slot is reset. A new group needs a case here besides its enum value and name, or
// its slot stays empty.
CSMod_Base* CreateGroup(CSMod_Root& root, int32_t group)
{
    switch (group)
    {
    case CSMod_Root::E_GROUP_SFX:
        return CreateChildModule<CSMod_SFX>(root, size_t(group));
    case CSMod_Root::E_GROUP_VOICE_OVER:
        return CreateChildModule<CSMod_VoiceOver>(root, size_t(group));
    case CSMod_Root::E_GROUP_MUSIC:
        return CreateChildModule<CSMod_Music>(root, size_t(group));
    case CSMod_Root::E_GROUP_GUI:
        return CreateChildModule<CSMod_GUI>(root, size_t(group));
    default:
        return nullptr;
    }
}
} // namespace

bool LoadModuleSettings(const std::string& path, CPropertyContainer& out)
{
    // An empty path fails without a message; the message below is for a file that was named but
    // could not be read.
    if (path.empty())
        return false;
    CModuleSettingsFile file;
    if (file.Load(path, out, 1))
        return true;
    DebugPrintf("sound modules: cannot read the settings \"%s\"\n", path.c_str());
    return false;
}

// Takes over the given state without running any hook: a module made under a paused parent starts
// with the parent's count, but SetPaused is not called for it here.
CSMod_Base::CSMod_Base(std::string name, bool enabled, uint32_t pauseCount)
    : m_name(std::move(name)), m_enabled(enabled), m_pauseCount(pauseCount)
{
}

CSMod_Base::~CSMod_Base() = default;

void CSMod_Base::SetInputValue(int32_t id, float value)
{
    (void)id;
    (void)value;
}
bool CSMod_Base::Query(int32_t argument)
{
    (void)argument;
    return true;
}
// True counts as success, so CreateGroups keeps a module that does not override this, whatever its
// path.
bool CSMod_Base::InitEx(const std::string& path)
{
    (void)path;
    return true;
}
void CSMod_Base::LoadEx(bool flag) { (void)flag; }
void CSMod_Base::UnloadEx() {}
void CSMod_Base::OnEnabled(bool enabled) { (void)enabled; }
void CSMod_Base::SetPaused(bool paused) { (void)paused; }
void CSMod_Base::StopAll() {}
void CSMod_Base::UpdateEx(float dt) { (void)dt; }

// Gives null both for an index past the slots and for an empty slot, so one test covers both.
CSMod_Base* CSMod_Base::GetChild(size_t index) const
{
    return index < m_children.size() ? m_children[index].get() : nullptr;
}

bool CSMod_Base::SetChildModule(size_t index, std::shared_ptr<CSMod_Base> child)
{
    if (index >= m_children.size())
        return false;
    // Replaces what the slot held and drops the tree's share in it. The slots themselves are not
    // added here; the root sizes its list in its constructor.
    m_children[index] = std::move(child);
    return true;
}

void CSMod_Base::ResetChildModule(size_t index)
{
    if (index < m_children.size())
        m_children[index].reset();
}

bool CSMod_Base::Initialize(const std::string& path)
{
    // Only the contents go; the list keeps its length, so InitEx can fill the same indexes. A
    // group that the new settings no longer name does not linger from an earlier run.
    for (std::shared_ptr<CSMod_Base>& child : m_children)
        child.reset();
    m_mixer.reset();
    std::string fullPath = path;
    // The two texts are joined as they are, with no separator added: "data/" and "sound/root" give
    // "data/sound/root". An empty path stays empty, so that LoadModuleSettings still refuses it,
    // and without a path manager the path is used as given.
    if (!path.empty())
        if (const CPathManager* paths = CPathManager::GetInstance())
            fullPath = paths->GetDirectory(CPathManager::KeyOf("MasterRoot")) + path;
    return InitEx(fullPath);
}

void CSMod_Base::LoadTree(bool flag)
{
    for (const std::shared_ptr<CSMod_Base>& child : m_children)
        if (child)
            child->LoadTree(flag);
    LoadEx(flag);
}

// Neither the enabled state nor the pause count is tested here, so UpdateEx also runs on disabled
// and paused modules and must check for itself where that matters.
void CSMod_Base::UpdateTree(float dt)
{
    for (const std::shared_ptr<CSMod_Base>& child : m_children)
        if (child)
            child->UpdateTree(dt);
    UpdateEx(dt);
}

void CSMod_Base::SetEnabled(bool enabled)
{
    if (m_enabled != enabled)
    {
        // Stored before the callbacks run, so one that asks IsEnabled sees the new state.
        m_enabled = enabled;
        for (const auto& [subscriber, callback] : m_enableCallbacks)
            callback(0, enabled, subscriber);
    }
    // The children are visited even when this module did not change, because a child's own state
    // may differ from its parent's.
    for (const std::shared_ptr<CSMod_Base>& child : m_children)
        if (child)
            child->SetEnabled(enabled);
    OnEnabled(enabled);
}

// Adding ~0u takes one away in unsigned arithmetic: 2 plus 4294967295 wraps to 1. SetPaused runs
// on every call, not just on a change, so going from 2 to 1 reports paused once more, and an
// override must bear repeats.
void CSMod_Base::Pause(bool pause)
{
    // Unsigned: a resume without its pause reads as paused.
    const uint32_t count = GetPauseCount() + (pause ? 1u : ~0u);
    // Reading and storing the count are two steps, which holds up because one thread alone changes
    // it; other threads may read it.
    m_pauseCount.store(count, std::memory_order_relaxed);
    for (const std::shared_ptr<CSMod_Base>& child : m_children)
        if (child)
            child->Pause(pause);
    SetPaused(count > 0);
}

void CSMod_Base::ReadMixer(const CPropertyContainer& mixerSettings, CSMod_Base& module)
{
    // Without an id, with a negative one or with no core, the module keeps the mixer it had, which
    // is null after Initialize.
    int32_t mixerId = -1;
    if (mixerSettings.GetInt(kModuleKeyMixerId, mixerId) && mixerId >= 0)
        if (CSoundSystemCore* core = CSoundSystemCore::GetInstance())
            core->GetMixer(mixerId, module.m_mixer);
}

void CSMod_Base::ReadCommonSettings(const CPropertyContainer& moduleSettings)
{
    if (moduleSettings.HasChild(kModuleKeyMixerSettings))
        ReadMixer(moduleSettings.GetChild(kModuleKeyMixerSettings), *this);
    if (moduleSettings.HasChild(kModuleKeyFocusSettings))
    {
        int32_t target = -1;
        moduleSettings.GetChild(kModuleKeyFocusSettings).GetInt(kModuleKeyFocusTargetId, target);
        // Assigned only when a "focus_settings" object is there; otherwise the earlier target
        // stays.
        m_focusTargetId = target;
    }
}

// There is one callback per subscriber, and a second call replaces the first. A null callback is
// ignored and removes nothing. The subscriber is kept as a raw pointer, so it should be removed
// before it dies.
void CSMod_Base::AddEnableCallback(void* subscriber, EnableCallback callback)
{
    if (callback)
        m_enableCallbacks[subscriber] = callback;
}

void CSMod_Base::RemoveEnableCallback(void* subscriber) { m_enableCallbacks.erase(subscriber); }

// --- the root -------------------------------------------------------------------

const char* const CSMod_Root::kGroupNames[E_GROUP_COUNT] = {"sfx", "voice_over", "music", "gui"};

// The slots must exist before CreateGroups runs, since storing a child does not grow the list. The
// groups copy the root's state of that moment.
CSMod_Root::CSMod_Root() : CSMod_Base("Root", false, 0) { m_children.resize(E_GROUP_COUNT); }

CSMod_Root::~CSMod_Root() = default;

// Asking creates the root, so use HasInstance to find out without making one. After DeleteInstance
// the next call here gives a new root with empty slots.
CSMod_Root* CSMod_Root::GetInstance()
{
    if (!g_root)
        g_root = std::make_unique<CSMod_Root>();
    return g_root.get();
}

bool CSMod_Root::HasInstance() { return g_root != nullptr; }

void CSMod_Root::DeleteInstance() { g_root.reset(); }

bool CSMod_Root::InitEx(const std::string& path)
{
    PROFILE_SCOPE("CSMod_Root::InitEx", "SOUND");
    CPropertyContainer root;
    if (!LoadModuleSettings(path, root))
        return false;
    if (!root.HasChild(kModuleKeySmodSettings))
    {
        DebugPrintf("CSMod_Root: \"%s\" holds no \"smod_settings\"\n", path.c_str());
        return false;
    }
    // From here on each section is optional, and a group that fails does not make the root fail.
    // Mixer and focus system are set up first, so they are in place when the groups initialise.
    const CPropertyContainer& settings = root.GetChild(kModuleKeySmodSettings);
    if (settings.HasChild(kModuleKeyMixerSettings))
        ReadMixer(settings.GetChild(kModuleKeyMixerSettings), *this);
    if (settings.HasChild(kModuleKeyFocusSystem))
        m_focusSystem.Init(settings.GetChild(kModuleKeyFocusSystem));
    if (settings.HasChild(kModuleKeySubModules))
        CreateGroups(settings.GetChild(kModuleKeySubModules));
    if (settings.HasChild(kModuleKeyModuleSelections))
        ReadModuleSelections(settings.GetChild(kModuleKeyModuleSelections));
    std::string groups;
    for (int32_t group = 0; group < E_GROUP_COUNT; ++group)
        if (GetChild(size_t(group)))
            groups += std::string(groups.empty() ? "" : ", ") + kGroupNames[group];
    DebugPrintf("CSMod_Root: module tree [%s], %zu module selections, selective loading %s\n", groups.c_str(),
                m_moduleSelections.size(), m_useSelectiveLoading ? "on" : "off");
    return true;
}

void CSMod_Root::CreateGroups(const CPropertyContainer& subModules)
{
    for (int32_t group = 0; group < E_GROUP_COUNT; ++group)
    {
        std::string groupPath;
        const uint32_t key = CPropertyContainer::MakeKey(kGroupNames[group]);
        // A group that is not named, or whose value is not read as text, keeps an empty slot, and
        // the tree walks skip it.
        if (!subModules.Contains(key) || !subModules.GetString(key, groupPath))
            continue;
        CSMod_Base* module = CreateGroup(*this, group);
        if (module && !module->Initialize(groupPath))
        {
            DebugPrintf("CSMod_Root: group \"%s\" did not load from \"%s\"\n", kGroupNames[group],
                        groupPath.c_str());
            // Dropping the failed module makes GetChild give null, so later loads, updates and
            // pauses pass it by.
            ResetChildModule(size_t(group));
        }
    }
}

void CSMod_Root::ReadModuleSelections(const CPropertyContainer& selections)
{
    // The uid is the index, not the position in the file: three entries accept uids 0 to 2, and 3
    // is left out. Entries that share a uid add to the same list.
    m_moduleSelections.assign(selections.CountChildren(), {});
    for (auto it = selections.FirstChild(); it != selections.End(); it = selections.NextChild(it))
    {
        const CPropertyContainer& entry = selections.ChildAt(it);
        int32_t uid = -1;
        if (!entry.GetInt(kModuleKeyUid, uid) || uid < 0)
            continue;
        // A uid past the list has no selection to go into.
        if (size_t(uid) >= m_moduleSelections.size())
        {
            DebugPrintf("CSMod_Root: module selection uid %d is not below %zu; left out\n", uid,
                        m_moduleSelections.size());
            continue;
        }
        if (!entry.HasChild(kModuleKeyModules))
            continue;
        const CPropertyContainer& modules = entry.GetChild(kModuleKeyModules);
        for (auto value = modules.FirstValue(); value != modules.End(); value = modules.NextValue(value))
        {
            std::string name;
            const int32_t group = modules.ValueAt(value).GetString(name) ? GroupIndexOf(name) : -1;
            if (group >= 0)
                m_moduleSelections[size_t(uid)].push_back(group);
        }
    }
    // Selective loading must not be switched on without a selection, or the start-up would ask for
    // selection 0 and load nothing.
    if (m_moduleSelections.empty())
        return;
    int32_t selective = 0;
    selections.GetInt(kModuleKeyUseSelectiveLoading, selective);
    m_useSelectiveLoading = selective != 0;
}

void CSMod_Root::UpdateEx(float dt)
{
    PROFILE_SCOPE("CSMod_Root::UpdateEx", "SOUND");
    m_focusSystem.Update(dt);
    std::vector<SQueuedSelection> queued;
    {
        // The requests are copied under the lock and applied without it, so a module that queues
        // another one while loading does not block on this mutex.
        std::lock_guard<std::mutex> lock(m_lock);
        queued = m_queuedSelections;
    }
    for (const SQueuedSelection& selection : queued)
        ApplyModuleSelection(selection.uid, selection.flag);
    std::lock_guard<std::mutex> lock(m_lock);
    // Removes just the entries that were copied. If two were copied and a third came in meanwhile,
    // the third moves to the front and waits for the next update.
    m_queuedSelections.erase(m_queuedSelections.begin(),
                             m_queuedSelections.begin() + std::ptrdiff_t(queued.size()));
}

void CSMod_Root::SetInputValue(int32_t id, float value)
{
    // Input values go to the sfx group alone and are dropped when its slot is empty.
    if (CSMod_Base* sfx = GetChild(E_GROUP_SFX))
        sfx->SetInputValue(id, value);
}

void CSMod_Root::ApplyModuleSelection(int32_t selection, bool flag)
{
    if (selection < 0 || size_t(selection) >= m_moduleSelections.size())
        return;
    std::string loaded;
    // Groups load in the order in which the settings list them; one listed twice is loaded twice,
    // and an empty slot is skipped.
    for (const int32_t group : m_moduleSelections[size_t(selection)])
        if (CSMod_Base* module = GetChild(size_t(group)))
        {
            module->LoadTree(flag);
            loaded += loaded.empty() ? "" : ", ";
            loaded += kGroupNames[group];
        }
    DebugPrintf("CSMod_Root: module selection %d loaded [%s]\n", selection, loaded.c_str());
}

void CSMod_Root::QueueModuleSelection()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Asks for selection 1, which the next UpdateEx applies. With fewer than two selections the
    // range check in ApplyModuleSelection turns the request into nothing.
    m_queuedSelections.push_back({1, false});
}
} // namespace NSoundLibrary
