/*
 * Loads one event group's streams or samples, hands out its sounds and frees the events that its
 * instances leave behind. Load picks a stage and moves m_loadState: streams go through
 * LoadStreams, samples through LoadSampleBanks and FinishSamples. When sample banks load in the
 * background, OnSampleBankLoaded counts them down and the last one finishes or fails the load.
 * Unload drops sounds, lookup streams and group data together. Update has to run regularly, as it
 * drives the sounds and works off the list of events to free.
 */
#include "Designer/FMODdesigner_SoundBank.h"

#include "Designer/FMODdesigner_SampleBank.h"
#include "Designer/FMODdesigner_Sound.h"
#include "Designer/FMODdesigner_SoundSystem.h"
#include "Designer/FMODdesigner_StreamHandler.h"
#include "platform/Sound/SoundEventSystem.h"
#include "platform/Sound/SoundResult.h"

#include <algorithm>

namespace NSoundLibrary
{
namespace
{
// Gives null for a state it does not know, in which case SetState changes the state without
// logging.
const char* StateLine(int32_t state)
{
    switch (state)
    {
    case E_STATE_UNLOADED:
        return "Unloaded all resources for eventgroup: ";
    case E_STATE_LOADING_METADATA:
        return "Loading metadata for eventgroup: ";
    case E_STATE_LOADING_STREAMS:
        return "Loading streams for eventgroup: ";
    case E_STATE_LOADING_SAMPLES:
        return "Loading samples for eventgroup: ";
    case E_STATE_LOADING_ALL:
        return "Loading all resources for eventgroup: ";
    case E_STATE_METADATA_LOADED:
        return "Loaded metadata for eventgroup: ";
    case E_STATE_STREAMS_LOADED:
        return "Loaded streams for eventgroup: ";
    case E_STATE_SAMPLES_LOADED:
        return "Loaded samples for eventgroup: ";
    case E_STATE_ALL_LOADED:
        return "Loaded all resources for eventgroup: ";
    default:
        return nullptr;
    }
}

bool IsAnyOf(int32_t state, std::initializer_list<int32_t> states)
{
    return std::find(states.begin(), states.end(), state) != states.end();
}
} // namespace

CFMODdesigner_SoundBank::CFMODdesigner_SoundBank(CFMODdesigner_SoundSystem& core,
                                                 const SSoundBankDescription& description,
                                                 NPlatform::CSoundEventGroup* group, int32_t eventGroupId)
    : m_core(core), m_description(description), m_eventGroupId(eventGroupId), m_group(group)
{
}

// The order matters: events go before the group data they play from, and the sample banks forget
// this bank before its memory does.
CFMODdesigner_SoundBank::~CFMODdesigner_SoundBank()
{
    // Instances may outlive their bank: their events go with it.
    for (const auto& [id, sound] : m_sounds)
        sound->DropInstanceEvents();
    // Update leaves at least the newest event in this list, so the rest is released here without
    // waiting for the layer.
    for (NPlatform::CSoundEvent* event : m_eventsToFree)
        if (event)
            event->Release();
    m_eventsToFree.clear();
    Unload(E_LOAD_ALL);
    // A sample bank still loading holds a raw pointer to this bank as its callback argument and
    // would call into a destroyed object.
    for (const auto& sampleBank : m_core.GetSampleBanks())
        if (sampleBank)
            sampleBank->RemoveCallbacks(this);
    // Gives back the uses of a load that was still pending; it does nothing when they were already
    // returned.
    ReleaseSampleBankUses();
}

std::string CFMODdesigner_SoundBank::GetName() const
{
    // Without a group name the id stands in, so group 7 becomes "(id=7)".
    if (m_group && !m_group->GetName().empty())
        return m_group->GetName();
    return "(id=" + std::to_string(m_eventGroupId) + ")";
}

std::string CFMODdesigner_SoundBank::GetEventName(int32_t id) const
{
    const NPlatform::SSoundEventDesc* event = m_group ? m_group->GetEventInfo(id) : nullptr;
    return event ? event->name : std::string();
}

// Adds to both counters instead of setting them, so a caller can sum up several banks but has to
// start from zero.
void CFMODdesigner_SoundBank::CountInstances(int32_t& total, int32_t& playing) const
{
    for (const auto& [id, sound] : m_sounds)
    {
        total += sound->GetNumInstances();
        playing += sound->GetNumPlaying();
    }
}

void CFMODdesigner_SoundBank::SetState(int32_t state)
{
    m_loadState = state;
    if (const char* line = StateLine(state))
        CSoundSystemCore::LogMessage(E_LOG_SOUNDBANK | E_LOG_INFO, "%s%s", line, GetName().c_str());
}

// Returns the load state reached, not a success flag. A mode outside the known range changes
// nothing. With background loading the returned state may still be a loading one, and the final
// state comes later from OnSampleBankLoaded.
int32_t CFMODdesigner_SoundBank::Load(int32_t mode, const SSoundLoadOptions& options, const std::string& text)
{
    (void)text;
    if (mode < E_LOAD_METADATA || mode > E_LOAD_ALL)
        return m_loadState;
    // A bank has either samples or streams to load, so a request for the other kind is turned into
    // the one that fits its type.
    const bool samplesType = m_description.type == SSoundBankDescription::E_TYPE_SAMPLES;
    if (!samplesType && mode == E_LOAD_SAMPLES)
        mode = E_LOAD_STREAMS;
    else if (samplesType && mode == E_LOAD_STREAMS)
        mode = E_LOAD_SAMPLES;
    switch (mode)
    {
    case E_LOAD_METADATA:
        // Metadata only lifts a bank out of the two lowest states; one that already has streams or
        // samples is not set back.
        if (IsAnyOf(m_loadState, {E_STATE_UNLOADED, E_STATE_LOADING_METADATA}))
            SetState(E_STATE_METADATA_LOADED);
        break;
    case E_LOAD_STREAMS:
        LoadStreams();
        break;
    case E_LOAD_SAMPLES:
        LoadSamples(options.kind);
        break;
    case E_LOAD_ALL:
        // Loads the one kind this bank has, then the state is raised to its "all" form. For a
        // stream bank STREAMS_LOADED becomes ALL_LOADED at once; for samples in the background
        // LOADING_SAMPLES becomes LOADING_ALL, which FinishSamples later turns into ALL_LOADED.
        if (samplesType)
            LoadSamples(options.kind);
        else
            LoadStreams();
        // Written directly and not through SetState, so this step adds no log line of its own.
        if (IsAnyOf(m_loadState, {E_STATE_LOADING_STREAMS, E_STATE_LOADING_SAMPLES}))
            m_loadState = E_STATE_LOADING_ALL;
        else if (IsAnyOf(m_loadState, {E_STATE_STREAMS_LOADED, E_STATE_SAMPLES_LOADED}))
            m_loadState = E_STATE_ALL_LOADED;
        break;
    default:
        break;
    }
    // Reached when a sample load failed and unloaded the bank again, or when options.kind is
    // neither 0 nor 1 and nothing was started.
    if (m_loadState == E_STATE_UNLOADED)
        CSoundSystemCore::LogMessage(E_LOG_SOUNDBANK | E_LOG_ERROR, "Loading left eventgroup %s unloaded",
                                     GetName().c_str());
    return m_loadState;
}

// Asks for the group's streams without blocking and moves the state on at once. The instances do
// their own waiting: one whose event is not ready yet sits in E_LOADING.
void CFMODdesigner_SoundBank::LoadStreams()
{
    // A repeated request returns here, so the streams are not asked for twice.
    if (IsAnyOf(m_loadState,
                {E_STATE_LOADING_STREAMS, E_STATE_LOADING_ALL, E_STATE_STREAMS_LOADED, E_STATE_ALL_LOADED}))
        return;
    if (m_description.type == SSoundBankDescription::E_TYPE_LOOKUP)
        CreateLookupStreams();
    if (m_group)
        m_core.CheckResult(m_group->LoadEventData(NPlatform::ESoundEventResource::Streams,
                                                  NPlatform::ESoundLoadMode::NonBlocking));
    const bool all = IsAnyOf(m_loadState, {E_STATE_LOADING_ALL, E_STATE_ALL_LOADED});
    SetState(all ? E_STATE_ALL_LOADED : E_STATE_STREAMS_LOADED);
}

// Kind 0 loads the sample banks before returning, kind 1 loads them in the background and is
// ignored while such a load is running. Other kinds do nothing.
void CFMODdesigner_SoundBank::LoadSamples(int32_t kind)
{
    if (kind == 0 && !IsAnyOf(m_loadState, {E_STATE_SAMPLES_LOADED, E_STATE_ALL_LOADED}))
        LoadSampleBanks(false);
    else if (kind == 1 && !IsAnyOf(m_loadState, {E_STATE_LOADING_SAMPLES, E_STATE_LOADING_ALL,
                                                 E_STATE_SAMPLES_LOADED, E_STATE_ALL_LOADED}))
        LoadSampleBanks(true);
}

// Brings the description's sample banks into memory and takes one use of each, so that none is
// released before the group has read its samples. FinishSamples runs from here if nothing is
// pending after the loop, otherwise from the last callback.
void CFMODdesigner_SoundBank::LoadSampleBanks(bool streamed)
{
    const auto& sampleBanks = m_core.GetSampleBanks();
    m_sampleLoadFailed = false;
    for (const int32_t index : m_description.sampleBankIndices)
    {
        // ReleaseSampleBankUses skips entries by the same test, which keeps uses taken and uses
        // returned in step.
        if (index < 0 || size_t(index) >= sampleBanks.size() || !sampleBanks[size_t(index)])
            continue;
        CFMODdesigner_SampleBank& sampleBank = *sampleBanks[size_t(index)];
        if (sampleBank.GetState() != CFMODdesigner_SampleBank::E_IN_MEMORY)
        {
            if (!streamed)
                sampleBank.LoadSyncToRamStream();
            else
            {
                // Counted before the call, because the callback may already run inside
                // LoadStreamed. It then brings the count back to 0, finds the bank not yet in a
                // loading state and leaves the finish to the code after the loop.
                ++m_sampleBanksPending;
                sampleBank.LoadStreamed(&OnSampleBankLoaded, this);
            }
        }
        // Also taken for a bank that was in memory already, since another group may give up its
        // own use in the meantime.
        ++sampleBank.useCount;
    }
    m_holdsSampleBankUses = true;
    // Zero means that the banks were in memory, were loaded on the spot or have already called
    // back.
    if (m_sampleBanksPending == 0)
    {
        // Set by a callback that reported failure during the loop; it could not unload the bank
        // itself, as the state was not a loading one yet.
        if (m_sampleLoadFailed)
        {
            ReleaseSampleBankUses();
            Unload(E_LOAD_ALL);
            return;
        }
        FinishSamples();
    }
    else if (m_loadState != E_STATE_LOADING_ALL)
        SetState(E_STATE_LOADING_SAMPLES);
}

// Runs once for each sample bank loaded in the background; argument is the bank that asked for it.
// A failure is only noted until the last one reports, so with three pending banks the first two
// calls change the count and perhaps the flag, and the third decides.
void CFMODdesigner_SoundBank::OnSampleBankLoaded(void* argument, bool loaded)
{
    auto& bank = *static_cast<CFMODdesigner_SoundBank*>(argument);
    if (!loaded)
        bank.m_sampleLoadFailed = true;
    if (bank.m_sampleBanksPending > 0)
        --bank.m_sampleBanksPending;
    if (bank.m_sampleBanksPending > 0)
        return;
    // False if the bank was unloaded while its sample banks were loading, or if the callback came
    // from inside LoadSampleBanks. Then no samples are loaded, and just the uses are given back if
    // they are held.
    const bool waiting = IsAnyOf(bank.m_loadState, {E_STATE_LOADING_SAMPLES, E_STATE_LOADING_ALL});
    if (waiting && !bank.m_sampleLoadFailed)
    {
        bank.FinishSamples();
        return;
    }
    // A failed sample bank fails every group loading from it.
    bank.ReleaseSampleBankUses();
    if (waiting)
        bank.Unload(E_LOAD_ALL);
}

// Lets the group read its samples from the sample banks in memory and then gives those banks up. A
// missing group counts as a failed load and unloads the bank.
void CFMODdesigner_SoundBank::FinishSamples()
{
    bool loaded = false;
    {
        // The load is blocking and the uses are returned inside the same scope, so the RAM streams
        // stay available until the group has finished reading, whether it succeeds or not.
        CFMODdesigner_SoundSystem::CRamStreamAccessScope scope(m_core);
        loaded = m_group && m_core.CheckResult(m_group->LoadEventData(NPlatform::ESoundEventResource::Samples,
                                                                      NPlatform::ESoundLoadMode::Blocking));
        ReleaseSampleBankUses();
    }
    if (!loaded)
    {
        Unload(E_LOAD_ALL);
        return;
    }
    // LOADING_ALL is left over from an E_LOAD_ALL request and has to end in ALL_LOADED; from other
    // states the result is SAMPLES_LOADED.
    const bool all = IsAnyOf(m_loadState, {E_STATE_LOADING_ALL, E_STATE_ALL_LOADED});
    SetState(all ? E_STATE_ALL_LOADED : E_STATE_SAMPLES_LOADED);
}

void CFMODdesigner_SoundBank::ReleaseSampleBankUses()
{
    if (!m_holdsSampleBankUses)
        return;
    // Cleared first, so that the several paths that end a load can all call this method and only
    // one of them lowers the counts.
    m_holdsSampleBankUses = false;
    const auto& sampleBanks = m_core.GetSampleBanks();
    for (const int32_t index : m_description.sampleBankIndices)
    {
        if (index < 0 || size_t(index) >= sampleBanks.size() || !sampleBanks[size_t(index)])
            continue;
        CFMODdesigner_SampleBank& sampleBank = *sampleBanks[size_t(index)];
        // The last user frees the memory: with two groups on one sample bank the count goes from 2
        // to 1 and the stream stays, then from 1 to 0 and it is released.
        if (--sampleBank.useCount <= 0)
        {
            sampleBank.useCount = 0;
            sampleBank.ReleaseRamStream();
        }
    }
}

// Opens the same file twice, once for each slot, so that two cues can read at different places.
// The file is that of the first sample bank in the description; without a system or a valid index
// both slots stay as they are.
void CFMODdesigner_SoundBank::CreateLookupStreams()
{
    NPlatform::CSoundSystem* system = m_core.GetFMODSystem();
    const auto& sampleBanks = m_core.GetSampleBanks();
    if (!system || m_description.sampleBankIndices.empty())
        return;
    const int32_t index = m_description.sampleBankIndices.front();
    if (index < 0 || size_t(index) >= sampleBanks.size() || !sampleBanks[size_t(index)])
        return;
    const std::string path = m_core.GetMediaPath() + sampleBanks[size_t(index)]->GetName();
    for (NPlatform::CSoundStream*& stream : m_lookupStreams)
    {
        // An open stream is kept, so calling this again fills just the empty slots.
        if (stream)
            continue;
        if (!m_core.CheckResult(system->CreateStream(path.c_str(), kLookupStreamMode, &stream)))
        {
            // A null slot tells OnSoundDefinitionCreate that there is no stream, and the instance
            // asking for it stops.
            stream = nullptr;
            CSoundSystemCore::LogMessage(E_LOG_SOUNDBANK | E_LOG_ERROR,
                                         "Failed to create stream from path=%s", path.c_str());
        }
    }
}

void CFMODdesigner_SoundBank::ReleaseLookupStreams()
{
    for (NPlatform::CSoundStream*& stream : m_lookupStreams)
    {
        if (stream)
            stream->Release();
        // Emptied so that TakeLookupStream cannot return a released stream and the next load opens
        // a new one.
        stream = nullptr;
    }
}

NPlatform::CSoundStream* CFMODdesigner_SoundBank::TakeLookupStream()
{
    // The slot may be null. The turn passes on even so: the slots go 0, 1, 0 and so on.
    NPlatform::CSoundStream* stream = m_lookupStreams[m_nextLookupStream];
    m_nextLookupStream = 1 - m_nextLookupStream;
    return stream;
}

// The mode is only checked for its range: any valid one unloads the whole bank. An unloaded bank
// is left alone.
int32_t CFMODdesigner_SoundBank::Unload(int32_t mode)
{
    if (m_loadState != E_STATE_UNLOADED && mode >= E_LOAD_METADATA && mode <= E_LOAD_ALL)
    {
        // Sounds go first, as the instances they own may still be playing from the streams and
        // group data freed next.
        m_sounds.clear();
        ReleaseLookupStreams();
        // If the group refuses, the old state stays and the error is logged below, although sounds
        // and lookup streams are gone by then.
        if (!m_group || m_core.CheckResult(m_group->FreeEventData(-1, true)))
            SetState(E_STATE_UNLOADED);
    }
    if (m_loadState != E_STATE_UNLOADED)
        CSoundSystemCore::LogMessage(E_LOG_SOUNDBANK | E_LOG_ERROR, "Failed to unload %s", GetName().c_str());
    return m_loadState;
}

uint32_t CFMODdesigner_SoundBank::GetMemorySize() const
{
    uint32_t total = 0;
    for (const auto& [id, sound] : m_sounds)
        total += sound->GetMemoryFigure();
    return total;
}

// A missing group or a failed query counts as no events, which makes SoundOf reject every id of a
// bank that is not a lookup bank.
int32_t CFMODdesigner_SoundBank::GetNumEvents() const
{
    int32_t count = 0;
    if (!m_group || m_group->GetNumEvents(count) != NPlatform::kSoundOk)
        return 0;
    return count;
}

std::shared_ptr<CFMODdesigner_Sound> CFMODdesigner_SoundBank::FindOrCreate(int32_t soundId,
                                                                           const std::weak_ptr<IMixer>& mixer)
{
    // The index operator adds an empty slot for a new id; the reference lets the code below fill
    // that slot directly.
    std::shared_ptr<CFMODdesigner_Sound>& sound = m_sounds[soundId];
    if (sound)
    {
        // One sound is shared by everyone who asks for this id, so the mixer of the latest caller
        // replaces the earlier one.
        sound->SetMixer(mixer);
        return sound;
    }
    sound = std::make_shared<CFMODdesigner_Sound>(*this, soundId, mixer);
    sound->SetSelf(sound);
    return sound;
}

std::shared_ptr<CFMODdesigner_Sound> CFMODdesigner_SoundBank::SoundOf(int32_t soundId,
                                                                      const std::weak_ptr<IMixer>& mixer)
{
    if (!m_group)
        return nullptr;
    // In a lookup bank the id is a cue's sound id and not an event index, so the number of events
    // sets no limit for it.
    const bool valid = m_description.type == SSoundBankDescription::E_TYPE_LOOKUP ||
                       (soundId >= 0 && soundId < GetNumEvents());
    if (!valid)
    {
        CSoundSystemCore::LogMessage(E_LOG_SOUNDBANK | E_LOG_WARNING, "Event-id is out-of-bounds");
        return nullptr;
    }
    return FindOrCreate(soundId, mixer);
}

std::shared_ptr<CFMODdesigner_Sound> CFMODdesigner_SoundBank::SoundOfName(const std::string& name,
                                                                          const std::weak_ptr<IMixer>& mixer)
{
    if (m_description.type == SSoundBankDescription::E_TYPE_LOOKUP)
    {
        const auto cue = m_description.cueMap.find(name);
        if (cue == m_description.cueMap.end())
        {
            CSoundSystemCore::LogMessage(E_LOG_SOUNDBANK | E_LOG_WARNING, "%s not found", name.c_str());
            return nullptr;
        }
        // The map is keyed by sound id, so cues with the same id share one sound, and SetLookup
        // leaves it with the mode of the cue asked for last.
        std::shared_ptr<CFMODdesigner_Sound> sound = SoundOf(cue->second.soundId, mixer);
        if (sound)
            sound->SetLookup(cue->second.soundId, cue->second.mode);
        return sound;
    }
    if (!m_group)
        return nullptr;
    int32_t index = -1;
    const int32_t result = m_group->FindEvent(name.c_str(), index);
    // An unknown name is an ordinary miss and gets a warning; other failures go through
    // CheckResult.
    if (result == NPlatform::kSoundEventNotFound)
    {
        CSoundSystemCore::LogMessage(E_LOG_SOUNDBANK | E_LOG_WARNING, "%s not found", name.c_str());
        return nullptr;
    }
    return m_core.CheckResult(result) ? SoundOf(index, mixer) : nullptr;
}

std::weak_ptr<ISound> CFMODdesigner_SoundBank::GetSound(int32_t soundId, const std::weak_ptr<IMixer>& mixer)
{
    return SoundOf(soundId, mixer);
}

// The map keeps the sound alive, so the raw pointer is good until ClearSounds, Unload or the end
// of the bank.
ISound* CFMODdesigner_SoundBank::GetSoundPointer(int32_t soundId, const std::weak_ptr<IMixer>& mixer)
{
    return SoundOf(soundId, mixer).get();
}

std::weak_ptr<ISound> CFMODdesigner_SoundBank::GetSoundByName(const std::string& name,
                                                              const std::weak_ptr<IMixer>& mixer)
{
    return SoundOfName(name, mixer);
}

ISound* CFMODdesigner_SoundBank::GetSoundPointerByName(const std::string& name,
                                                       const std::weak_ptr<IMixer>& mixer)
{
    return SoundOfName(name, mixer).get();
}

// The load state and the group data stay, so sounds can be asked for again right away.
void CFMODdesigner_SoundBank::ClearSounds() { m_sounds.clear(); }

// Updates the sounds first, so events they release now are already in the list below. Of three
// events A, B and C, C stays as the newest; if A can be freed and B is not ready, the list becomes
// B, C and B is tried again next time.
void CFMODdesigner_SoundBank::Update(float dt)
{
    for (const auto& [id, sound] : m_sounds)
        sound->Update(dt);
    if (m_eventsToFree.size() <= 1 || !m_group)
        return;
    // The newest stays: its data may still be starting up.
    const size_t last = m_eventsToFree.size() - 1;
    std::vector<NPlatform::CSoundEvent*> kept;
    for (size_t i = 0; i < last; ++i)
    {
        NPlatform::CSoundEvent* event = m_eventsToFree[i];
        int32_t index = -1;
        // An event that the group cannot find has no data to free, so its result skips
        // FreeEventData and the event is released below.
        const int32_t found = event ? m_group->FindEvent(event->GetDesc().name.c_str(), index) : -1;
        const int32_t result = found == NPlatform::kSoundOk ? m_group->FreeEventData(index, false) : found;
        if (result != NPlatform::kSoundNotReady)
        {
            if (event)
                event->Release();
            continue;
        }
        m_core.CheckResult(result);
        kept.push_back(event);
        // Data still in use means that the layer needs the disc a little longer, so the handler is
        // moved to the requested state unless it is there already.
        CFMODdesigner_StreamHandler* handler = m_core.GetStreamHandler();
        if (handler && handler->IsEnabled() &&
            handler->GetState() != CFMODdesigner_StreamHandler::E_FMOD_REQUESTED)
            handler->EnterState(CFMODdesigner_StreamHandler::E_FMOD_REQUESTED);
    }
    kept.push_back(m_eventsToFree[last]);
    m_eventsToFree.swap(kept);
}

void CFMODdesigner_SoundBank::GetDebugInfo(std::string& out) const
{
    out = GetName() + "\nMemSize: " + std::to_string(GetMemorySize()) + "\n";
}
} // namespace NSoundLibrary
