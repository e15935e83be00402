/*
 * Runs the FMOD event system behind the engine's sound interface. InitializePlatform reads the
 * property tree, creates the layer, fills tables of projects, sample banks and sound bank
 * descriptions indexed by id, then starts the project loads, whose callbacks count down until the
 * core counts as initialized. From then on GetSoundBank builds banks on request, and Update drives
 * stream handler, dying events, mixers, banks, geometries and finally the layer. Banks, reverbs
 * and the listener are owned here and handed out weakly, whereas geometries belong to the caller.
 * ReleaseFMOD must run after the banks are gone and while the project table still exists.
 */
#include "Designer/FMODdesigner_SoundSystem.h"

#include "Base/Debug.h"
#include "Base/MemoryManager.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Designer/FMODdesigner_Listener.h"
#include "Designer/FMODdesigner_Mixer.h"
#include "Designer/FMODdesigner_Project.h"
#include "Designer/FMODdesigner_SampleBank.h"
#include "Designer/FMODdesigner_Sound.h"
#include "Designer/FMODdesigner_SoundBank.h"
#include "Designer/FMODdesigner_StreamHandler.h"
#include "Designer/RamStreamRegistry.h"
#include "GameSystem/StatisticsDisplay.h"
#include "SoundLibrary/Mixer.h"
#include "platform/Sound/SoundEventSystem.h"
#include "platform/Sound/SoundResult.h"
#include "platform/System/Time.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace NSoundLibrary
{
namespace
{
using CLookupFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Both version numbers must equal this exactly. Printed with the %x.%x.%x split used in
// InitializeFMOD it reads 4.16.18: 0x41618 >> 16 is 4, the middle byte is 0x16 and the low byte
// 0x18.
constexpr uint32_t kExpectedVersion = 0x41618;
constexpr uint32_t kMemoryTypeWord = 1u << 20;
// Table ids above this are refused: they would size a table by a hostile number.
constexpr int32_t kMaxTableId = 65535;
constexpr int32_t kStatisticsX = 50;
constexpr int32_t kStatisticsY = 50;

// Property keys computed once from their names, so that the readers below compare numbers and a
// key's spelling stands in one place.
struct SFMODKeys
{
    uint32_t fmod = CPropertyContainer::MakeKey("FMOD");
    uint32_t maxPolygons = CPropertyContainer::MakeKey("max_polygons_per_geometry");
    uint32_t maxVertices = CPropertyContainer::MakeKey("max_vertices_per_geometry");
    uint32_t virtualChannels = CPropertyContainer::MakeKey("nof_virtual_channels");
    uint32_t audibleChannels = CPropertyContainer::MakeKey("nof_audible_channels");
    uint32_t blockSize = CPropertyContainer::MakeKey("block_size");
    uint32_t streamBufferSize = CPropertyContainer::MakeKey("stream_buffer_size");
    uint32_t geometryWorldSize = CPropertyContainer::MakeKey("geometry_world_size");
    uint32_t hrtfMinAngle = CPropertyContainer::MakeKey("hrtf_min_angle");
    uint32_t hrtfMaxAngle = CPropertyContainer::MakeKey("hrtf_max_angle");
    uint32_t hrtfFreq = CPropertyContainer::MakeKey("hrtf_freq");
    uint32_t vol0VirtualVol = CPropertyContainer::MakeKey("vol0_virtual_vol");
    uint32_t loggingLibraryFlags = CPropertyContainer::MakeKey("logging_library_flags");
    uint32_t streamerThread = CPropertyContainer::MakeKey("streamer_thread");
    uint32_t axis = CPropertyContainer::MakeKey("axis");
    uint32_t softwareMixer = CPropertyContainer::MakeKey("software_mixer");
    uint32_t useOcclusionFiltering = CPropertyContainer::MakeKey("use_occlusion_filtering");
    uint32_t forceVol0ToVirtual = CPropertyContainer::MakeKey("force_vol0_to_virtual");
    uint32_t platformSpecifics = CPropertyContainer::MakeKey("platform_specifics");
    uint32_t win32 = CPropertyContainer::MakeKey("win32");
    uint32_t memoryUsePool = CPropertyContainer::MakeKey("memory_use_pool");
    uint32_t memoryUseCallbacks = CPropertyContainer::MakeKey("memory_use_callbacks");
    uint32_t memorySizeMb = CPropertyContainer::MakeKey("memory_size_mb");
    uint32_t projects = CPropertyContainer::MakeKey("projects");
    uint32_t id = CPropertyContainer::MakeKey("id");
    uint32_t name = CPropertyContainer::MakeKey("name");
    uint32_t fsbFiles = CPropertyContainer::MakeKey("fsb_files");
    uint32_t staticResource = CPropertyContainer::MakeKey("static_resource");
    uint32_t soundbanks = CPropertyContainer::MakeKey("soundbanks");
    uint32_t uid = CPropertyContainer::MakeKey("uid");
    uint32_t projectId = CPropertyContainer::MakeKey("project_id");
    uint32_t eventGroupId = CPropertyContainer::MakeKey("eventgroup_id");
    uint32_t eventGroupName = CPropertyContainer::MakeKey("eventgroup_name");
    uint32_t streaming = CPropertyContainer::MakeKey("streaming");
    uint32_t type = CPropertyContainer::MakeKey("type");
    uint32_t samplebanks = CPropertyContainer::MakeKey("samplebanks");
    uint32_t lookupFile = CPropertyContainer::MakeKey("lookup_file");
    uint32_t cueName = CPropertyContainer::MakeKey("cue_name");
    uint32_t soundId = CPropertyContainer::MakeKey("sound_id");
    uint32_t mode2d = CPropertyContainer::MakeKey("mode_2d");
    uint32_t mode3d = CPropertyContainer::MakeKey("mode_3d");
};
const SFMODKeys& FMODKeys()
{
    // Built on the first call and shared afterwards; the language makes this initialization happen
    // once even with several threads.
    static const SFMODKeys keys;
    return keys;
}

// --- memory handed to the layer in callback mode: a size word ahead of each block.

constexpr size_t kBlockHeader = 16;

// Returns a pointer 16 bytes into the heap block: a block at 0x1000 is handed out as 0x1010, which
// keeps the 16-byte alignment. The stored size is what LayerRealloc later needs to know how much
// to copy. A failed allocation gives null.
void* LayerAlloc(uint32_t size, uint32_t type)
{
    (void)type;
    // Widening to size_t before adding the header keeps a size near the 32-bit limit from wrapping
    // round to a tiny block on a 64-bit build.
    auto* block = static_cast<uint8_t*>(CMemoryManager::GetInstance().Alloc(size_t(size) + kBlockHeader, 16));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + kBlockHeader;
}

// Takes only pointers made by LayerAlloc or LayerRealloc, since it steps back over the header to
// find the real start of the block. Null is ignored.
void LayerFree(void* user, uint32_t type)
{
    (void)type;
    if (!user)
        return;
    CMemoryManager& heap = CMemoryManager::GetInstance();
    // The heap object is itself the lock, held here for the length of the Free call.
    std::lock_guard guard(heap);
    heap.Free(static_cast<uint8_t*>(user) - kBlockHeader);
}

// Never resizes in place: it allocates a new block, copies and frees the old one. A null pointer
// makes it a plain allocation. If the new block cannot be had, null is returned and the old block
// stays valid and still belongs to the caller.
void* LayerRealloc(void* user, uint32_t size, uint32_t type)
{
    void* block = LayerAlloc(size, type);
    if (!block || !user)
        return block;
    uint32_t oldSize = 0;
    std::memcpy(&oldSize, static_cast<uint8_t*>(user) - kBlockHeader, sizeof oldSize);
    // The smaller size bounds the copy in both directions: shrinking from 100 to 40 bytes copies
    // 40, growing from 40 to 100 also copies 40 and leaves the rest unset.
    std::memcpy(block, user, std::min(oldSize, size));
    LayerFree(user, type);
    return block;
}

// For a failed allocation the first argument carries the byte count. The result is ok for every
// type, so the callback itself never reports an error to the layer.
int32_t SystemCallback(int32_t type, intptr_t arg1, intptr_t arg2, void* userData)
{
    (void)arg2;
    (void)userData;
    if (type == NPlatform::kSoundCallbackMemoryAllocationFailed)
        CSoundSystemCore::LogMessage(E_LOG_SYSTEM | E_LOG_ERROR, "FMOD failed to allocate %d bytes of memory",
                                     int32_t(arg1));
    return NPlatform::kSoundOk;
}

void LayerDiagnostic(const char* line) { DebugPrintf("%s", line); }

// Names follow the core's setup numbers, not the layer's speaker modes, which are one higher. The
// -1 that InitializeFMOD stores for an unknown mode comes out as "Unspecified".
const char* SpeakerSetupName(int32_t setup)
{
    static const char* const names[] = {"Mono", "Stereo", "Quad", "Surround", "5.1", "7.1", "Pro Logic II"};
    return setup >= 0 && setup < 7 ? names[setup] : "Unspecified";
}

// Core setups 0 to 6 in the layer's speaker modes; anything else is stereo.
int32_t SpeakerModeOf(int32_t setup)
{
    // Each mode is the setup plus one, so setup 4 (5.1) becomes mode 5. InitializeFMOD subtracts
    // one for the way back, so the two places must change together.
    static const int32_t modes[] = {1, 2, 3, 4, 5, 6, 7};
    return setup >= 0 && setup < 7 ? modes[setup] : NPlatform::kSoundSpeakerModeStereo;
}

// The separate declaration carries the attribute that lets the compiler check the arguments
// against the format string.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* format, ...)
{
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the full text would have had, not what was stored. A 600
    // character line therefore reports 600 but only the 511 characters in the buffer are appended.
    // A negative result means a formatting error and appends nothing.
    if (length > 0)
        out.append(line, std::min(size_t(length), sizeof line - 1));
}

// Rounds down, so 2047 bytes show as 1 kb. After the shift the largest 32-bit value still fits a
// signed int.
int32_t ToKilobytes(uint32_t bytes) { return int32_t(bytes >> 10); }

// A table id within bounds, else -1 with a diagnostic.
int32_t BoundedId(const CPropertyContainer& entry, uint32_t key, const char* what, bool report)
{
    // A missing key gives -2 without a message, and a negative id in the data comes back as it is,
    // so callers must treat everything below zero as unusable. The id 65535 is still accepted,
    // 65536 is not.
    int32_t id = -1;
    if (!entry.GetInt(key, id))
        return -2;
    if (id > kMaxTableId)
    {
        // Callers scan their entries twice, first to size a table and then to fill it. Only the
        // second pass asks for the report, so an oversized id is mentioned once.
        if (report)
            DebugPrintf("CFMODdesigner_SoundSystem: %s %d is too large; the entry is skipped\n", what, id);
        return -1;
    }
    return id;
}

// Adds the cues of one lookup file to the description's map. A file that cannot be loaded gives a
// message, one without the lookup section is passed over silently, and in both cases the bank
// description stays usable with the cues it has.
void ReadLookupFile(const std::string& name, SSoundBankDescription& description)
{
    // The name is taken relative to the master root directory when a path manager exists, and used
    // unchanged otherwise.
    std::string path = name;
    if (const CPathManager* paths = CPathManager::GetInstance())
        path = paths->GetDirectory(CPathManager::KeyOf("MasterRoot")) + name;
    CPropertyContainer root;
    CLookupFile file;
    if (!file.Load(path, root, 2))
    {
        DebugPrintf("CFMODdesigner_SoundSystem: cannot read the lookup file \"%s\"\n", path.c_str());
        return;
    }
    if (!root.HasChild(FMODKeys().lookupFile))
        return;
    const CPropertyContainer& cues = root.GetChild(FMODKeys().lookupFile);
    for (auto child = cues.FirstChild(); child != cues.End(); child = cues.NextChild(child))
    {
        const CPropertyContainer& cue = cues.ChildAt(child);
        std::string cueName;
        // The name is the map key, so a cue without one could not be found later and is skipped.
        if (!cue.GetString(FMODKeys().cueName, cueName) || cueName.empty())
            continue;
        // A fresh entry per cue: without a sound id in the file the entry keeps its default
        // instead of the id of the cue before it.
        SLookupEntry entry;
        cue.GetInt(FMODKeys().soundId, entry.soundId);
        int32_t flag = 0;
        // The two modes are separate bits, so a cue may carry both, one or neither.
        if (cue.GetInt(FMODKeys().mode2d, flag) && flag != 0)
            entry.mode |= kLookupMode2D;
        flag = 0;
        if (cue.GetInt(FMODKeys().mode3d, flag) && flag != 0)
            entry.mode |= kLookupMode3D;
        // When a cue name occurs twice, the later entry replaces the earlier one.
        description.cueMap[cueName] = entry;
    }
}

void ReadDescription(const CPropertyContainer& entry, const std::map<std::string, int32_t>& sampleBankNames,
                     SSoundBankDescription& description)
{
    // Keys that are absent leave the description's defaults alone. GetSoundBank later refuses a
    // description whose project or event group id is still -1.
    entry.GetInt(FMODKeys().projectId, description.projectId);
    entry.GetInt(FMODKeys().eventGroupId, description.eventGroupId);
    entry.GetString(FMODKeys().eventGroupName, description.eventGroupName);
    int32_t value = 0;
    if (entry.GetInt(FMODKeys().streaming, value) && value != 0)
        description.type = SSoundBankDescription::E_TYPE_STREAMING;
    // Read after the streaming flag and therefore stronger: streaming = 1 with type = 0 ends as
    // type 0. A type outside 0 to 2 is ignored and the result of the streaming flag stands.
    if (entry.GetInt(FMODKeys().type, value) && value >= 0 && value <= 2)
        description.type = value;
    // Sample banks are attached only to types other than streaming, so this test has to follow the
    // final choice of type.
    if (description.type != SSoundBankDescription::E_TYPE_STREAMING &&
        entry.HasChild(FMODKeys().samplebanks))
    {
        const CPropertyContainer& names = entry.GetChild(FMODKeys().samplebanks);
        for (auto position = names.FirstValue(); position != names.End();
             position = names.NextValue(position))
        {
            std::string name;
            if (!names.ValueAt(position).GetString(name))
                continue;
            // Names become indices into m_sampleBanks, which is why the sample banks are read
            // before the descriptions. A name that is not in the map is dropped without a message.
            const auto found = sampleBankNames.find(name);
            if (found != sampleBankNames.end())
                description.sampleBankIndices.push_back(found->second);
        }
    }
    std::string lookupFile;
    if (entry.GetString(FMODKeys().lookupFile, lookupFile) && !lookupFile.empty())
        ReadLookupFile(lookupFile, description);
}
} // namespace

// --- the access scope ---------------------------------------------------------------

CFMODdesigner_SoundSystem::CRamStreamAccessScope::CRamStreamAccessScope(CFMODdesigner_SoundSystem& core)
    : m_core(core)
{
    // Scopes may nest: the one that finds the hook flag clear installs the callbacks, and
    // m_installed makes that same scope remove them. An inner scope leaves the callbacks in place
    // when it ends.
    if (!m_core.m_fileSystemHooked)
    {
        m_core.m_fileSystemHooked = true;
        m_core.InstallFileCallbacks(true);
        m_installed = true;
    }
    SetRamAccessActive(true);
}

CFMODdesigner_SoundSystem::CRamStreamAccessScope::~CRamStreamAccessScope()
{
    SetRamAccessActive(false);
    if (!m_installed)
        return;
    m_core.m_fileSystemHooked = false;
    m_core.InstallFileCallbacks(false);
}

void CFMODdesigner_SoundSystem::InstallFileCallbacks(bool install)
{
    // A default constructed callback set takes the hooks out again, just as InitializeFMOD sets
    // things up at the start. The block size is passed both times because the call sets it along
    // with the callbacks.
    if (m_system)
        CheckResult(m_system->SetFileSystem(
            install ? RamStreamFileCallbacks() : NPlatform::SSoundFileCallbacks{}, m_blockSize));
}

// --- life ---------------------------------------------------------------------------

NPlatform::SSoundSystemSetup CFMODdesigner_SoundSystem::DefaultLayerSetup()
{
    NPlatform::SSoundSystemSetup setup;
    setup.output = NPlatform::DefaultSoundOutput();
    return setup;
}

// Only keeps the setup; the layer is created later, by InitializePlatform.
CFMODdesigner_SoundSystem::CFMODdesigner_SoundSystem(const NPlatform::SSoundSystemSetup& setup)
    : m_setup(setup)
{
}

CFMODdesigner_SoundSystem::~CFMODdesigner_SoundSystem()
{
    // Banks were built on event groups of the projects, so they go while the layer still exists.
    // ReleaseFMOD then walks m_projects to unload them, so the tables may be cleared only after
    // it.
    ReleaseSoundBanks();
    ReleaseFMOD();
    m_soundBanks.clear();
    m_projects.clear();
    m_sampleBanks.clear();
}

std::unique_ptr<CSoundSystemCore> CreateFMODdesignerSoundSystem()
{
    return std::make_unique<CFMODdesigner_SoundSystem>();
}

// --- start-up -----------------------------------------------------------------------

int32_t CFMODdesigner_SoundSystem::InitializePlatform(const CPropertyContainer& projectRoot,
                                                      const std::string& type)
{
    // Another system type or a missing FMOD section is not treated as an error: the state is
    // returned unchanged and nothing has been created.
    if (type != "FMOD" || !projectRoot.HasChild(FMODKeys().fmod))
        return GetState();
    const CPropertyContainer& fmod = projectRoot.GetChild(FMODKeys().fmod);
    int32_t limit = 0;
    // Negative limits are ignored, which keeps the member's present value. CreateGeometry hands
    // both limits to each new geometry.
    if (fmod.GetInt(FMODKeys().maxPolygons, limit) && limit >= 0)
        m_maxPolygonsPerGeometry = limit;
    if (fmod.GetInt(FMODKeys().maxVertices, limit) && limit >= 0)
        m_maxVerticesPerGeometry = limit;
    SFMODInitSettings settings;
    ReadInitSettings(fmod, settings);
    if (!SetUpPlatform(fmod, settings))
        return GetState();
    if (!InitializeFMOD(settings, m_platform->GetExtraDriverData()))
        return GetState();
    // Created after InitializeFMOD because a restart there goes through ReleaseFMOD, which drops
    // the stream handler.
    m_streamHandler = std::make_unique<CFMODdesigner_StreamHandler>(*this);
    m_streamHandler->Configure(fmod);
    ReadProjects(fmod);
    // Filled by ReadSampleBanks and used by ReadBankDescriptions, so these two calls cannot change
    // places.
    std::map<std::string, int32_t> sampleBankNames;
    ReadSampleBanks(fmod, sampleBankNames);
    ReadBankDescriptions(fmod, sampleBankNames);
    if (m_fmodState != E_FMOD_LOADING_STATIC_PROJECTS)
    {
        // The state must be set before the loads start. A project may report back from within its
        // Load call, and OnStaticProjectLoaded ignores reports that arrive in another state.
        m_fmodState = E_FMOD_LOADING_STATIC_PROJECTS;
        StartStaticProjects();
    }
    return GetState();
}

// Copies the settings that are present and leaves the struct's defaults for the numeric keys that
// are not. It touches no layer object, so it can run before one exists.
void CFMODdesigner_SoundSystem::ReadInitSettings(const CPropertyContainer& fmod, SFMODInitSettings& settings)
{
    const SFMODKeys& keys = FMODKeys();
    fmod.GetInt(keys.virtualChannels, settings.virtualChannels);
    fmod.GetInt(keys.audibleChannels, settings.audibleChannels);
    fmod.GetInt(keys.blockSize, settings.blockSize);
    fmod.GetInt(keys.streamBufferSize, settings.streamBufferSize);
    fmod.GetFloat(keys.geometryWorldSize, settings.geometryWorldSize);
    fmod.GetFloat(keys.hrtfMinAngle, settings.hrtfMinAngle);
    fmod.GetFloat(keys.hrtfMaxAngle, settings.hrtfMaxAngle);
    fmod.GetFloat(keys.hrtfFreq, settings.hrtfFrequency);
    fmod.GetFloat(keys.vol0VirtualVol, settings.vol0VirtualVolume);
    std::string logging;
    unsigned int parsed = 0;
    // The flags are text in hexadecimal, with or without 0x: "1F" and "0x1F" both give 31. Text
    // that does not start with a hex number leaves the default.
    if (fmod.GetString(keys.loggingLibraryFlags, logging) && !logging.empty() &&
        std::sscanf(logging.c_str(), "%x", &parsed) == 1)
        settings.libraryLoggingFlags = parsed;
    // One variable for the four integer keys, on purpose not reset between
    // them: an absent key repeats the value read before it.
    int32_t value = 1;
    // The order of the four reads therefore matters. With only streamer_thread = 0 given, the 0
    // carries on: streaming from the update and software disabled are set, the last two flags are
    // not. With none of the four present the value stays 1, which sets just the occlusion and vol0
    // flags.
    uint32_t flags = 0;
    fmod.GetInt(keys.streamerThread, value);
    if (value == 0)
        flags |= NPlatform::kSoundInitStreamFromUpdate;
    std::string axis;
    // The comparison is exact: "rhs" or another text leaves the right-handed flag off.
    if (fmod.GetString(keys.axis, axis) && axis == "RHS")
        flags |= NPlatform::kSoundInitRightHanded;
    fmod.GetInt(keys.softwareMixer, value);
    if (value == 0)
        flags |= NPlatform::kSoundInitSoftwareDisabled;
    fmod.GetInt(keys.useOcclusionFiltering, value);
    if (value != 0)
        flags |= NPlatform::kSoundInitOcclusionLowpass;
    fmod.GetInt(keys.forceVol0ToVirtual, value);
    if (value != 0)
        flags |= NPlatform::kSoundInitVol0BecomesVirtual;
    settings.initFlags = flags;
}

bool CFMODdesigner_SoundSystem::SetUpPlatform(const CPropertyContainer& fmod, SFMODInitSettings& settings)
{
    // One MPEG codec per audible channel. It relies on ReadInitSettings having filled in the
    // channel count already.
    settings.mpegCodecs = settings.audibleChannels;
    if (fmod.HasChild(FMODKeys().platformSpecifics))
    {
        const CPropertyContainer& specifics = fmod.GetChild(FMODKeys().platformSpecifics);
        if (specifics.HasChild(FMODKeys().win32))
        {
            const CPropertyContainer& win32 = specifics.GetChild(FMODKeys().win32);
            int32_t value = 0;
            if (win32.GetInt(FMODKeys().memoryUsePool, value))
                m_useMemoryPool = value != 0;
            if (win32.GetInt(FMODKeys().memoryUseCallbacks, value))
                m_useMemoryCallbacks = value != 0;
            // The size is read only with the pool switched on, and the pool counts only if
            // callbacks are off, as InitializeFMOD tests the callbacks first.
            if (m_useMemoryPool)
            {
                int32_t megabytes = 64;
                win32.GetInt(FMODKeys().memorySizeMb, megabytes);
                // The upper bound keeps the product within a signed 32-bit int: 2047 * 1048576 is
                // 2146435072, while 2048 would overflow. Without the key 64 MB gives 67108864
                // bytes. A negative size becomes 0, and then no pool is allocated.
                m_memoryPoolSize = std::clamp(megabytes, 0, 2047) * 1048576;
            }
        }
    }
    m_platform = std::make_shared<CFMODdesigner_Platform>();
    return m_platform->Initialize();
}

// Creates the layer, configures it and starts it, in that order: drivers, codecs, channels,
// buffers and file callbacks are all set between Create and Init. Most failing settings are merely
// logged. Only Create, Init, the version checks and the media path decide the result, and on
// failure everything made here is released again.
bool CFMODdesigner_SoundSystem::InitializeFMOD(const SFMODInitSettings& settings, void* extraDriverData)
{
    // A second start first tears down the running layer, banks before system, so that the new one
    // does not overwrite pointers still in use or lose the old memory pool.
    if (m_system || m_eventSystem)
    {
        ReleaseSoundBanks();
        ReleaseFMOD();
    }
    // Works on a copy, so the pool and callbacks chosen for this start do not stay in m_setup for
    // the next one.
    NPlatform::SSoundSystemSetup setup = m_setup;
    setup.memoryType = kMemoryTypeWord;
    // Callbacks take precedence over the pool, and the pool fields are cleared so that the layer
    // is not given both.
    if (m_useMemoryCallbacks)
    {
        setup.memory = {&LayerAlloc, &LayerRealloc, &LayerFree};
        setup.pool = nullptr;
        setup.poolSize = 0;
    }
    else if (m_useMemoryPool && m_memoryPoolSize > 0)
    {
        // The pool belongs to this class and is freed in ReleaseFMOD. If the allocation fails, the
        // size is passed as 0 along with the null pointer.
        m_memoryPool = CMemoryManager::GetInstance().Alloc(size_t(m_memoryPoolSize), 2);
        setup.pool = m_memoryPool;
        setup.poolSize = m_memoryPool ? uint32_t(m_memoryPoolSize) : 0;
    }
    if (!setup.diagnostic)
        setup.diagnostic = &LayerDiagnostic;
    if (!CheckResult(NPlatform::CSoundEventSystem::Create(setup, m_eventSystem)) || !m_eventSystem)
    {
        // With the event system already reset, ReleaseFMOD skips its layer part and just returns
        // the memory pool.
        m_eventSystem.reset();
        ReleaseFMOD();
        return false;
    }
    // A plain pointer to an object reached through the event system, not owned here. ReleaseFMOD
    // clears it together with m_eventSystem.
    m_system = &m_eventSystem->GetSystemObject();
    CheckResult(m_system->SetCallback(&SystemCallback, this));

    int32_t drivers = 0;
    // Picks the highest speaker mode among the drivers that answer, so drivers with modes 2 and 6
    // give 6. With nothing above stereo the layer's own mode is left alone.
    int32_t widest = 0;
    CheckResult(m_system->GetNumDrivers(drivers));
    for (int32_t driver = 0; driver < drivers; ++driver)
    {
        int32_t mode = 0;
        if (CheckResult(m_system->GetDriverSpeakerMode(driver, mode)))
            widest = std::max(widest, mode);
    }
    if (widest > NPlatform::kSoundSpeakerModeStereo)
        CheckResult(m_system->SetSpeakerMode(widest));

    NPlatform::SSoundAdvancedSettings advanced;
    advanced.maxMpegCodecs = settings.mpegCodecs;
    advanced.maxAdpcmCodecs = settings.adpcmCodecs;
    advanced.maxXmaCodecs = settings.xmaCodecs;
    advanced.maxPcmCodecs = settings.pcmCodecs;
    advanced.hrtfMinAngle = settings.hrtfMinAngle;
    advanced.hrtfMaxAngle = settings.hrtfMaxAngle;
    advanced.hrtfFrequency = settings.hrtfFrequency;
    advanced.vol0VirtualVolume = settings.vol0VirtualVolume;
    advanced.eventQueueSize = 32;
    CheckResult(m_system->SetAdvancedSettings(advanced));
    // An estimate from the configured codec counts, not a measurement: 32 MPEG codecs and no
    // others give 32 * 29424 = 941568 bytes. It is subtracted below to separate the codecs from
    // the core system's share.
    const uint32_t codecs =
        uint32_t(advanced.maxMpegCodecs) * 29424u + uint32_t(advanced.maxXmaCodecs) * 20512u +
        uint32_t(advanced.maxPcmCodecs) * 12672u + uint32_t(advanced.maxAdpcmCodecs) * 2136u;
    SetMemoryStatistic(E_MEMORY_CODECS, codecs);

    CheckResult(m_system->SetSoftwareChannels(settings.audibleChannels));
    CheckResult(m_system->SetHardwareChannels(0, 0, 0, 0));
    // Kept because InstallFileCallbacks passes it again whenever the callbacks are switched. The
    // hook flag is reset with it, since the new system starts without callbacks.
    m_blockSize = settings.blockSize;
    m_fileSystemHooked = false;
    CheckResult(m_system->SetFileSystem(NPlatform::SSoundFileCallbacks{}, m_blockSize));
    // A negative size would turn into a huge unsigned number, so it is raised to 0 before the
    // cast.
    CheckResult(m_system->SetStreamBufferSize(uint32_t(std::max(settings.streamBufferSize, 0)),
                                              NPlatform::kSoundTimeUnitRawBytes));
    CheckResult(m_system->SetGeometrySettings(settings.geometryWorldSize));
    CheckResult(m_system->SetDSPBufferSize(1024, 4));
    int32_t speakerMode = 0;
    CheckResult(m_system->GetSpeakerMode(speakerMode));
    // The reverse of SpeakerModeOf: mode 6 becomes setup 5 (7.1), a mode outside 1 to 7 becomes
    // -1. The base class is named on purpose: this class's own version would send the value back
    // to the layer, and for -1 that would force stereo.
    CSoundSystemCore::SetSpeakerSetup(speakerMode >= 1 && speakerMode <= 7 ? speakerMode - 1 : -1);

    bool started =
        CheckResult(m_eventSystem->Init(settings.virtualChannels, settings.initFlags, extraDriverData));
    if (started)
    {
        uint32_t version = 0;
        uint32_t eventVersion = 0;
        m_system->GetVersion(version);
        m_eventSystem->GetVersion(eventVersion);
        // A version conflict clears the started flag instead of returning, so the shared clean-up
        // at the end also covers this case. The event system's version is compared only once the
        // core's has matched.
        if (version != kExpectedVersion)
        {
            LogMessage(E_LOG_SYSTEM | E_LOG_ERROR, "Version conflict in fmodex");
            started = false;
        }
        else if (eventVersion != kExpectedVersion)
        {
            LogMessage(E_LOG_SYSTEM | E_LOG_ERROR, "Version conflict in event-system");
            started = false;
        }
        else
        {
            LogMessage(E_LOG_SYSTEM | E_LOG_INFO, "FMODex (%x.%x.%x) created", version >> 16,
                       (version >> 8) & 0xff, version & 0xff);
            LogMessage(E_LOG_SYSTEM | E_LOG_INFO, "FMOD EventSystem (%x.%x.%x) created", eventVersion >> 16,
                       (eventVersion >> 8) & 0xff, eventVersion & 0xff);
        }
    }
    if (started)
        started = CheckResult(m_eventSystem->SetMediaPath(GetMediaPath().c_str()));

    // The logging level of the first start-up holds for the process.
    static const uint32_t s_libraryLoggingFlags = settings.libraryLoggingFlags;
    // This and the memory query run even after a failed start, which works because m_system is not
    // released until the test further down.
    m_system->SetDebugLevel(s_libraryLoggingFlags);
    uint32_t current = 0;
    uint32_t peak = 0;
    // What the layer uses right after start-up, less the codec estimate, counts as the core
    // system: 1500000 in use with 941568 for codecs gives 558432. The comparison keeps the
    // unsigned difference from wrapping when the estimate is larger.
    if (m_system->GetMemoryStats(current, peak) == NPlatform::kSoundOk)
        SetMemoryStatistic(E_MEMORY_CORE_SYSTEM, current > codecs ? current - codecs : 0);
    if (!started)
        ReleaseFMOD();
    return started;
}

// Takes down the layer and then its memory. It may be called when nothing or only the pool exists,
// and a second call finds null pointers and does nothing. Sound banks are not handled here, so
// callers that may have some release them first.
void CFMODdesigner_SoundSystem::ReleaseFMOD()
{
    if (m_eventSystem)
    {
        // While this is set, OnStaticProjectLoaded returns at once, so reports caused by unloading
        // the projects cannot finish a start-up that is being torn down.
        m_releasing = true;
        // Comes first, because dying events still have to be stopped and released through a living
        // event system, and reverbs and geometries must let go of it.
        DetachPlayback();
        m_listener.reset();
        m_streamHandler.reset();
        for (const auto& project : m_projects)
            if (project)
                project->Unload();
        CheckResult(m_eventSystem->Unload());
        m_projectsPending = 0;
        if (CheckResult(m_eventSystem->Release()))
            LogMessage(E_LOG_SYSTEM | E_LOG_INFO, "FMOD released");
        m_eventSystem.reset();
        m_system = nullptr;
        m_releasing = false;
    }
    // Outside the block above since a failed Create leaves a pool without an event system. It has
    // to follow the release, as the layer lives in this memory until then.
    if (m_memoryPool)
    {
        CMemoryManager::GetInstance().Free(m_memoryPool);
        m_memoryPool = nullptr;
    }
}

void CFMODdesigner_SoundSystem::ReadProjects(const CPropertyContainer& fmod)
{
    m_projects.clear();
    if (!fmod.HasChild(FMODKeys().projects))
        return;
    const CPropertyContainer& projects = fmod.GetChild(FMODKeys().projects);
    // The table is indexed by project id and unused ids stay null: ids 1 and 4 give five slots
    // with 0, 2 and 3 empty. Starting at 0 leaves one slot even when no id is usable, so
    // StartStaticProjects still has something to count down.
    int32_t largest = 0;
    for (auto child = projects.FirstChild(); child != projects.End(); child = projects.NextChild(child))
        largest = std::max(largest, BoundedId(projects.ChildAt(child), FMODKeys().id, "project id", false));
    m_projects.resize(size_t(largest) + 1);
    for (auto child = projects.FirstChild(); child != projects.End(); child = projects.NextChild(child))
    {
        const CPropertyContainer& entry = projects.ChildAt(child);
        const int32_t id = BoundedId(entry, FMODKeys().id, "project id", true);
        if (id < 0)
            continue;
        std::string name;
        entry.GetString(FMODKeys().name, name);
        // A repeated id replaces the project made for the earlier entry.
        m_projects[size_t(id)] = std::make_shared<CFMODdesigner_Project>(*this, id, name);
    }
}

void CFMODdesigner_SoundSystem::ReadSampleBanks(const CPropertyContainer& fmod,
                                                std::map<std::string, int32_t>& names)
{
    m_sampleBanks.clear();
    if (!fmod.HasChild(FMODKeys().fsbFiles))
        return;
    const CPropertyContainer& files = fmod.GetChild(FMODKeys().fsbFiles);
    for (auto child = files.FirstChild(); child != files.End(); child = files.NextChild(child))
    {
        std::string name;
        files.ChildAt(child).GetString(FMODKeys().name, name);
        // The index is the bank's position in m_sampleBanks. emplace keeps the first of equal
        // names: "a", "b", "a" makes three banks, with "a" meaning 0 and "b" meaning 1.
        names.emplace(name, int32_t(m_sampleBanks.size()));
        m_sampleBanks.push_back(std::make_shared<CFMODdesigner_SampleBank>(*this, name));
    }
}

void CFMODdesigner_SoundSystem::ReadBankDescriptions(const CPropertyContainer& fmod,
                                                     const std::map<std::string, int32_t>& names)
{
    // Both tables are indexed by uid and always get the same size, which GetSoundBank relies on
    // when it checks one and reads the other. Only descriptions are filled here; the banks stay
    // null until requested.
    m_soundBanks.clear();
    m_bankDescriptions.clear();
    if (!fmod.HasChild(FMODKeys().soundbanks))
        return;
    const CPropertyContainer& banks = fmod.GetChild(FMODKeys().soundbanks);
    // Starts at -1, so a section without usable uids gives two empty tables.
    int32_t largest = -1;
    for (auto child = banks.FirstChild(); child != banks.End(); child = banks.NextChild(child))
        largest = std::max(largest, BoundedId(banks.ChildAt(child), FMODKeys().uid, "sound bank uid", false));
    m_soundBanks.resize(size_t(largest + 1));
    m_bankDescriptions.resize(size_t(largest + 1));
    for (auto child = banks.FirstChild(); child != banks.End(); child = banks.NextChild(child))
    {
        const CPropertyContainer& entry = banks.ChildAt(child);
        const int32_t uid = BoundedId(entry, FMODKeys().uid, "sound bank uid", true);
        // A repeated uid reads into the same description: keys missing from the later entry keep
        // the earlier values, and its sample bank indices are appended.
        if (uid >= 0)
            ReadDescription(entry, names, m_bankDescriptions[size_t(uid)]);
    }
}

// --- the static projects -------------------------------------------------------------

void CFMODdesigner_SoundSystem::StartStaticProjects()
{
    // Set before the loop because a load may report back immediately; counting up inside the loop
    // could reach zero after the first project and finish too early.
    m_projectsPending = int32_t(m_projects.size());
    for (size_t i = 0; i < m_projects.size(); ++i)
    {
        if (!m_projects[i])
        {
            // Empty slots were counted too, so they are reported as unloaded here. Without this
            // the count would never reach zero.
            OnStaticProjectLoaded(CFMODdesigner_Project::E_UNLOADED, this);
            continue;
        }
        m_projects[i]->Load(CFMODdesigner_Project::SSource{}, &OnStaticProjectLoaded, this);
    }
}

// Counts one project off for each report other than "still loading". The result is not examined
// further, so a project that failed to load does not hold up the start. The context is the core
// that StartStaticProjects passed in.
void CFMODdesigner_SoundSystem::OnStaticProjectLoaded(int32_t result, void* context)
{
    auto& core = *static_cast<CFMODdesigner_SoundSystem*>(context);
    if (core.m_releasing || core.m_fmodState != E_FMOD_LOADING_STATIC_PROJECTS ||
        result == CFMODdesigner_Project::E_LOADING || core.m_projectsPending <= 0)
        return;
    if (--core.m_projectsPending > 0)
        return;
    core.m_fmodState = E_FMOD_LOADING_STATIC_SAMPLEBANKS;
    core.m_fmodState = E_FMOD_INITIALIZED;
    core.PrintLoaded();
    // State 2 is the one the statistics text calls "Initialized". The test avoids announcing a
    // change to a state the core already has.
    if (core.GetState() != 2)
        core.ChangeState(2);
}

void CFMODdesigner_SoundSystem::PrintLoaded() const
{
    static const char* const outputs[] = {"the sound device", "the loopback device",
                                          "the loopback device (memory)"};
    // Counts by load state because the table also holds empty slots and projects that failed.
    const auto loaded = std::count_if(m_projects.begin(), m_projects.end(), [](const auto& project) {
        return project && project->GetLoadState() == CFMODdesigner_Project::E_LOADED;
    });
    DebugPrintf("CFMODdesigner_SoundSystem: started on %s; %zu of %zu projects loaded, %zu sample banks, %zu "
                "sound banks\n",
                outputs[std::min<size_t>(size_t(m_setup.output), 2)], size_t(loaded), m_projects.size(),
                m_sampleBanks.size(), m_bankDescriptions.size());
    for (size_t uid = 0; uid < m_bankDescriptions.size(); ++uid)
    {
        const SSoundBankDescription& description = m_bankDescriptions[uid];
        // Uids without an entry leave gaps in the table, recognizable by their negative project
        // id.
        if (description.projectId < 0)
            continue;
        DebugPrintf(
            "CFMODdesigner_SoundSystem: sound bank %zu \"%s\": type %d, project %d, event group %d, %zu "
            "sample banks, %zu cues\n",
            uid, description.eventGroupName.c_str(), description.type, description.projectId,
            description.eventGroupId, description.sampleBankIndices.size(), description.cueMap.size());
    }
}

// Gives null both for an id outside the table and for an unused slot. The pointer is borrowed, as
// m_projects keeps the project.
CFMODdesigner_Project* CFMODdesigner_SoundSystem::GetProject(int32_t id) const
{
    return id >= 0 && size_t(id) < m_projects.size() ? m_projects[size_t(id)].get() : nullptr;
}

// --- the core operations --------------------------------------------------------------

void CFMODdesigner_SoundSystem::RegisterMemoryFSB(const std::string& name, const void* data, int32_t size)
{
    // Names without ".fsb" somewhere in them are ignored, and so is a negative size, which the
    // unsigned cast would otherwise make enormous.
    if (m_eventSystem && name.find(".fsb") != std::string::npos && size >= 0)
        CheckResult(m_eventSystem->RegisterMemoryFSB(name.c_str(), data, uint32_t(size)));
}

// Applies the same name test as RegisterMemoryFSB, so that a name skipped there is skipped here
// too.
void CFMODdesigner_SoundSystem::UnregisterMemoryFSB(const std::string& name)
{
    if (m_eventSystem && name.find(".fsb") != std::string::npos)
        CheckResult(m_eventSystem->UnregisterMemoryFSB(name.c_str()));
}

void CFMODdesigner_SoundSystem::ReleaseSoundBanks()
{
    // The banks unload as they go; their slots stay for the next request.
    for (auto& bank : m_soundBanks)
        bank.reset();
    // GetListenerPointer makes a new listener on the next request, provided the event system still
    // exists.
    m_listener.reset();
}

// Builds the bank on first request and keeps it in its slot, so later requests get the same
// object. Before initialization has finished, or on failure, the result is an empty pointer.
// Failures leave the slot null, so the next request tries again.
std::weak_ptr<ISoundBank> CFMODdesigner_SoundSystem::GetSoundBank(int32_t uid)
{
    if (m_fmodState != E_FMOD_INITIALIZED || uid < 0 || size_t(uid) >= m_soundBanks.size())
        return {};
    std::shared_ptr<CFMODdesigner_SoundBank>& slot = m_soundBanks[size_t(uid)];
    if (slot)
        return slot;
    const SSoundBankDescription& description = m_bankDescriptions[size_t(uid)];
    // A gap in the uid table still has a description, and the -1 ids are how it is told from a
    // real one.
    if (description.projectId == -1 || description.eventGroupId == -1)
    {
        LogMessage(E_LOG_SYSTEM | E_LOG_ERROR, "Invalid header information");
        return {};
    }
    CFMODdesigner_Project* project = GetProject(description.projectId);
    if (!project)
    {
        LogMessage(E_LOG_SYSTEM | E_LOG_ERROR, "Failed to get FMOD project (id = %d)", description.projectId);
        return {};
    }
    NPlatform::CSoundEventGroup* group = project->GetEventGroup(description.eventGroupId);
    if (!group)
        return {};
    slot = std::make_shared<CFMODdesigner_SoundBank>(*this, description, group, description.eventGroupId);
    return slot;
}

// Searches in uid order, so the first bank with that event group name is used. If that one cannot
// be built, the search does not go on to another.
std::weak_ptr<ISoundBank> CFMODdesigner_SoundSystem::GetSoundBankByName(const std::string& name)
{
    for (size_t uid = 0; uid < m_bankDescriptions.size(); ++uid)
        if (m_bankDescriptions[uid].eventGroupName == name)
            return GetSoundBank(int32_t(uid));
    return {};
}

std::shared_ptr<IMixer> CFMODdesigner_SoundSystem::CreateMixer() { return CFMODdesigner_Mixer::Create(); }

std::weak_ptr<IListener> CFMODdesigner_SoundSystem::GetListener()
{
    // Called for its side effect of creating the listener before the weak pointer is taken.
    GetListenerPointer();
    return m_listener;
}

IListener* CFMODdesigner_SoundSystem::GetListenerPointer()
{
    // Without an event system no listener is made, so the result is null after ReleaseFMOD.
    if (!m_listener && m_eventSystem)
        m_listener = std::make_shared<CFMODdesigner_Listener>(*this);
    return m_listener.get();
}

std::weak_ptr<IReverb> CFMODdesigner_SoundSystem::GetReverb(int32_t preset)
{
    if (preset < 0 || preset > kMaxTableId || !m_eventSystem)
        return {};
    // Slots are added as presets are asked for: preset 3 on an empty table gives four slots, three
    // of them null. The bound tested above limits this growth.
    if (size_t(preset) >= m_reverbs.size())
        m_reverbs.resize(size_t(preset) + 1);
    // The reference is taken after the resize, which may move the elements. It stays null if the
    // layer rejects the preset.
    std::shared_ptr<CFMODdesigner_Reverb>& entry = m_reverbs[size_t(preset)];
    if (entry)
        return entry;
    NPlatform::SSoundReverbProperties properties;
    if (!CheckResult(m_eventSystem->GetReverbPresetByIndex(preset, properties, nullptr)))
        return {};
    entry = std::make_shared<CFMODdesigner_Reverb>(*this, properties);
    return entry;
}

std::weak_ptr<IReverb> CFMODdesigner_SoundSystem::GetReverbByName(const std::string& name)
{
    if (!m_eventSystem)
        return {};
    NPlatform::SSoundReverbProperties properties;
    int32_t index = -1;
    // No preset of that name gives no reverb.
    if (!CheckResult(m_eventSystem->GetReverbPreset(name.c_str(), properties, &index)))
        return {};
    // Going through the index means that a lookup by name and one by number share the same reverb
    // object. An index still at -1 yields an empty pointer.
    return GetReverb(index);
}

// The temporary owner from lock() ends with the statement, but m_reverbs still owns the object.
// The raw pointer therefore holds only until DetachPlayback clears that table.
IReverb* CFMODdesigner_SoundSystem::GetReverbPointer(int32_t preset)
{
    return GetReverb(preset).lock().get();
}

IReverb* CFMODdesigner_SoundSystem::GetReverbPointerByName(const std::string& name)
{
    return GetReverbByName(name).lock().get();
}

// The caller owns the geometry and ends its life by letting go. The core keeps a weak pointer,
// enough to update it each frame and detach it before the layer goes.
std::shared_ptr<IGeometry> CFMODdesigner_SoundSystem::CreateGeometry(const SGeometryDescription& description,
                                                                     const CVector3f& position)
{
    if (!m_system)
        return {};
    auto geometry = std::make_shared<CFMODdesigner_Geometry>(
        *this, description, position, m_maxPolygonsPerGeometry, m_maxVerticesPerGeometry);
    m_geometries.push_back(geometry);
    return geometry;
}

void CFMODdesigner_SoundSystem::UpdateGeometries(float dt)
{
    // Geometries whose owners have gone are dropped here, so the list does not grow with dead
    // entries.
    std::erase_if(m_geometries, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : m_geometries)
        if (const std::shared_ptr<CFMODdesigner_Geometry> geometry = weak.lock())
            geometry->Update(dt);
}

// --- dying events -------------------------------------------------------------------------

void CFMODdesigner_SoundSystem::AddDyingEvent(NPlatform::CSoundEvent* event,
                                              const std::weak_ptr<CFMODdesigner_Sound>& sound,
                                              int32_t bankType)
{
    if (!event)
        return;
    std::lock_guard guard(m_systemLock);
    // Each record has its own heap block because its address is given to the layer as callback
    // data. Held by value, it would move when the vector grows and leave that address dangling.
    auto record = std::make_unique<SDyingFMODEvent>();
    record->core = this;
    record->event = event;
    record->sound = sound;
    record->bankType = bankType;
    // The layer runs callbacks inside its update, which holds this lock too.
    event->SetCallback(&OnDyingEvent, record.get());
    m_dyingEvents.push_back(std::move(record));
}

// Includes records whose event has already finished through the callback, since they stay in the
// list until the next UpdateDyingEvents.
size_t CFMODdesigner_SoundSystem::GetDyingEventCount()
{
    std::lock_guard guard(m_systemLock);
    return m_dyingEvents.size();
}

int32_t CFMODdesigner_SoundSystem::OnDyingEvent(NPlatform::CSoundEvent* event, int32_t type, intptr_t param1,
                                                intptr_t param2, void* userData)
{
    (void)event;
    (void)param1;
    (void)param2;
    // The record is finished but not taken out of m_dyingEvents, as UpdateDyingEvents may be
    // looping over that list when this runs.
    if (type == NPlatform::kSoundEventCallbackStolen || type == NPlatform::kSoundEventCallbackFinished)
        FinishDyingEvent(*static_cast<SDyingFMODEvent*>(userData));
    return NPlatform::kSoundOk;
}

void CFMODdesigner_SoundSystem::FinishDyingEvent(SDyingFMODEvent& record)
{
    NPlatform::CSoundEvent* event = record.event;
    // Cleared first so that a record is finished once. If Stop in UpdateDyingEvents runs the
    // callback, the call that follows it finds null and returns, without a second release or
    // count.
    record.event = nullptr;
    if (!event)
        return;
    // The record is destroyed soon after, so the layer must no longer hold its address.
    event->SetCallback(nullptr, nullptr);
    // A streaming event goes to its bank for freeing as long as the sound still lives. With the
    // sound gone there is no way to reach the bank, and the event is released directly.
    const std::shared_ptr<CFMODdesigner_Sound> sound = record.sound.lock();
    if (record.bankType == SSoundBankDescription::E_TYPE_STREAMING && sound)
        sound->GetBank().AddEventToFree(event);
    else
        event->Release();
    // The count drops for streaming and lookup banks whether or not the sound was still there.
    if (record.bankType == SSoundBankDescription::E_TYPE_STREAMING ||
        record.bankType == SSoundBankDescription::E_TYPE_LOOKUP)
        record.core->ChangeStreamingInstanceCount(-1);
}

// Stops what is still running and empties the list. As Update calls this each frame, a dying event
// lasts until the next frame at the latest, and DetachPlayback uses it to clear them at shutdown.
void CFMODdesigner_SoundSystem::UpdateDyingEvents()
{
    std::lock_guard guard(m_systemLock);
    for (const auto& record : m_dyingEvents)
        if (record->event)
        {
            record->event->Stop(true);
            FinishDyingEvent(*record);
        }
    m_dyingEvents.clear();
}

// Before the layer goes: what it made is forgotten by the objects users still hold.
void CFMODdesigner_SoundSystem::DetachPlayback()
{
    // Needs the event system, because leftover events are stopped and released through it.
    UpdateDyingEvents();
    for (const auto& reverb : m_reverbs)
        if (reverb)
            reverb->Detach();
    m_reverbs.clear();
    for (const auto& weak : m_geometries)
        if (const std::shared_ptr<CFMODdesigner_Geometry> geometry = weak.lock())
            geometry->Detach();
    m_geometries.clear();
}

void CFMODdesigner_SoundSystem::SetSpeakerSetup(int32_t setup)
{
    if (!m_system)
        return;
    // Without a layer nothing is changed, not even the stored setup. An unknown setup is stored as
    // given while the layer gets stereo.
    CSoundSystemCore::SetSpeakerSetup(setup);
    CheckResult(m_system->SetSpeakerMode(SpeakerModeOf(setup)));
}

void CFMODdesigner_SoundSystem::SetDiscAccessAllowed(bool allowed)
{
    // A request still under way is compared with its target, otherwise the current state decides.
    // The pending value is 0 for none, 1 for forbidding and 2 for allowing. Forbidding twice in a
    // row thus reaches the layer once, while an opposite request replaces the pending one.
    if (m_pendingDiscAccess != 0 ? (m_pendingDiscAccess == 2) == allowed : allowed == IsDiscAccessAllowed())
        return;
    if (!m_system)
    {
        // Nothing to wait for without the layer.
        m_pendingDiscAccess = 0;
        CSoundSystemCore::SetDiscAccessAllowed(allowed);
        return;
    }
    // The stored permission does not change yet. UpdateDiscAccess changes it once the layer
    // reports the matching busy state.
    m_pendingDiscAccess = allowed ? 2 : 1;
    CheckResult(m_system->SetDiskBusy(!allowed));
}

void CFMODdesigner_SoundSystem::UpdateDiscAccess()
{
    if (m_pendingDiscAccess == 0 || !m_system)
        return;
    bool busy = false;
    // Waits until the layer has caught up: forbidding (1) needs busy to be true, allowing (2)
    // needs it false. A failed query simply tries again on the next frame.
    if (m_system->GetDiskBusy(busy) != NPlatform::kSoundOk || busy != (m_pendingDiscAccess == 1))
        return;
    CSoundSystemCore::SetDiscAccessAllowed(!busy);
    m_pendingDiscAccess = 0;
}

void CFMODdesigner_SoundSystem::ChangeStreamingInstanceCount(int32_t delta)
{
    // A lock of its own, separate from m_systemLock. FinishDyingEvent gets here with the system
    // lock held, so code holding this one must not ask for the system lock.
    std::lock_guard guard(m_streamingCountLock);
    m_streamingInstanceCount += delta;
}

int32_t CFMODdesigner_SoundSystem::GetStreamingInstanceCount() const
{
    std::lock_guard guard(m_streamingCountLock);
    return m_streamingInstanceCount;
}

// --- the frame --------------------------------------------------------------------------

void CFMODdesigner_SoundSystem::Update(float dt)
{
    // Ahead of the state test, so a disc access request can also complete while the projects are
    // still loading.
    UpdateDiscAccess();
    if (m_fmodState != E_FMOD_INITIALIZED)
        return;
    const bool statistics = GetShowSystemStats();
    int64_t t0 = 0;
    if (statistics)
    {
        // Done before the first time stamp, so gathering the figures does not count as wrapper
        // time.
        UpdateMemoryStatistics();
        t0 = NPlatform::QueryPerformanceCounter();
    }
    if (m_streamHandler)
        m_streamHandler->Update(dt);
    UpdateDyingEvents();
    UpdateMixers(dt);
    for (const auto& bank : m_soundBanks)
        if (bank)
            bank->Update(dt);
    UpdateGeometries(dt);
    const int64_t t1 = NPlatform::QueryPerformanceCounter();
    {
        // Callbacks fired by this update reach OnDyingEvent and change records, so the lock keeps
        // AddDyingEvent and GetDyingEventCount on other threads out meanwhile.
        std::lock_guard guard(m_systemLock);
        CheckResult(m_eventSystem->Update());
    }
    const int64_t t2 = NPlatform::QueryPerformanceCounter();
    if (statistics)
    {
        BuildStatisticsText(t0, t1, t2);
        if (g_statisticsDisplayHook)
            g_statisticsDisplayHook(m_statisticsText.c_str(), kStatisticsX, kStatisticsY);
    }
}

// The peak here can only rise, so a later smaller value changes just the current figure.
void CFMODdesigner_SoundSystem::SetMemoryStatistic(int which, uint32_t value)
{
    SMemoryStatistic& statistic = m_memory[which];
    statistic.current = value;
    statistic.peak = std::max(statistic.peak, value);
}

// Splits the layer's total into known shares and records the rest as undefined, which is also
// returned. With 10000000 bytes in use, no sound RAM, 600000 for the core, 400000 for projects,
// 5000000 of samples and 1000000 of streams, 3000000 remain.
uint32_t CFMODdesigner_SoundSystem::UpdateMemoryStatistics()
{
    if (!m_system || !m_eventSystem)
        return m_memory[E_MEMORY_UNDEFINED].current;
    int32_t soundRam = 0;
    int32_t soundRamMaximum = 0;
    int32_t soundRamTotal = 0;
    m_system->GetSoundRAM(soundRam, soundRamMaximum, soundRamTotal);
    uint32_t current = 0;
    uint32_t peak = 0;
    if (m_system->GetMemoryStats(current, peak) == NPlatform::kSoundOk)
        SetMemoryStatistic(E_MEMORY_TOTAL, current + uint32_t(std::max(soundRam, 0)));
    // Signed and 64 bits wide, since the shares come from separate sources and may add up to more
    // than the total.
    int64_t remainder = int64_t(current) - int64_t(m_memory[E_MEMORY_CORE_SYSTEM].current);
    // Reverbs and geometries are recorded as 0 and not subtracted, so what they use shows up under
    // undefined.
    SetMemoryStatistic(E_MEMORY_REVERBS, 0);
    uint32_t projects = 0;
    for (const auto& project : m_projects)
        if (project)
            projects += project->GetMemoryFigure();
    SetMemoryStatistic(E_MEMORY_PROJECTS, projects);
    remainder -= projects;
    SetMemoryStatistic(E_MEMORY_GEOMETRIES, 0);
    NPlatform::SSoundEventSystemInfo info;
    if (m_eventSystem->GetInfo(info) == NPlatform::kSoundOk)
    {
        uint32_t samples = 0;
        uint32_t streams = 0;
        for (const NPlatform::SSoundWaveBankInfo& waveBank : info.waveBanks)
        {
            samples += waveBank.sampleMemory;
            streams += waveBank.streamMemory;
        }
        SetMemoryStatistic(E_MEMORY_SAMPLE_DATA, samples);
        SetMemoryStatistic(E_MEMORY_STREAM_BUFFERS, streams);
        remainder -= int64_t(samples) + int64_t(streams);
    }
    const int64_t undefined = int64_t(std::max(soundRam, 0)) + remainder;
    // A negative rest becomes 0 instead of wrapping to almost 4 GB.
    SetMemoryStatistic(E_MEMORY_UNDEFINED, uint32_t(std::clamp<int64_t>(undefined, 0, UINT32_MAX)));
    return m_memory[E_MEMORY_UNDEFINED].current;
}

void CFMODdesigner_SoundSystem::BuildStatisticsText(int64_t t0, int64_t t1, int64_t t2)
{
    static const char* const coreStates[] = {"Uninitialized\n", "Initializing\n", "Initialized\n"};
    static const char* const fmodStates[] = {"Uninitialized\n", "Loading static projects\n",
                                             "Loading static samplebanks\n", "Initialized\n"};
    // At least 1, so the divisions below cannot be by zero. At 10000000 ticks per second, 25000
    // ticks print as 2.500 ms.
    const double frequency = double(std::max<int64_t>(NPlatform::QueryPerformanceFrequency(), 1));
    std::string& text = m_statisticsText;
    text = "SoundSystem (using: FMOD designer) - Information\n\n";
    AppendFormat(text, "Speaker setup: %s\n\n", SpeakerSetupName(GetSpeakerSetup()));
    text += "CoreSystem state: ";
    text += GetState() >= 0 && GetState() <= 2 ? coreStates[GetState()] : "\n";
    text += "FMOD state: ";
    // The strings stand in the order of the state values, so a new state needs its text in the
    // same place.
    text += fmodStates[std::clamp(m_fmodState, 0, 3)];
    text += "Disc access: ";
    text += IsDiscAccessAllowed() ? "Allowed\n" : "Not allowed\n";
    AppendFormat(text, "\nTime required to update wrapper: %.3f ms\n", double(t1 - t0) / frequency * 1000.0);
    AppendFormat(text, "Time required to update middleware: %.3f ms\n\n",
                 double(t2 - t1) / frequency * 1000.0);
    NPlatform::SSoundCpuUsage cpu;
    m_system->GetCPUUsage(cpu);
    AppendFormat(text, "CPU usage as reported by FMOD: dsp=%.3f, stream=%.3f, update=%.3f, total=%.3f\n\n",
                 double(cpu.dsp), double(cpu.stream), double(cpu.update), double(cpu.total));
    // The formats reach snprintf through a variable, so each must keep exactly two %d. The last
    // has no line end, because the pool size may follow on the same line.
    const std::pair<const char*, int> memoryLines[] = {
        {"Memory usage by undefined data: %d kb (peak = %d kb)\n", E_MEMORY_UNDEFINED},
        {"Memory usage by core system: %d kb (peak = %d kb)\n", E_MEMORY_CORE_SYSTEM},
        {"Memory usage by codecs: %d kb (peak = %d kb)\n", E_MEMORY_CODECS},
        {"Memory usage by projects: %d kb (peak = %d kb)\n", E_MEMORY_PROJECTS},
        {"Memory usage by geometries: %d kb (peak = %d kb)\n", E_MEMORY_GEOMETRIES},
        {"Memory usage by reverbs: %d kb (peak = %d kb)\n", E_MEMORY_REVERBS},
        {"Memory usage by sample data: %d kb (peak = %d kb)\n", E_MEMORY_SAMPLE_DATA},
        {"Memory usage by stream buffers: %d kb (peak = %d kb)\n", E_MEMORY_STREAM_BUFFERS},
        {"Total memory usage: %d kb (peak = %d kb)", E_MEMORY_TOTAL},
    };
    for (const auto& [format, which] : memoryLines)
    {
        // Longer lines would be cut off together with their line end, so the texts above must fit
        // 127 characters with their numbers.
        char line[128];
        std::snprintf(line, sizeof line, format, ToKilobytes(m_memory[which].current),
                      ToKilobytes(m_memory[which].peak));
        text += line;
    }
    // Completes the total line when a pool is in use; 64 MB adds " / 65536 kb".
    if (m_useMemoryPool && m_memoryPool)
        AppendFormat(text, " / %d kb", m_memoryPoolSize / 1024);
    text += "\n\n";
    int32_t instances = 0;
    int32_t playing = 0;
    for (const auto& bank : m_soundBanks)
        if (bank)
            bank->CountInstances(instances, playing);
    const int32_t streaming = GetStreamingInstanceCount();
    // The last figure is derived: 10 instances with 4 playing give 6 stopped or paused. The
    // streaming count comes from its own counter, not from the banks.
    AppendFormat(text, "Sound instances: %d (playing=%d; streaming=%d; stopped/paused=%d)\n", instances,
                 playing, streaming, instances - playing);
    NPlatform::SSoundEventSystemInfo info;
    m_eventSystem->GetInfo(info);
    int32_t channelsPlaying = 0;
    int32_t softwareChannels = 0;
    m_system->GetChannelsPlaying(channelsPlaying);
    m_system->GetSoftwareChannels(softwareChannels);
    AppendFormat(text, "FMOD events playing: %d (using %d out of %d audible channels)\n\n",
                 info.numPlayingEvents, channelsPlaying, softwareChannels);
    for (const SMixerEntry& entry : GetMixers())
        AppendFormat(text, "Mixer-gain %s: dry=%.3f wet=%.3f\n", entry.name.c_str(),
                     double(entry.mixer->GetGain(true)), double(entry.mixer->GetGain(false)));
}

// --- results ----------------------------------------------------------------------------

bool CFMODdesigner_SoundSystem::CheckResult(int32_t result) const
{
    // The return value says only whether the call succeeded; the log mask decides what is written,
    // never what is returned.
    if (result == NPlatform::kSoundOk)
        return true;
    const uint32_t mask = GetLogMask();
    if ((mask & E_LOG_SYSTEM) == 0)
        return false;
    const char* text = NPlatform::SoundResultText(result);
    switch (result)
    {
    case NPlatform::kSoundChannelStolen:
    {
        // Although written as a warning, this message also needs the error bit in the mask. With
        // system and warning alone set, a stolen channel is not logged from here.
        if ((mask & E_LOG_ERROR) == 0)
            break;
        int32_t channels = 0;
        // m_system is null while Create is being checked. The query's own result is not passed
        // through CheckResult, which could otherwise call itself again on a failing system.
        if (m_system)
            m_system->GetChannelsPlaying(channels);
        LogMessage(E_LOG_SYSTEM | E_LOG_WARNING, "%s Current number of channels=%d", text, channels);
        break;
    }
    case NPlatform::kSoundMemory:
    {
        uint32_t current = 0;
        uint32_t peak = 0;
        if (m_system)
            m_system->GetMemoryStats(current, peak);
        LogMessage(E_LOG_SYSTEM | E_LOG_ERROR, "%s Current total-memory usage = %d kb", text,
                   int32_t(current / 1024));
        break;
    }
    case NPlatform::kSoundEventFailed:
        // Either bit is enough here, unlike the stolen channel case above.
        if ((mask & (E_LOG_WARNING | E_LOG_ERROR)) != 0)
            LogMessage(E_LOG_SYSTEM | E_LOG_WARNING, "%s", text);
        break;
    default:
        LogMessage(E_LOG_SYSTEM | E_LOG_ERROR, "%s", text);
        break;
    }
    return false;
}
} // namespace NSoundLibrary
