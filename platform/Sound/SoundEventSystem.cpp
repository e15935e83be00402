/*
 * Turns project files into projects of event groups, and gives each group the decoded buffers and
 * bank streams that its events play from. The event system owns the low-level system and the
 * projects, a project owns its groups, and each level holds a plain reference back to its owner.
 * Init must succeed before projects can be loaded; group data is then loaded, and GetEventByIndex
 * hands the playback side callbacks that look that data up when they are called. Teardown runs the
 * other way: playing copies go before the streams and buffers they use, and projects go before the
 * output closes. Sample and project bytes are charged to one shared memory account and given back
 * when they are freed.
 */
#include "platform/Sound/SoundEventSystem.h"

#include "platform/Sound/SoundResult.h"
#include "platform/Sound/SoundSystemImpl.h"

#include <AL/al.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace NPlatform
{
namespace
{
class CSoundEventSystemImpl;
class CSoundProjectImpl;

// Decoded samples of one subsound, held by OpenAL.
struct SLoadedSample
{
    // An OpenAL name, so copying this struct copies the handle and not the sound. The entry in the
    // group's m_samples is the one FreeSamples deletes.
    ALuint buffer = 0;
    // The exact amount charged for the sample, kept so that the same amount can be uncharged
    // later.
    uint32_t bytes = 0;
    double seconds = 0.0;
};

// Serves one entry of the project's group list and owns the data loaded for it. Two groups that
// name the same subsound each decode and hold their own buffer. The callbacks given to playback
// capture this object, so it has to outlive the copies made from it; the destructor releases those
// first.
class CSoundEventGroupImpl final : public CSoundEventGroup
{
public:
    CSoundEventGroupImpl(CSoundProjectImpl& project, int32_t index) : m_project(project), m_index(index) {}
    ~CSoundEventGroupImpl() override;

    const std::string& GetName() const override;
    int32_t GetNumEvents(int32_t& count) const override;
    const SSoundEventDesc* GetEventInfo(int32_t index) const override;
    int32_t FindEvent(const char* name, int32_t& index) const override;
    int32_t LoadEventData(ESoundEventResource resource, ESoundLoadMode mode) override;
    int32_t FreeEventData(int32_t index, bool wait) override;
    bool IsLoaded(ESoundEventResource resource) const override;
    CSoundProject& GetProject() override;
    int32_t GetEventByIndex(int32_t index, uint32_t mode, CSoundEvent** event) override;

    uint32_t GetSampleMemory(uint32_t bank) const;

private:
    const SSoundGroupDesc& Desc() const;
    // A negative wanted index selects all events. With wanted = -1 events 0, 1 and 2 all match;
    // with wanted = 1 only event 1 does.
    static bool EventWanted(int32_t index, int32_t wanted) { return wanted < 0 || index == wanted; }
    int32_t LoadSamples();
    int32_t LoadStreams();
    int32_t FreeSamples(int32_t index);
    int32_t FreeStreams(int32_t index, bool wait);
    void FreeAll();

    // Not owned. The project owns this group, so the reference stays good for the group's whole
    // life.
    CSoundProjectImpl& m_project;
    const int32_t m_index;
    // Keyed by pair so that events sharing a subsound share one buffer: two events naming bank 0,
    // subsound 5 give a single entry.
    std::map<std::pair<uint32_t, uint32_t>, SLoadedSample> m_samples; // (bank, subsound)
    // One stream for a bank, however many streamed events read from it. These are owned here and
    // given back through Release, not delete.
    std::map<uint32_t, CSoundStream*> m_streams;                      // by bank
    // Descriptions already handed out, by event index, so that repeated info-only requests get the
    // same object.
    std::map<int32_t, CSoundEvent*> m_infoEvents;
    // Kept apart from the map being non-empty: a group whose events are all streamed loads to an
    // empty map and still counts as loaded.
    bool m_samplesLoaded = false;
    bool m_streamsLoaded = false;
};

// Owns the parsed description and one group object for each group in it. Groups refer back into
// m_desc by index, so the list of groups there must not be reordered or resized after
// construction.
class CSoundProjectImpl final : public CSoundProject
{
public:
    CSoundProjectImpl(CSoundEventSystemImpl& system, SSoundProjectDesc desc, uint32_t fileBytes);
    ~CSoundProjectImpl() override;

    const SSoundProjectDesc& GetDesc() const override { return m_desc; }
    int32_t GetNumGroups(int32_t& count) const override
    {
        count = int32_t(m_groups.size());
        return kSoundOk;
    }
    CSoundEventGroup* GetGroup(int32_t index) override
    {
        return index >= 0 && size_t(index) < m_groups.size() ? m_groups[size_t(index)].get() : nullptr;
    }
    CSoundEventGroup* GetGroup(const char* name) override;
    // Counts the size of the project file alone; decoded samples are reported per bank through
    // GetSampleMemory.
    uint32_t GetMemoryUsed() const override { return m_fileBytes; }
    int32_t Release() override;

    CSoundEventSystemImpl& System() { return m_system; }
    uint32_t GetSampleMemory(uint32_t bank) const;

private:
    CSoundEventSystemImpl& m_system;
    SSoundProjectDesc m_desc;
    uint32_t m_fileBytes;
    // Position i here matches m_desc.groups[i]. The groups are held by pointer, so their addresses
    // stay fixed while the vector grows.
    std::vector<std::unique_ptr<CSoundEventGroupImpl>> m_groups;
};

// The root object: it holds the low-level system, the loaded projects and the banks registered
// from memory. Calls that need an open output check m_initialized first and answer with an error
// code when it is not set.
class CSoundEventSystemImpl final : public CSoundEventSystem
{
public:
    explicit CSoundEventSystemImpl(const SSoundSystemSetup& setup) : m_setup(setup), m_system(setup) {}
    ~CSoundEventSystemImpl() override { Release(); }

    CSoundSystem& GetSystemObject() override { return m_system; }
    int32_t Init(int32_t maxChannels, uint32_t flags, void* extraDriverData) override;
    bool IsInitialized() const override { return m_initialized; }
    uint32_t GetInitFlags() const override { return m_flags; }
    int32_t GetMaxChannels() const override { return m_maxChannels; }
    int32_t GetVersion(uint32_t& version) const override
    {
        version = m_setup.eventSystemVersion;
        return kSoundOk;
    }
    int32_t SetMediaPath(const char* path) override;
    const std::string& GetMediaPath() const override { return m_mediaPath; }
    int32_t Load(const char* name, CSoundProject** project) override;
    int32_t GetNumProjects(int32_t& count) const override
    {
        count = int32_t(m_projects.size());
        return kSoundOk;
    }
    CSoundProject* GetProject(int32_t index) override
    {
        return index >= 0 && size_t(index) < m_projects.size() ? m_projects[size_t(index)].get() : nullptr;
    }
    int32_t Unload() override;
    int32_t RegisterMemoryFSB(const char* name, const void* data, uint32_t size) override;
    int32_t UnregisterMemoryFSB(const char* name) override;
    int32_t GetReverbPreset(const char* name, SSoundReverbProperties& properties, int32_t* index) override;
    int32_t GetReverbPresetByIndex(int32_t index, SSoundReverbProperties& properties,
                                   std::string* name) override;
    int32_t GetInfo(SSoundEventSystemInfo& info) const override;
    int32_t Set3DListenerAttributes(const float* position, const float* velocity, const float* forward,
                                    const float* up) override;
    int32_t SetReverbProperties(const SSoundReverbProperties& properties) override
    {
        // Slot 0 carries the global reverb and slot 1 the ambient one, so setting either leaves
        // the other alone.
        return m_initialized ? m_system.Playback().SetSlotReverb(0, properties) : kSoundNotReady;
    }
    int32_t SetReverbAmbientProperties(const SSoundReverbProperties& properties) override
    {
        return m_initialized ? m_system.Playback().SetSlotReverb(1, properties) : kSoundNotReady;
    }
    int32_t CreateReverb(CSoundReverb** reverb) override
    {
        return m_initialized ? m_system.Playback().CreateReverb(reverb) : kSoundNotReady;
    }
    int32_t Update() override;
    int32_t Render(int16_t* out, uint32_t frames) override;
    int32_t GetOutputFormat(int32_t& channels, int32_t& rate) const override;
    int32_t Release() override;

    CSoundSystemImpl& LowLevel() { return m_system; }
    // Plain joining with no separator added, which is why SetMediaPath makes sure a non-empty path
    // ends in one.
    std::string MediaFile(const std::string& name) const { return m_mediaPath + name; }
    // A sample bank: the registered copy, else read through the files.
    int32_t GetBankBytes(const std::string& name, std::vector<uint8_t>& storage, const uint8_t*& data,
                         size_t& size);
    void Forget(CSoundProjectImpl* project);

private:
    SSoundSystemSetup m_setup;
    // Declared ahead of m_projects and so destroyed after them; project and group destructors
    // still call into it.
    CSoundSystemImpl m_system;
    bool m_initialized = false;
    uint32_t m_flags = 0;
    // Worked out by Init and passed to each Step: true when no streaming thread runs and Update
    // has to service the streams itself.
    bool m_streamFromUpdate = false;
    int32_t m_maxChannels = 0;
    std::string m_mediaPath;
    std::vector<std::unique_ptr<CSoundProjectImpl>> m_projects;
    // Keyed by SoundFileKey of the name. The pointers belong to the caller, who must keep the
    // bytes in place until the bank is unregistered or Release drops the table.
    std::map<std::string, std::pair<const uint8_t*, uint32_t>> m_memoryBanks;
};

// --- event groups ---

const SSoundGroupDesc& CSoundEventGroupImpl::Desc() const
{
    return m_project.GetDesc().groups[size_t(m_index)];
}

const std::string& CSoundEventGroupImpl::GetName() const { return Desc().name; }

int32_t CSoundEventGroupImpl::GetNumEvents(int32_t& count) const
{
    count = int32_t(Desc().events.size());
    return kSoundOk;
}

const SSoundEventDesc* CSoundEventGroupImpl::GetEventInfo(int32_t index) const
{
    const auto& events = Desc().events;
    // The index is tested for being negative before the cast; otherwise -1 would turn into a huge
    // size_t. The returned pointer aims into the project's description and lasts as long as the
    // project.
    return index >= 0 && size_t(index) < events.size() ? &events[size_t(index)] : nullptr;
}

int32_t CSoundEventGroupImpl::FindEvent(const char* name, int32_t& index) const
{
    index = -1;
    const auto& events = Desc().events;
    // A null name ends the loop before its first comparison and falls through to not found. The
    // match is exact, including case, and the first event with the name wins.
    for (size_t i = 0; name && i < events.size(); ++i)
    {
        if (events[i].name == name)
        {
            index = int32_t(i);
            return kSoundOk;
        }
    }
    return kSoundEventNotFound;
}

CSoundProject& CSoundEventGroupImpl::GetProject() { return m_project; }

bool CSoundEventGroupImpl::IsLoaded(ESoundEventResource resource) const
{
    // m_streamsLoaded says only that the streams were created; they open in the background, so
    // each must also report Ready. With one stream Ready and one Opening the answer is false. A
    // loaded group with no streams counts as ready, since all_of is true for an empty range.
    const bool streamsReady =
        m_streamsLoaded && std::all_of(m_streams.begin(), m_streams.end(), [](const auto& s) {
            return s.second->GetOpenState() == ESoundOpenState::Ready;
        });
    switch (resource)
    {
    case ESoundEventResource::Samples:
        return m_samplesLoaded;
    case ESoundEventResource::Streams:
        return streamsReady;
    default:
        return m_samplesLoaded && streamsReady;
    }
}

// Samples go first and streams second. A non-blocking request that includes samples is refused
// before anything is loaded, so a caller wanting background loading must ask for Streams alone. If
// the streams fail after the samples succeeded, the samples stay loaded.
int32_t CSoundEventGroupImpl::LoadEventData(ESoundEventResource resource, ESoundLoadMode mode)
{
    if (!m_project.System().IsInitialized())
        return kSoundNotReady;
    if (resource != ESoundEventResource::Streams)
    {
        if (mode != ESoundLoadMode::Blocking)
            return kSoundInvalidHandle; // samples are only loaded blocking here
        const int32_t result = LoadSamples();
        if (result != kSoundOk)
            return result;
    }
    if (resource != ESoundEventResource::Samples)
        return LoadStreams();
    return kSoundOk;
}

// Decodes each subsound that the group's non-streamed events name, once per (bank, subsound), into
// an OpenAL buffer. It is all or nothing: the first failure frees what was loaded so far and
// returns that error.
int32_t CSoundEventGroupImpl::LoadSamples()
{
    if (m_samplesLoaded)
        return kSoundOk;
    CSoundEventSystemImpl& system = m_project.System();
    CSoundSystemImpl& lowLevel = system.LowLevel();
    // The buffer calls below act on the current OpenAL context, so the output's own must be
    // selected first.
    lowLevel.Output().MakeCurrent();
    const auto& banks = m_project.GetDesc().sampleBanks;
    // Bank bytes read from files stay here until the function returns, so ten subsounds of one
    // bank cost one read. Map entries do not move when others are added, which keeps references
    // and data pointers into them good.
    std::map<uint32_t, std::pair<std::vector<uint8_t>, SSampleBankDesc>> bankCache;
    for (const SSoundEventDesc& event : Desc().events)
    {
        if (event.streamed || event.lookupTemplate)
            continue;
        for (const SSoundSampleRef& ref : event.samples)
        {
            const auto key = std::make_pair(ref.bank, ref.subsound);
            if (m_samples.count(key))
                continue;
            const std::string& bankName = banks[ref.bank];
            std::string error;
            const uint8_t* data = nullptr;
            size_t size = 0;
            auto& cached = bankCache[ref.bank];
            int32_t result = system.GetBankBytes(bankName, cached.first, data, size);
            if (result == kSoundOk)
                result = ParseSampleBank(data, size, cached.second, error);
            // Entries count from 0: a bank of 4 accepts subsounds 0 to 3 and rejects 4. The check
            // must come before the entry is indexed below.
            if (result == kSoundOk && ref.subsound >= cached.second.entries.size())
            {
                error = "event \"" + event.name + "\" names subsound " + std::to_string(ref.subsound) +
                        " of " + std::to_string(cached.second.entries.size());
                result = kSoundFormat;
            }
            SDecodedSound sound;
            if (result == kSoundOk)
            {
                const SSampleBankEntry& entry = cached.second.entries[ref.subsound];
                result = DecodeSound(data + entry.offset, entry.size, sound, error);
                // The upload below picks between a mono and a stereo format, so sound with more
                // channels has no format to go in.
                if (result == kSoundOk && sound.channels > 2)
                {
                    error = "subsound \"" + entry.name + "\" has more than two channels";
                    result = kSoundFormat;
                }
            }
            // Counts 16-bit values over all channels: 1000 stereo frames are 2000 values, or 4000
            // bytes.
            const auto bytes = uint32_t(sound.samples.size() * sizeof(int16_t));
            // The charge is tried only once decoding has worked and before the buffer exists. A
            // refusal therefore leaves no buffer of this sample to clean up.
            if (result == kSoundOk && !lowLevel.Memory().Charge(bytes, ESoundMemory::SampleData))
                result = kSoundMemory;
            if (result != kSoundOk)
            {
                lowLevel.Diagnostic("Sound: cannot load the samples of group \"%s\" from \"%s\": %s\n",
                                    GetName().c_str(), bankName.c_str(),
                                    error.empty() ? SoundResultText(result) : error.c_str());
                // The failing sample is not in the map yet, so this gives back just the earlier
                // ones, with their charges.
                FreeSamples(-1);
                return result;
            }
            SLoadedSample sample;
            sample.bytes = bytes;
            // Frames over rate, computed in double: 22050 frames at 44100 Hz give 0.5 seconds.
            sample.seconds = double(sound.GetFrames()) / sound.rate;
            alGenBuffers(1, &sample.buffer);
            // OpenAL copies the data during this call, so the decoded vector and the bank bytes
            // may go away afterwards.
            alBufferData(sample.buffer, sound.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16,
                         sound.samples.data(), ALsizei(bytes), sound.rate);
            m_samples[key] = sample;
        }
    }
    m_samplesLoaded = true;
    return kSoundOk;
}

// Creates one non-blocking stream for each bank the streamed events use. Returning kSoundOk means
// the streams were created, not that they are open; IsLoaded tells when they are ready. If one
// cannot be created, those made before it are released.
int32_t CSoundEventGroupImpl::LoadStreams()
{
    if (m_streamsLoaded)
        return kSoundOk;
    CSoundEventSystemImpl& system = m_project.System();
    const auto& banks = m_project.GetDesc().sampleBanks;
    for (const SSoundEventDesc& event : Desc().events)
    {
        if (!event.streamed)
            continue;
        for (const SSoundSampleRef& ref : event.samples)
        {
            if (m_streams.count(ref.bank))
                continue;
            CSoundStream* stream = nullptr;
            const int32_t result = system.LowLevel().CreateStream(
                system.MediaFile(banks[ref.bank]).c_str(),
                kSoundModeNonBlocking | kSoundModeSoftware | kSoundModeLowMemory, &stream);
            if (result != kSoundOk)
            {
                FreeStreams(-1, true);
                return result;
            }
            m_streams[ref.bank] = stream;
        }
    }
    m_streamsLoaded = true;
    return kSoundOk;
}

int32_t CSoundEventGroupImpl::FreeSamples(int32_t index)
{
    CSoundSystemImpl& lowLevel = m_project.System().LowLevel();
    lowLevel.Output().MakeCurrent();
    const auto& events = Desc().events;
    for (size_t i = 0; i < events.size(); ++i)
    {
        if (!EventWanted(int32_t(i), index))
            continue;
        for (const SSoundSampleRef& ref : events[i].samples)
        {
            auto it = m_samples.find({ref.bank, ref.subsound});
            if (it == m_samples.end())
                continue;
            // Buffers are deleted only while the output is open, but the charge is given back
            // either way so the account stays balanced.
            if (lowLevel.IsOutputOpen())
                alDeleteBuffers(1, &it->second.buffer);
            lowLevel.Memory().Uncharge(it->second.bytes, ESoundMemory::SampleData);
            m_samples.erase(it);
        }
    }
    m_samplesLoaded = !m_samples.empty() && index >= 0;
    return kSoundOk;
}

// Works in three passes: collect the banks, check them, release them. Checking all before
// releasing any means a kSoundNotReady answer leaves every stream in place.
int32_t CSoundEventGroupImpl::FreeStreams(int32_t index, bool wait)
{
    const auto& events = Desc().events;
    std::vector<uint32_t> banks;
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].streamed && EventWanted(int32_t(i), index))
            for (const SSoundSampleRef& ref : events[i].samples)
                if (m_streams.count(ref.bank))
                    banks.push_back(ref.bank);
    if (!wait)
        for (uint32_t bank : banks)
            if (m_streams[bank]->GetOpenState() == ESoundOpenState::Opening)
                return kSoundNotReady;
    for (uint32_t bank : banks)
    {
        // The list can name a bank twice: two events streaming from bank 3 give {3, 3}. The second
        // lookup finds nothing and is skipped, so the stream is released once.
        auto it = m_streams.find(bank);
        if (it == m_streams.end())
            continue;
        it->second->Release();
        m_streams.erase(it);
    }
    m_streamsLoaded = !m_streams.empty() && index >= 0;
    return kSoundOk;
}

// Playing copies are dealt with first, then streams, then samples, since copies may be using both.
// The in-use test and the stop cover the whole group even when one event's index is given. Without
// wait, a stream still opening returns before any sample is freed.
int32_t CSoundEventGroupImpl::FreeEventData(int32_t index, bool wait)
{
    if (index >= 0 && !GetEventInfo(index))
        return kSoundInvalidHandle;
    CSoundPlayback& playback = m_project.System().LowLevel().Playback();
    if (playback.IsGroupInUse(this))
    {
        if (!wait)
            return kSoundNotReady;
        playback.StopGroup(this);
    }
    const int32_t result = FreeStreams(index, wait);
    if (result != kSoundOk)
        return result;
    return FreeSamples(index);
}

CSoundEventGroupImpl::~CSoundEventGroupImpl()
{
    // Must come before FreeAll: OpenAL will not delete a buffer that a source still has attached,
    // and the callbacks held by copies point at this group.
    m_project.System().LowLevel().Playback().ReleaseGroup(this);
    FreeAll();
}

// Builds a source whose callbacks find the data later, then lets playback create the event from
// it. A streamed event gets openStream, a sample event gets resolve, and one with lookupTemplate
// set or without samples gets neither. The output pointer is nulled first, so early failures leave
// null there.
int32_t CSoundEventGroupImpl::GetEventByIndex(int32_t index, uint32_t mode, CSoundEvent** event)
{
    if (!event)
        return kSoundInvalidHandle;
    *event = nullptr;
    const SSoundEventDesc* desc = GetEventInfo(index);
    if (!desc)
    {
        m_project.System().LowLevel().Diagnostic("Sound: group \"%s\" has no event %d\n", GetName().c_str(),
                                                 index);
        return kSoundInvalidHandle;
    }
    if ((mode & kSoundEventModeInfoOnly) && m_infoEvents.count(index))
    {
        *event = m_infoEvents[index];
        return kSoundOk;
    }
    SSoundEventSource source;
    source.group = this;
    if (desc->streamed && !desc->lookupTemplate && !desc->samples.empty())
    {
        // Every copy reads the bank through a stream of its own.
        const SSoundSampleRef ref = desc->samples.front();
        source.subsound = int32_t(ref.subsound);
        // The reference is captured by value and the bank's stream is looked up at call time. If
        // the group's stream has been freed by then, a plain new stream is opened; if creation
        // fails, the caller gets null.
        source.openStream = [this, ref]() -> CSoundStream* {
            CSoundEventSystemImpl& system = m_project.System();
            CSoundStream* stream = nullptr;
            const std::string path = system.MediaFile(m_project.GetDesc().sampleBanks[ref.bank]);
            const uint32_t streamMode = kSoundModeNonBlocking | kSoundModeSoftware | kSoundModeLowMemory;
            // The group's own stream read the bank's table when the group
            // loaded: a copy starts from it instead of waiting to read it again.
            const auto loaded = m_streams.find(ref.bank);
            const int32_t result =
                loaded != m_streams.end()
                    ? system.LowLevel().CreateStreamLike(*loaded->second, path.c_str(), streamMode, &stream)
                    : system.LowLevel().CreateStream(path.c_str(), streamMode, &stream);
            return result == kSoundOk ? stream : nullptr;
        };
    }
    if (!desc->samples.empty() && !desc->streamed && !desc->lookupTemplate)
    {
        const auto key = std::make_pair(desc->samples.front().bank, desc->samples.front().subsound);
        // Looks the sample up on each call instead of storing the buffer name now, so samples may
        // be loaded after the event is created. It returns false, leaving both outputs untouched,
        // while they are not loaded.
        source.resolve = [this, key](uint32_t& buffer, double& seconds) {
            auto it = m_samples.find(key);
            if (it == m_samples.end())
                return false;
            buffer = it->second.buffer;
            seconds = it->second.seconds;
            return true;
        };
    }
    const int32_t result =
        m_project.System().LowLevel().Playback().CreateEvent(*desc, std::move(source), mode, event);
    // Only descriptions that were really created are remembered, so a failed request can be tried
    // again.
    if (result == kSoundOk && (mode & kSoundEventModeInfoOnly))
        m_infoEvents[index] = *event;
    return result;
}

void CSoundEventGroupImpl::FreeAll()
{
    FreeStreams(-1, true);
    FreeSamples(-1);
}

// Adds up one bank's entries: 4000 bytes for (2, 0), 6000 for (2, 1) and 500 for (3, 0) give 10000
// for bank 2.
uint32_t CSoundEventGroupImpl::GetSampleMemory(uint32_t bank) const
{
    uint32_t bytes = 0;
    for (const auto& [key, sample] : m_samples)
        if (key.first == bank)
            bytes += sample.bytes;
    return bytes;
}

// --- projects ---

CSoundProjectImpl::CSoundProjectImpl(CSoundEventSystemImpl& system, SSoundProjectDesc desc,
                                     uint32_t fileBytes)
    : m_system(system), m_desc(std::move(desc)), m_fileBytes(fileBytes)
{
    for (size_t i = 0; i < m_desc.groups.size(); ++i)
        m_groups.push_back(std::make_unique<CSoundEventGroupImpl>(*this, int32_t(i)));
}

CSoundProjectImpl::~CSoundProjectImpl()
{
    // Groups are destroyed while m_desc and m_system are still usable, because their destructors
    // read the event lists and reach playback through the project.
    m_groups.clear();
    m_system.LowLevel().Memory().Uncharge(m_fileBytes, ESoundMemory::Project);
}

CSoundEventGroup* CSoundProjectImpl::GetGroup(const char* name)
{
    for (auto& group : m_groups)
        if (name && group->GetName() == name)
            return group.get();
    return nullptr;
}

int32_t CSoundProjectImpl::Release()
{
    // Nothing after this call may touch a member; returning a constant is fine.
    m_system.Forget(this); // destroys this
    return kSoundOk;
}

// A subsound loaded by two groups is counted twice, which is right since each group holds its own
// buffer.
uint32_t CSoundProjectImpl::GetSampleMemory(uint32_t bank) const
{
    uint32_t bytes = 0;
    for (const auto& group : m_groups)
        bytes += group->GetSampleMemory(bank);
    return bytes;
}

// --- the event system ---

int32_t CSoundEventSystemImpl::Init(int32_t maxChannels, uint32_t flags, void* /*extraDriverData*/)
{
    if (maxChannels <= 0)
        return kSoundInvalidHandle;
    // Initializing again starts afresh: loaded projects and registered memory banks are dropped,
    // so pointers to them end here. The media path is kept.
    if (m_initialized)
        Release();
    const int32_t result = m_system.OpenOutput();
    if (result != kSoundOk)
        return result;
    m_maxChannels = maxChannels;
    m_flags = flags;
    // The playback side is configured with the low-level system's software channel count;
    // maxChannels is stored for GetMaxChannels.
    int32_t audible = 0;
    m_system.GetSoftwareChannels(audible);
    m_system.Playback().Configure(audible, flags);
    // The memory output's clock is the rendered sound, which its caller runs
    // faster or slower than the wall clock: a streaming thread would fall
    // behind it (the stream starves or opens late), so the update services
    // streams there.
    m_streamFromUpdate = (flags & kSoundInitStreamFromUpdate) != 0 || m_setup.output == ESoundOutput::Memory;
    if (!m_streamFromUpdate && !m_system.Streamer().StartThread())
    {
        m_system.Diagnostic("Sound: the streaming thread could not be started\n");
        // Undoes OpenOutput so that a failed Init does not leave an open output behind;
        // m_initialized is still false at this point.
        m_system.CloseOutput();
        return kSoundMemory;
    }
    m_initialized = true;
    return kSoundOk;
}

int32_t CSoundEventSystemImpl::SetMediaPath(const char* path)
{
    m_mediaPath = path ? path : "";
    // Either slash counts as an ending: "data" becomes "data/", while "data/" and "data\" stay as
    // they are. An empty or null path stays empty, so names are then used unprefixed.
    if (!m_mediaPath.empty() && m_mediaPath.back() != '/' && m_mediaPath.back() != '\\')
        m_mediaPath += '/';
    return kSoundOk;
}

// Reads, parses, corrects and charges, in that order, and adds the project only when all of that
// worked. *project is null after any failure. Loading the same name twice gives two separate
// projects, as no search for an earlier one is made.
int32_t CSoundEventSystemImpl::Load(const char* name, CSoundProject** project)
{
    if (project)
        *project = nullptr;
    if (!name || !*name)
        return kSoundInvalidHandle;
    if (!m_initialized)
        return kSoundNotReady;
    std::vector<uint8_t> bytes;
    int32_t result = m_system.Files().ReadAll(MediaFile(name), bytes);
    if (result != kSoundOk)
    {
        m_system.Diagnostic("Sound: cannot read project \"%s\": %s\n", name, SoundResultText(result));
        return result;
    }
    SSoundProjectDesc desc;
    std::string error;
    result = ParseSoundProject(bytes.data(), bytes.size(), desc, error);
    if (result != kSoundOk)
    {
        m_system.Diagnostic("Sound: damaged project \"%s\": %s\n", name, error.c_str());
        return result;
    }
    for (SSoundGroupDesc& group : desc.groups)
        for (SSoundEventDesc& event : group.events)
            if (event.fadeOutMs < 0)
            {
                // A negative fade time such as -200 is reported and set to 0 here, before the
                // description is moved into the project, so playback does not see negative values.
                m_system.Diagnostic("Sound: event \"%s\" fades out over %d ms; it stops at once\n",
                                    event.name.c_str(), int(event.fadeOutMs));
                event.fadeOutMs = 0;
            }
    const auto fileBytes = uint32_t(bytes.size());
    // Charged here and uncharged by the project's destructor. The amount is handed to the project
    // so that both sides use the same figure.
    if (!m_system.Memory().Charge(fileBytes, ESoundMemory::Project))
        return kSoundMemory;
    m_projects.push_back(std::make_unique<CSoundProjectImpl>(*this, std::move(desc), fileBytes));
    if (project)
        *project = m_projects.back().get();
    return kSoundOk;
}

void CSoundEventSystemImpl::Forget(CSoundProjectImpl* project)
{
    auto it =
        std::find_if(m_projects.begin(), m_projects.end(), [&](const auto& p) { return p.get() == project; });
    if (it != m_projects.end())
        m_projects.erase(it);
}

int32_t CSoundEventSystemImpl::Unload()
{
    m_projects.clear();
    return kSoundOk;
}

int32_t CSoundEventSystemImpl::RegisterMemoryFSB(const char* name, const void* data, uint32_t size)
{
    // Null data is accepted only together with size 0. Registering a name again replaces the
    // earlier pointer and size.
    if (!name || !*name || (!data && size))
        return kSoundInvalidHandle;
    m_memoryBanks[SoundFileKey(name)] = {static_cast<const uint8_t*>(data), size};
    return kSoundOk;
}

int32_t CSoundEventSystemImpl::UnregisterMemoryFSB(const char* name)
{
    if (!name)
        return kSoundInvalidHandle;
    // Samples already loaded from the bank keep playing, because their decoded data was copied
    // into OpenAL buffers.
    return m_memoryBanks.erase(SoundFileKey(name)) ? kSoundOk : kSoundFileNotFound;
}

// Looks in three places: storage filled by an earlier call, then the registered banks, then the
// file. A registered bank leaves storage empty and returns the caller's own pointer. For a file,
// data points into storage, which must stay unchanged while data is in use.
int32_t CSoundEventSystemImpl::GetBankBytes(const std::string& name, std::vector<uint8_t>& storage,
                                            const uint8_t*& data, size_t& size)
{
    if (!storage.empty())
    {
        data = storage.data();
        size = storage.size();
        return kSoundOk;
    }
    auto it = m_memoryBanks.find(SoundFileKey(name));
    if (it != m_memoryBanks.end())
    {
        data = it->second.first;
        size = it->second.second;
        return kSoundOk;
    }
    const int32_t result = m_system.Files().ReadAll(MediaFile(name), storage);
    data = storage.data();
    size = storage.size();
    return result;
}

// Searches projects in load order and takes the first match, so a preset in an earlier project
// hides one of the same name in a later one. When nothing matches, the outputs are not written.
int32_t CSoundEventSystemImpl::GetReverbPreset(const char* name, SSoundReverbProperties& properties,
                                               int32_t* index)
{
    for (const auto& project : m_projects)
        for (const auto& reverb : project->GetDesc().reverbs)
            if (name && reverb.name == name)
            {
                properties = reverb.properties;
                if (index)
                    *index = int32_t(reverb.index);
                return kSoundOk;
            }
    return kSoundEventNotFound;
}

int32_t CSoundEventSystemImpl::GetReverbPresetByIndex(int32_t index, SSoundReverbProperties& properties,
                                                      std::string* name)
{
    for (const auto& project : m_projects)
        for (const auto& reverb : project->GetDesc().reverbs)
            if (index >= 0 && reverb.index == uint32_t(index))
            {
                properties = reverb.properties;
                if (name)
                    *name = reverb.name;
                return kSoundOk;
            }
    return kSoundEventNotFound;
}

// Lists banks project by project, so a bank used by two projects appears twice. Sample memory is
// that project's own, while stream memory is asked of the streamer by bank name.
int32_t CSoundEventSystemImpl::GetInfo(SSoundEventSystemInfo& info) const
{
    info = {};
    info.numPlayingEvents = m_system.Playback().GetPlayingCount();
    for (const auto& project : m_projects)
    {
        const auto& banks = project->GetDesc().sampleBanks;
        for (size_t i = 0; i < banks.size(); ++i)
        {
            SSoundWaveBankInfo bank;
            bank.name = banks[i];
            bank.sampleMemory = project->GetSampleMemory(uint32_t(i));
            bank.streamMemory = m_system.Streamer().GetStreamMemory(banks[i]);
            info.waveBanks.push_back(std::move(bank));
        }
    }
    return kSoundOk;
}

int32_t CSoundEventSystemImpl::Set3DListenerAttributes(const float* position, const float* velocity,
                                                       const float* forward, const float* up)
{
    if (!m_initialized)
        return kSoundNotReady;
    return m_system.Playback().SetListener(position, velocity, forward, up);
}

int32_t CSoundEventSystemImpl::Update()
{
    if (!m_initialized)
        return kSoundNotReady;
    m_system.Step(m_streamFromUpdate);
    return kSoundOk;
}

int32_t CSoundEventSystemImpl::Render(int16_t* out, uint32_t frames)
{
    // Any unmet condition, including a system that is not initialized, answers kSoundInvalidHandle
    // here and not kSoundNotReady.
    if (!m_initialized || !out || m_setup.output != ESoundOutput::Memory)
        return kSoundInvalidHandle;
    m_system.Output().MakeCurrent();
    m_system.Output().Render(out, frames);
    // Reports how much sound was mixed, after mixing it. On this output, event time follows the
    // rendered frames and not the wall clock.
    m_system.Rendered(frames);
    return kSoundOk;
}

int32_t CSoundEventSystemImpl::GetOutputFormat(int32_t& channels, int32_t& rate) const
{
    // Both values are zeroed first, so a caller that ignores the result reads 0 channels at rate
    // 0.
    channels = rate = 0;
    if (!m_initialized)
        return kSoundNotReady;
    const COpenALOutput& output = m_system.Output();
    channels = output.GetChannels();
    rate = output.GetRate();
    return kSoundOk;
}

// The order matters: the streaming thread stops before the streams it services are released, and
// projects go while the output is still open, so their buffers can be deleted. The destructor
// calls this too, so it also runs on systems that were never initialized or were already released.
int32_t CSoundEventSystemImpl::Release()
{
    m_system.Streamer().StopThread();
    m_system.Output().MakeCurrent();
    m_projects.clear();
    m_memoryBanks.clear();
    m_system.CloseOutput();
    m_initialized = false;
    return kSoundOk;
}
} // namespace

int32_t CSoundEventSystem::Create(const SSoundSystemSetup& setup, std::unique_ptr<CSoundEventSystem>& out)
{
    // Only builds the object; no output is opened until Init is called on it.
    out = std::make_unique<CSoundEventSystemImpl>(setup);
    return kSoundOk;
}
} // namespace NPlatform
