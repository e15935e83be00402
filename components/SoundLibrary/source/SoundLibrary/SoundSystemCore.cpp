/*
 * Keeps the single process-wide sound core and loads the sound project into it: log switches,
 * media path and mixer tree, after which the realisation starts its platform. A core is made on
 * first request, so even a listener helper can bring one into being. State changes go through
 * ChangeState to a callback, which LoadProject points at the sound system. That callback may
 * delete the very core that is reporting, so deletion then only parks the object until
 * DropRetired.
 */
#include "SoundLibrary/SoundSystemCore.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "SoundLibrary/Mixer.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace NSoundLibrary
{
namespace
{
using CSoundProjectFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

std::unique_ptr<CSoundSystemCore> g_core;
// Cores deleted while they were reporting a state change, freed once the
// report has unwound.
std::vector<std::unique_ptr<CSoundSystemCore>> g_retiredCores;
// A counter, not a flag, because a callback may set off another state change before the first
// report has returned.
int g_stateReportDepth = 0;
// Shared by all cores and kept when one is deleted. At zero LogMessage prints nothing.
uint32_t g_logMask = 0;

// The project's keys, hashed once on first use.
struct SProjectKeys
{
    uint32_t project = CPropertyContainer::MakeKey("kolvenard_sound_project");
    uint32_t type = CPropertyContainer::MakeKey("type");
    uint32_t mediaPath = CPropertyContainer::MakeKey("media_path");
    uint32_t showSystemStats = CPropertyContainer::MakeKey("show_system_stats");
    uint32_t printErrors = CPropertyContainer::MakeKey("print_errors");
    uint32_t printWarnings = CPropertyContainer::MakeKey("print_warnings");
    uint32_t printInfo = CPropertyContainer::MakeKey("print_info");
    uint32_t mixers = CPropertyContainer::MakeKey("mixers");
    uint32_t uid = CPropertyContainer::MakeKey("uid");
    uint32_t name = CPropertyContainer::MakeKey("name");
    uint32_t parentUid = CPropertyContainer::MakeKey("parent_uid");
};
const SProjectKeys& Keys()
{
    static const SProjectKeys keys;
    return keys;
}

const char* CategoryName(uint32_t flags)
{
    switch (flags & E_LOG_CATEGORIES)
    {
    case E_LOG_SYSTEM:
        return "SYSTEM";
    case E_LOG_SOUNDBANK:
        return "SOUNDBANK";
    case E_LOG_SAMPLEBANK:
        return "SAMPLEBANK";
    case E_LOG_SOUND:
        return "SOUND";
    case E_LOG_SOUNDINSTANCE:
        return "SOUNDINSTANCE";
    case E_LOG_LISTENER:
        return "LISTENER";
    case E_LOG_MIXER:
        return "MIXER";
    case E_LOG_MODULE:
        return "MODULE";
    default:
        return "";
    }
}

const char* LevelName(uint32_t flags)
{
    switch (flags & E_LOG_LEVELS)
    {
    case E_LOG_ERROR:
        return "ERROR";
    case E_LOG_WARNING:
        return "WARNING";
    case E_LOG_INFO:
        return "INFO";
    default:
        return "";
    }
}

std::string MasterRootPath(const std::string& path)
{
    const CPathManager* paths = CPathManager::GetInstance();
    if (!paths)
        return path;
    return paths->GetDirectory(CPathManager::KeyOf("MasterRoot")) + path;
}

// The listener's position when the core has a listener.
IListener* CoreListener() { return CSoundSystemCore::GetInstance()->GetListenerPointer(); }

std::shared_ptr<ISoundBank> CoreBank(int32_t uid)
{
    return CSoundSystemCore::GetInstance()->GetSoundBank(uid).lock();
}
} // namespace

CSoundSystemCore::~CSoundSystemCore() = default;

// --- the process-wide core --------------------------------------------------------

CSoundSystemCore* CSoundSystemCore::GetInstance()
{
    if (g_core)
        return g_core.get();
    // The factory is asked only while no core exists, so a sound system set up after the first
    // call has no influence on that core. g_core is still null while the factory runs, so a
    // realisation's constructor must not call GetInstance.
    SoundCoreFactory factory = nullptr;
    if (const CSoundSystem* system = CSoundSystem::GetInstance())
        factory = system->GetCoreFactory();
    if (factory)
        g_core = factory();
    if (!g_core)
        g_core = std::make_unique<CDefaultSoundSystemCore>();
    return g_core.get();
}

bool CSoundSystemCore::HasInstance() { return g_core != nullptr; }

void CSoundSystemCore::DeleteInstance()
{
    // The callback may have been called from a method of this core, such as LoadProject, which
    // goes on using its members afterwards. Moving the core aside keeps them valid, while
    // HasInstance already answers false.
    if (g_stateReportDepth > 0 && g_core)
    {
        g_retiredCores.push_back(std::move(g_core));
        return;
    }
    g_core.reset();
}

void CSoundSystemCore::DropRetired()
{
    // Zero depth does not prove that the core method which made the report has returned, so call
    // this from outside the core's own methods.
    if (g_stateReportDepth == 0)
        g_retiredCores.clear();
}

void CSoundSystemCore::ChangeState(int32_t state)
{
    // Stored before the report, so a callback that asks GetState sees the new value. Equal states
    // are not filtered here; LoadProject compares before it calls.
    m_state = state;
    if (!m_stateCallback)
        return;
    ++g_stateReportDepth;
    m_stateCallback(state);
    --g_stateReportDepth;
}

uint32_t CSoundSystemCore::GetLogMask() { return g_logMask; }

void CSoundSystemCore::ResetLogMask() { g_logMask = 0; }

// --- the project ----------------------------------------------------------------

int32_t CSoundSystemCore::LoadProject(const std::string& path)
{
    // On a first load no callback is set yet, unless SetStateCallback was used, so these changes
    // stay silent and the caller learns the state from the return value.
    if (m_state != 1)
        ChangeState(1);
    // An empty path, an unreadable file or one without the project node leaves the state at 1 and
    // the mixers, media path and log mask as they were.
    if (!path.empty())
    {
        const std::string fullPath = MasterRootPath(path);
        CPropertyContainer root;
        CSoundProjectFile file;
        if (!file.Load(fullPath, root, 2))
            DebugPrintf("CSoundSystemCore: cannot read the sound project \"%s\"\n", fullPath.c_str());
        else if (!root.HasChild(Keys().project))
            DebugPrintf("CSoundSystemCore: \"%s\" holds no \"kolvenard_sound_project\"\n", fullPath.c_str());
        else
        {
            const CPropertyContainer& project = root.GetChild(Keys().project);
            std::string type;
            project.GetString(Keys().type, type);
            ReadMediaPath(project, fullPath);
            int32_t showStats = 0;
            if (project.GetInt(Keys().showSystemStats, showStats))
                m_showSystemStats = showStats != 0;
            // Bits are only added here. With errors and info on and warnings off, an empty mask
            // becomes 0xff00 + 0x10000 + 0x40000 = 0x5ff00. A later project cannot switch a level
            // off again.
            g_logMask |= E_LOG_CATEGORIES;
            const std::pair<uint32_t, uint32_t> levels[] = {{Keys().printErrors, E_LOG_ERROR},
                                                            {Keys().printWarnings, E_LOG_WARNING},
                                                            {Keys().printInfo, E_LOG_INFO}};
            for (const auto& [key, level] : levels)
            {
                int32_t print = 0;
                if (project.GetInt(key, print) && print != 0)
                    g_logMask |= level;
            }
            // Mixers are made before InitializePlatform runs, so a realisation's CreateMixer
            // cannot rely on what its InitializePlatform sets up.
            if (project.HasChild(Keys().mixers))
                ReadMixers(project.GetChild(Keys().mixers));
            const int32_t state = InitializePlatform(project, type);
            if (state != m_state)
                ChangeState(state);
            DebugPrintf(
                "CSoundSystemCore: sound project \"%s\" read, %zu mixers, media path \"%s\", state %d\n",
                path.c_str(), m_mixers.size(), m_mediaPath.c_str(), m_state);
        }
    }
    // Set in the failing cases too, and replaces any callback set earlier. A realisation that
    // becomes ready in a later Update can then report state 2 to the sound system.
    m_stateCallback = &CSoundSystem::OnCoreStateChanged;
    return m_state;
}

// The media path is relative to the project file's folder and written with
// backslashes, ending in one.
void CSoundSystemCore::ReadMediaPath(const CPropertyContainer& project, const std::string& fullPath)
{
    // Cleared because the folder is put in front below: without the key, the full path of an
    // earlier load would be prefixed a second time.
    m_mediaPath.clear();
    if (project.GetString(Keys().mediaPath, m_mediaPath))
    {
        std::transform(m_mediaPath.begin(), m_mediaPath.end(), m_mediaPath.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (!m_mediaPath.empty() && m_mediaPath.back() != '\\' && m_mediaPath.back() != '/')
            m_mediaPath += '/';
    }
    // For a project at D:/Game/Sound/Main.xml and a media_path of Streams/PC, the value is by now
    // streams/pc/ and becomes D:/Game/Sound/streams/pc/ with each slash then turned into a
    // backslash. The folder keeps its case.
    const size_t separator = fullPath.find_last_of("\\/");
    const std::string folder = separator == std::string::npos ? fullPath : fullPath.substr(0, separator + 1);
    m_mediaPath = folder + m_mediaPath;
    std::replace(m_mediaPath.begin(), m_mediaPath.end(), '/', '\\');
}

// Two passes, so that a parent listed after its child is found.
void CSoundSystemCore::ReadMixers(const CPropertyContainer& mixers)
{
    for (auto child = mixers.FirstChild(); child != mixers.End(); child = mixers.NextChild(child))
    {
        const CPropertyContainer& entry = mixers.ChildAt(child);
        int32_t uid = -1;
        if (!entry.GetInt(Keys().uid, uid) || uid < 0)
        {
            DebugPrintf("CSoundSystemCore: a mixer without a valid \"uid\" is skipped\n");
            continue;
        }
        // A realisation may answer null; skipping that here lets UpdateMixers call each entry
        // without a check.
        std::shared_ptr<IMixer> mixer = CreateMixer();
        if (!mixer)
            continue;
        // A repeated uid is still appended and stepped by UpdateMixers, but both GetMixer
        // overloads stop at the first entry, so the later mixer cannot be reached by uid.
        if (GetMixer(uid))
            DebugPrintf("CSoundSystemCore: mixer %d is listed twice; the first is used\n", uid);
        SMixerEntry created;
        created.uid = uid;
        entry.GetString(Keys().name, created.name);
        created.mixer = std::move(mixer);
        m_mixers.push_back(std::move(created));
    }
    for (auto child = mixers.FirstChild(); child != mixers.End(); child = mixers.NextChild(child))
    {
        const CPropertyContainer& entry = mixers.ChildAt(child);
        int32_t parentUid = -1;
        // A mixer without the key stays a root quietly; a parent_uid that finds no mixer, negative
        // ones included, is reported below.
        if (!entry.GetInt(Keys().parentUid, parentUid))
            continue;
        int32_t uid = -1;
        std::shared_ptr<IMixer> mixer;
        std::shared_ptr<IMixer> parent;
        if (entry.GetInt(Keys().uid, uid) && uid >= 0)
            GetMixer(uid, mixer);
        if (parentUid >= 0)
            GetMixer(parentUid, parent);
        if (!mixer || !parent)
        {
            if (mixer)
                DebugPrintf("CSoundSystemCore: mixer %d names an unknown parent %d\n", uid, parentUid);
            continue;
        }
        // Tested before either side is touched, so a refused link changes neither mixer. Earlier
        // entries win: the one that would close the loop is dropped.
        if (LinkCloses(mixer, parent))
        {
            DebugPrintf("CSoundSystemCore: mixer %d under %d would close a cycle; the link is skipped\n", uid,
                        parentUid);
            continue;
        }
        parent->AddChild(uid, mixer);
        mixer->SetParent(parent);
        // A uid listed twice gets here twice with the same first mixer. Dropping the older record
        // keeps one parent per mixer, which the walk in LinkCloses counts on.
        std::erase_if(m_mixerParents, [&mixer](const auto& link) { return link.first == mixer.get(); });
        m_mixerParents.emplace_back(mixer.get(), parent.get());
    }
}

// True when parent is child itself or lies below it.
bool CSoundSystemCore::LinkCloses(const std::shared_ptr<IMixer>& child,
                                  const std::shared_ptr<IMixer>& parent) const
{
    // Climbs from parent through the recorded links. With 2 under 1 and 3 under 2, putting 1 under
    // 3 visits 3, 2 and then 1, which is the child, so the link is refused.
    const IMixer* walk = parent.get();
    for (size_t steps = 0; walk && steps <= m_mixerParents.size(); ++steps)
    {
        if (walk == child.get())
            return true;
        const auto link = std::find_if(m_mixerParents.begin(), m_mixerParents.end(),
                                       [walk](const auto& entry) { return entry.first == walk; });
        walk = link == m_mixerParents.end() ? nullptr : link->second;
    }
    // A chain of n links holds at most n + 1 mixers, so a walk still going after that many steps
    // is itself in a loop and counts as a cycle.
    return walk != nullptr;
}

// The pointer is borrowed from the core's list; the other overload shares ownership.
IMixer* CSoundSystemCore::GetMixer(int32_t uid) const
{
    for (const SMixerEntry& entry : m_mixers)
        if (entry.uid == uid)
            return entry.mixer.get();
    return nullptr;
}

void CSoundSystemCore::GetMixer(int32_t uid, std::shared_ptr<IMixer>& out) const
{
    out.reset();
    for (const SMixerEntry& entry : m_mixers)
        if (entry.uid == uid)
        {
            out = entry.mixer;
            return;
        }
}

void CSoundSystemCore::UpdateMixers(float dt)
{
    for (const SMixerEntry& entry : m_mixers)
        entry.mixer->Update(dt);
}

void CSoundSystemCore::LogMessage(uint32_t flags, const char* format, ...)
{
    // Both a category and a level must be switched on. A warning about a sound carries 0x20800 and
    // needs 0x800 and 0x20000 in the mask.
    const uint32_t enabled = g_logMask & flags;
    if ((enabled & E_LOG_CATEGORIES) == 0 || (enabled & E_LOG_LEVELS) == 0 || !format)
        return;
    // Both buffers cut what does not fit.
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    const int messageLength = std::vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    if (messageLength < 0)
        return;
    char line[1024];
    const int lineLength = std::snprintf(line, sizeof(line), "%s:%s:%s: %s\n", "SOUND", CategoryName(flags),
                                         LevelName(flags), message);
    // Passed as an argument so that a percent sign in the finished text is not read as a format.
    if (lineLength >= 0)
        DebugPrintf("%s", line);
}

// --- the default core ---------------------------------------------------------------

void CDefaultSoundSystemCore::RegisterMemoryFSB(const std::string& name, const void* data, int32_t size)
{
    (void)name;
    (void)data;
    (void)size;
}

void CDefaultSoundSystemCore::UnregisterMemoryFSB(const std::string& name) { (void)name; }

// CoreBank turns the empty reference into null, so with this core the bank helpers answer 0 and
// CMissingSoundFilter refuses every sound.
std::weak_ptr<ISoundBank> CDefaultSoundSystemCore::GetSoundBank(int32_t uid)
{
    (void)uid;
    return {};
}

std::weak_ptr<ISoundBank> CDefaultSoundSystemCore::GetSoundBankByName(const std::string& name)
{
    (void)name;
    return {};
}

std::shared_ptr<IMixer> CDefaultSoundSystemCore::CreateMixer() { return CMixer::Create(); }

std::weak_ptr<IReverb> CDefaultSoundSystemCore::GetReverb(int32_t preset)
{
    (void)preset;
    return {};
}

std::weak_ptr<IReverb> CDefaultSoundSystemCore::GetReverbByName(const std::string& name)
{
    (void)name;
    return {};
}

IReverb* CDefaultSoundSystemCore::GetReverbPointer(int32_t preset)
{
    (void)preset;
    return nullptr;
}

IReverb* CDefaultSoundSystemCore::GetReverbPointerByName(const std::string& name)
{
    (void)name;
    return nullptr;
}

std::shared_ptr<IGeometry> CDefaultSoundSystemCore::CreateGeometry(const SGeometryDescription& description,
                                                                   const CVector3f& position)
{
    (void)description;
    (void)position;
    return {};
}

int32_t CDefaultSoundSystemCore::InitializePlatform(const CPropertyContainer& projectRoot,
                                                    const std::string& type)
{
    (void)projectRoot;
    (void)type;
    // LoadProject has already set state 1, so no second change is reported, and nothing in this
    // class moves on to 2.
    return 1;
}

// --- helpers ----------------------------------------------------------------------

int32_t LoadSoundBank(int32_t loadMode, int32_t bankUid)
{
    // The mode comes first here but second in the overload below; with two plain integers, swapped
    // arguments compile unnoticed.
    const std::shared_ptr<ISoundBank> bank = CoreBank(bankUid);
    return bank ? LoadSoundBank(bank, loadMode) : 0;
}

int32_t LoadSoundBank(const std::shared_ptr<ISoundBank>& bank, int32_t loadMode)
{
    if (!bank)
        return 0;
    // The reference is kept whatever Load answers, so each call needs its own UnloadSoundBank.
    bank->AddRef();
    return bank->Load(loadMode, SSoundLoadOptions{1, 0, 0}, std::string());
}

int32_t LoadSoundBankStreams(const std::shared_ptr<ISoundBank>& bank)
{
    if (!bank)
        return 0;
    bank->AddRef();
    return bank->Load(E_LOAD_STREAMS, SSoundLoadOptions{0, 0, 0}, std::string());
}

int32_t RequestSoundBankLoad(const std::shared_ptr<ISoundBank>& bank)
{
    // Takes no reference, unlike the loaders above; pairing it with UnloadSoundBank would give up
    // a reference held by someone else.
    return bank ? bank->Load(E_LOAD_ALL, SSoundLoadOptions{1, 0, 0}, std::string()) : 0;
}

int32_t UnloadSoundBank(int32_t bankUid)
{
    const std::shared_ptr<ISoundBank> bank = CoreBank(bankUid);
    if (!bank)
        return 0;
    // The count is the bank's own, apart from the shared pointers. With two references held, the
    // first call answers the load state and the second unloads everything, even a bank loaded for
    // its streams alone.
    bank->Release();
    return bank->GetRefCount() == 0 ? bank->Unload(E_LOAD_ALL) : bank->GetLoadState();
}

void CreateSoundFromBank(std::shared_ptr<ISoundInstance>& out, int32_t bankUid, int32_t soundId,
                         const std::shared_ptr<IMixer>& mixer)
{
    const std::shared_ptr<ISoundBank> bank = CoreBank(bankUid);
    // The local bank pointer keeps the bank alive while the bare sound pointer is in use. The
    // caller's mixer goes to the instance, not to the lookup.
    ISound* sound = bank ? bank->GetSoundPointer(soundId, std::weak_ptr<IMixer>()) : nullptr;
    out = sound ? sound->CreateInstance(mixer) : nullptr;
}

void CreateSoundFromBankByName(std::shared_ptr<ISoundInstance>& out, int32_t bankUid, const std::string& name,
                               const std::shared_ptr<IMixer>& mixer)
{
    const std::shared_ptr<ISoundBank> bank = CoreBank(bankUid);
    ISound* sound = bank ? bank->GetSoundPointerByName(name, std::weak_ptr<IMixer>()) : nullptr;
    out = sound ? sound->CreateInstance(mixer) : nullptr;
}

bool CMissingSoundFilter::Admit(int32_t bankUid, int32_t soundId)
{
    // HasInstance comes first because CoreBank would make a core merely to find no bank. The order
    // of the reasons also keeps the load state from being read through a null bank.
    const std::shared_ptr<ISoundBank> bank = CSoundSystemCore::HasInstance() ? CoreBank(bankUid) : nullptr;
    const char* reason = !bank                                        ? "no bank has that id"
                         : bank->GetLoadState() == E_STATE_UNLOADED ? "its bank is not loaded"
                         : soundId < 0                              ? "it names no sound"
                                                                    : nullptr;
    if (!reason)
        return true;
    const std::pair<int32_t, int32_t> sound(bankUid, soundId);
    // The list mutes repeated messages and does not decide the answer: a sound refused while its
    // bank was unloaded is admitted once the bank is loaded.
    if (std::find(m_refused.begin(), m_refused.end(), sound) != m_refused.end())
        return false;
    m_refused.push_back(sound);
    DebugPrintf("%s: bank %d sound %d refused, %s; it stays silent\n", m_owner.c_str(), bankUid, soundId, reason);
    return false;
}

void PlaceSoundInstanceAtListener(const std::shared_ptr<ISoundInstance>& instance)
{
    ISound3DInterface* placement = instance ? instance->Get3DInterfacePointer() : nullptr;
    IListener* listener = placement ? CoreListener() : nullptr;
    if (!listener)
        return;
    CVector3f value;
    placement->SetPosition(listener->GetPosition(value));
    placement->SetVelocity(listener->GetVelocity(value));
}

void SetSoundInstancePosition(const std::shared_ptr<ISoundInstance>& instance, const CVector3f& position)
{
    if (ISound3DInterface* placement = instance ? instance->Get3DInterfacePointer() : nullptr)
        placement->SetPosition(position);
}

void SetSoundInstanceVelocity(const std::shared_ptr<ISoundInstance>& instance, const CVector3f& velocity,
                              float scale)
{
    ISound3DInterface* placement = instance ? instance->Get3DInterfacePointer() : nullptr;
    if (!placement)
        return;
    placement->SetVelocity(scale == 1.0f ? velocity : velocity * scale);
}

bool GetListenerPosition(CVector3f& out)
{
    IListener* listener = CoreListener();
    if (!listener)
        return false;
    listener->GetPosition(out);
    return true;
}

bool GetListenerPointAhead(CVector3f& out, const float* distance)
{
    IListener* listener = CoreListener();
    if (!listener)
        return false;
    listener->GetPosition(out);
    // Null leaves the listener's own position. From (10, 2, 3) facing (0, 0, 1), a distance of 5
    // gives (10, 2, 8).
    if (distance)
    {
        CVector3f forward;
        CVector3f up;
        listener->GetOrientation(forward, up);
        out += forward * *distance;
    }
    return true;
}

bool GetListenerVelocity(CVector3f& out)
{
    IListener* listener = CoreListener();
    if (!listener)
        return false;
    listener->GetVelocity(out);
    return true;
}

float GetDistanceToListener(const CVector3f& point)
{
    CVector3f position;
    // This 0 cannot be told from a point right at the listener; use GetListenerPosition where that
    // matters.
    if (!GetListenerPosition(position))
        return 0.0f;
    return CVector3f::Distance(point, position);
}
} // namespace NSoundLibrary
