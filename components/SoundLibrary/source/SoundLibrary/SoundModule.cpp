#include "SoundLibrary/SoundModule.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "SoundLibrary/Mixer.h"
#include "SoundLibrary/SoundSystemCore.h"

namespace NSoundLibrary
{
namespace
{
using CModuleSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Ends with the process: deleting it then releases what the modules hold.
std::unique_ptr<CSMod_Root> g_root;
} // namespace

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

CSMod_Base* CSMod_Base::GetChild(size_t index) const
{
    return index < m_children.size() ? m_children[index].get() : nullptr;
}

bool CSMod_Base::Initialize(const std::string& path)
{
    for (std::shared_ptr<CSMod_Base>& child : m_children)
        child.reset();
    m_mixer.reset();
    std::string fullPath = path;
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

void CSMod_Base::UpdateTree(float dt)
{
    for (const std::shared_ptr<CSMod_Base>& child : m_children)
        if (child)
            child->UpdateTree(dt);
    UpdateEx(dt);
}

void CSMod_Base::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    for (const std::shared_ptr<CSMod_Base>& child : m_children)
        if (child)
            child->SetEnabled(enabled);
    OnEnabled(enabled);
}

void CSMod_Base::Pause(bool pause)
{
    // Unsigned: a resume without its pause reads as paused.
    m_pauseCount += pause ? 1u : ~0u;
    for (const std::shared_ptr<CSMod_Base>& child : m_children)
        if (child)
            child->Pause(pause);
    SetPaused(m_pauseCount > 0);
}

// --- the root -------------------------------------------------------------------

CSMod_Root::CSMod_Root() : CSMod_Base("Root", false, 0) { m_children.resize(E_GROUP_COUNT); }

CSMod_Root::~CSMod_Root() = default;

CSMod_Root* CSMod_Root::GetInstance()
{
    if (!g_root)
        g_root = std::make_unique<CSMod_Root>();
    return g_root.get();
}

bool CSMod_Root::HasInstance() { return g_root != nullptr; }

void CSMod_Root::DeleteInstance() { g_root.reset(); }

// The group modules are built by their own units; until then the file's
// root object and its mixer are what is read.
bool CSMod_Root::InitEx(const std::string& path)
{
    PROFILE_SCOPE("CSMod_Root::InitEx", "SOUND");
    if (path.empty())
        return false;
    CPropertyContainer root;
    CModuleSettingsFile file;
    if (!file.Load(path, root, 1))
    {
        DebugPrintf("CSMod_Root: cannot read the module settings \"%s\"\n", path.c_str());
        return false;
    }
    const uint32_t settingsKey = CPropertyContainer::MakeKey("smod_settings");
    if (root.GetEntryKind(settingsKey) != CPropertyContainer::kEntryChild)
    {
        DebugPrintf("CSMod_Root: \"%s\" holds no \"smod_settings\"\n", path.c_str());
        return false;
    }
    const CPropertyContainer& settings = root.GetChild(settingsKey);
    const CPropertyContainer& mixer = settings.GetChild(CPropertyContainer::MakeKey("mixer_settings"));
    int32_t mixerId = -1;
    if (mixer.GetInt(CPropertyContainer::MakeKey("mixer_id"), mixerId) && mixerId >= 0)
        CSoundSystemCore::GetInstance()->GetMixer(mixerId, m_mixer);
    return true;
}

void CSMod_Root::UpdateEx(float dt)
{
    PROFILE_SCOPE("CSMod_Root::UpdateEx", "SOUND");
    (void)dt;
    std::vector<SQueuedSelection> queued;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        queued.swap(m_queuedSelections);
    }
    for (const SQueuedSelection& selection : queued)
        ApplyModuleSelection(selection.uid, selection.flag);
}

void CSMod_Root::SetInputValue(int32_t id, float value)
{
    if (CSMod_Base* sfx = GetChild(E_GROUP_SFX))
        sfx->SetInputValue(id, value);
}

void CSMod_Root::ApplyModuleSelection(int32_t selection, bool flag)
{
    if (selection < 0 || size_t(selection) >= m_moduleSelections.size())
        return;
    for (const int32_t group : m_moduleSelections[size_t(selection)])
        if (CSMod_Base* module = GetChild(size_t(group)))
            module->LoadTree(flag);
}

void CSMod_Root::QueueModuleSelection()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_queuedSelections.push_back({1, false});
}
} // namespace NSoundLibrary
