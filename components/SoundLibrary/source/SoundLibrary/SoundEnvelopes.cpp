/*
 * Implements the timing and mapping helpers of the sound modules: curves, connection tables,
 * triggered sequences and key-off schedules. In a sequence, a trigger queues a countdown on the
 * tracks it suits, Update runs the countdowns down, and a track whose countdown ends plays through
 * its ring buffer. The ring calls back into the track to create an instance when it has none to
 * clone. A sequence therefore needs regular Update calls, as SetState by itself starts no sound.
 * Connection texts are parsed once into tables indexed by number, with -1 for what is not
 * connected.
 */
#include "SoundLibrary/SoundEnvelopes.h"

#include "Base/Debug.h"
#include "SoundLibrary/SoundContainers.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <charconv>

namespace NSoundLibrary
{
namespace
{
const uint32_t kSetupKeySetupId = CPropertyContainer::MakeKey("id");
const uint32_t kSetupKeyConnections = CPropertyContainer::MakeKey("connections");

bool ParseConnectionPart(const char*& cursor, const char* end, int32_t& out)
{
    const std::from_chars_result result = std::from_chars(cursor, end, out);
    if (result.ec != std::errc())
        return false;
    cursor = result.ptr;
    return true;
}

// "connection:parameter"
bool ParseConnection(const std::string& text, int32_t& connection, int32_t& parameter)
{
    const char* cursor = text.data();
    const char* end = cursor + text.size();
    if (!ParseConnectionPart(cursor, end, connection) || cursor == end || *cursor != ':')
        return false;
    ++cursor;
    // The text must end right after the second number. \"3:7\" gives 3 and 7, while \"3:7x\" and
    // \"3: 7\" fail, since from_chars skips no spaces. Numbers too large for the type fail as
    // well.
    return ParseConnectionPart(cursor, end, parameter) && cursor == end;
}
} // namespace

// The two range tests come first, so the division runs just for x between 0 and length, and a zero
// length never divides. Halfway from 0 to 1, shape 0 gives 0.5, shape 1 gives 0.25, shape 2 gives
// 0.75 and any other shape gives 1.
float SCurveSegment::Evaluate(float x) const
{
    if (x >= length)
        return to;
    if (x <= 0.0f)
        return from;
    const float t = x / length;
    float s = 1.0f;
    if (shape == 0)
        s = t;
    else if (shape == 1)
        s = t * t;
    else if (shape == 2)
        s = 1.0f - (1.0f - t) * (1.0f - t);
    return from + (to - from) * s;
}

CMultiSlopedEnvelope::CMultiSlopedEnvelope(const SMultiSlopedEnvelopeDescription& description)
    : m_startValue(description.startValue), m_segments(description.segments)
{
    for (const SCurveSegment& segment : m_segments)
    {
        m_totalLength += segment.length;
        m_totalChange += segment.to - segment.from;
    }
}

float CMultiSlopedEnvelope::Evaluate(float x) const
{
    // The end value carries the start value: a fade from 1 to 0 ends at 0.
    if (x >= m_totalLength)
        return m_startValue + m_totalChange;
    float base = m_startValue;
    float start = 0.0f;
    for (const SCurveSegment& segment : m_segments)
    {
        // Strictly greater, so a position on a border belongs to the next segment. For x of 0 or
        // more, a segment of length zero is passed over, yet its change still goes into base and
        // makes a jump.
        if (start + segment.length > x)
            return base + segment.Evaluate(x - start);
        base += segment.to - segment.from;
        start += segment.length;
    }
    return base;
}

std::shared_ptr<IEnvelope> CreateMultiSlopedEnvelope(const SMultiSlopedEnvelopeDescription& description)
{
    return std::make_shared<CMultiSlopedEnvelope>(description);
}

// --- connection setups ----------------------------------------------------------

void CConnectionSetups::Load(const CPropertyContainer& setups)
{
    // Drops what an earlier load left. The child count is a first guess at the size; ids may lie
    // beyond it, and the table then grows below.
    m_setups.assign(setups.CountChildren(), {});
    for (auto it = setups.FirstChild(); it != setups.End(); it = setups.NextChild(it))
    {
        const CPropertyContainer& entry = setups.ChildAt(it);
        int32_t id = -1;
        if (!entry.GetInt(kSetupKeySetupId, id) || id < 0 || id > kMaxIndex)
        {
            DebugPrintf("connection setups: entry without a valid \"id\" (%d) left out\n", id);
            continue;
        }
        if (size_t(id) >= m_setups.size())
            m_setups.resize(size_t(id) + 1);
        const CPropertyContainer& connections = entry.GetChild(kSetupKeyConnections);
        // Taken after the resize, which may move the setups and would leave an earlier reference
        // dangling.
        std::vector<int32_t>& setup = m_setups[size_t(id)];
        size_t elements = 0;
        for (auto v = connections.FirstValue(); v != connections.End(); v = connections.NextValue(v))
            ++elements;
        // A second entry with the same id starts afresh here and replaces the first one's
        // connections.
        setup.assign(elements, -1);
        for (auto v = connections.FirstValue(); v != connections.End(); v = connections.NextValue(v))
        {
            std::string text;
            if (!connections.ValueAt(v).GetString(text))
                continue;
            int32_t connection = -1;
            int32_t parameter = -1;
            if (!ParseConnection(text, connection, parameter) || connection < 0 || connection > kMaxIndex)
            {
                DebugPrintf("connection setup %d: connection \"%s\" left out\n", id, text.c_str());
                continue;
            }
            // A lone text \"3:7\" starts with one element and grows to four: 0 to 2 stay -1 and 3
            // becomes 7. When a connection occurs twice, the later text wins.
            if (size_t(connection) >= setup.size())
                setup.resize(size_t(connection) + 1, -1);
            setup[size_t(connection)] = parameter;
        }
    }
}

void ReadConnectionList(const CPropertyContainer& texts, std::vector<int32_t>& list, const char* owner)
{
    size_t count = 0;
    for (auto v = texts.FirstValue(); v != texts.End(); v = texts.NextValue(v))
        ++count;
    // This can shorten the list too. With {4, 5, 6} and the one text \"2:9\", the list is cut to
    // {4}, grows again and ends as {4, -1, 9}.
    list.resize(count, -1);
    for (auto v = texts.FirstValue(); v != texts.End(); v = texts.NextValue(v))
    {
        std::string text;
        int32_t input = -1;
        int32_t parameter = -1;
        if (!texts.ValueAt(v).GetString(text) || !ParseConnection(text, input, parameter) || input < 0 ||
            input > CConnectionSetups::kMaxIndex)
        {
            DebugPrintf("%s: connection \"%s\" left out\n", owner, text.c_str());
            continue;
        }
        if (size_t(input) >= list.size())
            list.resize(size_t(input) + 1, -1);
        list[size_t(input)] = parameter;
    }
}

// Answers -1 alike for an unknown setup, an unknown connection and an unconnected one, so Set can
// skip them with one test.
int32_t CConnectionSetups::Lookup(int32_t setupId, int32_t connection) const
{
    if (setupId < 0 || size_t(setupId) >= m_setups.size())
        return -1;
    const std::vector<int32_t>& setup = m_setups[size_t(setupId)];
    if (connection < 0 || size_t(connection) >= setup.size())
        return -1;
    return setup[size_t(connection)];
}

void CConnectionSetups::Set(ISoundInstance& instance, int32_t setupId, int32_t connection, float value) const
{
    const int32_t parameter = Lookup(setupId, connection);
    if (parameter != -1)
        instance.SetParameterValue(parameter, value);
}

// --- multi-cursor sequences -----------------------------------------------------

CMultiCursorSequence::CTrack::CTrack(const SSequenceSound& sound, const SSequenceTiming& timing,
                                     int32_t ringSize, int32_t extra)
    : m_sound(sound), m_ringSize(ringSize), m_timing(timing), m_repeatsLeft(timing.repeats), m_extra(extra)
{
    // The ring's size comes from the settings file: a hostile count must not
    // reserve gigabytes of voices.
    constexpr int32_t kMaxTrackVoices = 256;
    if (m_ringSize > kMaxTrackVoices)
    {
        DebugPrintf("sound sequence: %d simultaneous playbacks asked, %d kept\n", m_ringSize, kMaxTrackVoices);
        m_ringSize = kMaxTrackVoices;
    }
}

// Leaves out the ring and the pending countdowns. The ring's factory context is the address of the
// track that made it, so a copy must build its own at its first Play. Copies also happen when the
// sequence's track vector grows, so add tracks before triggering.
CMultiCursorSequence::CTrack::CTrack(const CTrack& other)
    : m_sound(other.m_sound), m_ringSize(other.m_ringSize), m_timing(other.m_timing),
      m_repeatsLeft(other.m_repeatsLeft), m_waiting(other.m_waiting), m_callback(other.m_callback),
      m_user(other.m_user), m_extra(other.m_extra)
{
}

CMultiCursorSequence::CTrack::~CTrack() = default;

// The ring's factory, called when its newest slot is empty. The callback sees the instance before
// the ring starts it, which lets it set values ahead of the first sound.
std::shared_ptr<ISoundInstance> CMultiCursorSequence::CTrack::MakeInstance(void* context)
{
    CTrack& track = *static_cast<CTrack*>(context);
    std::shared_ptr<ISoundInstance> instance;
    CreateSoundFromBank(instance, track.m_sound.bankId, track.m_sound.soundId, track.m_sound.mixer.lock());
    if (instance && track.m_callback)
        track.m_callback(instance, track, track.m_user);
    return instance;
}

bool CMultiCursorSequence::CTrack::RingPlays() const { return m_ring && m_ring->IsPlaying(); }

void CMultiCursorSequence::CTrack::Play()
{
    if (m_timing.exclusive && RingPlays())
        return;
    // Built at the first play, when the track has reached its final address. A negative size
    // becomes 0 slots, and such a track plays nothing, instead of turning into a huge unsigned
    // count.
    if (!m_ring)
        m_ring = std::make_unique<CSoundInstanceRingBuffer>(uint32_t(std::max(m_ringSize, 0)), &MakeInstance,
                                                            this);
    m_ring->PlayNext();
}

bool CMultiCursorSequence::CTrack::IsBusy() const
{
    return !m_countdowns.empty() || m_waiting || RingPlays();
}

void CMultiCursorSequence::SetState(int32_t state, uint32_t level)
{
    // A trigger is stored as E_RUNNING, so this test does not swallow the next trigger; a repeated
    // pause or stop ends here.
    if (state == m_state)
        return;
    switch (state)
    {
    case E_IDLE:
        for (CTrack& track : m_tracks)
        {
            track.m_countdowns.clear();
            track.m_repeatsLeft = track.m_timing.repeats;
            // Releases the ring's instances without calling Stop on them.
            if (track.m_ring)
                track.m_ring->Clear();
        }
        m_triggerCount = 0;
        m_state = E_IDLE;
        return;
    case E_TRIGGER:
        for (CTrack& track : m_tracks)
        {
            if (level > track.m_timing.maxLevel || track.m_repeatsLeft == 0)
                continue;
            // Just positive counts go down. A negative one stays as it is and so never reaches the
            // 0 that shuts the track out.
            if (track.m_repeatsLeft >= 1)
                --track.m_repeatsLeft;
            // The count is the number of earlier triggers: with firstTrigger 2, the first two
            // triggers mark the track as waiting and the third queues a countdown. Both sides are
            // widened so that a negative firstTrigger is not taken for a large unsigned number.
            if (int64_t(m_triggerCount) < int64_t(track.m_timing.firstTrigger))
                track.m_waiting = true;
            else
                track.m_countdowns.push_back(track.m_timing.delay);
        }
        ++m_triggerCount;
        m_state = E_RUNNING;
        return;
    case E_RESUME:
        for (CTrack& track : m_tracks)
            if (track.m_ring)
                track.m_ring->SetPaused(false);
        m_state = E_RUNNING;
        return;
    case E_PAUSED:
        for (CTrack& track : m_tracks)
            if (track.m_ring)
                track.m_ring->SetPaused(true);
        m_state = E_PAUSED;
        return;
    case E_STOPPED:
        for (CTrack& track : m_tracks)
        {
            track.m_countdowns.clear();
            track.m_repeatsLeft = track.m_timing.repeats;
            track.m_waiting = false;
            // Sounds of tracks that are not exclusive ring out. The state stays E_STOPPED until
            // Update finds no track busy.
            if (track.m_timing.exclusive && track.m_ring)
                track.m_ring->StopAll(false);
        }
        m_triggerCount = 0;
        m_state = E_STOPPED;
        return;
    default:
        m_state = state;
        return;
    }
}

void CMultiCursorSequence::Update(float dt)
{
    // While paused, the countdowns stand still. A stopped sequence still gets through, so that it
    // can turn idle once its last sounds end.
    if (m_state != E_TRIGGER && m_state != E_RUNNING && m_state != E_RESUME && m_state != E_STOPPED)
        return;
    bool busy = false;
    for (CTrack& track : m_tracks)
    {
        int plays = 0;
        // Each countdown is tested once per call, so dt is taken off once; it must be in the unit
        // of the delays. With a delay of 25 and a dt of 10, the track plays on the third update. A
        // delay of 0 plays on the next update, not at the trigger itself.
        std::erase_if(track.m_countdowns, [dt, &plays](float& countdown) {
            countdown -= dt;
            plays += countdown <= 0.0f ? 1 : 0;
            return countdown <= 0.0f;
        });
        for (int i = 0; i < plays; ++i)
            track.Play();
        busy = busy || track.IsBusy();
    }
    // Set directly and not through SetState, so the rings, the trigger count and the repeats left
    // survive. The next trigger goes on counting from there and can clone the last instance.
    if (!busy)
        m_state = E_IDLE;
}

bool CMultiCursorSequence::HasExclusiveTrack() const
{
    for (const CTrack& track : m_tracks)
        if (track.IsExclusive())
            return true;
    return false;
}

// --- key-off schedule -----------------------------------------------------------

void SKeyOffSchedule::Advance(ISoundInstance& instance, int32_t parameterIndex, float time)
{
    // The index outlives the call, so an offset fires once. With offsets 100, 200 and 300, a time
    // of 250 fires two key-offs and leaves index at 2. Offsets out of order would hold back the
    // later ones.
    while (index < offsets.size() && offsets[index] <= time)
    {
        instance.KeyOff(parameterIndex);
        ++index;
    }
}

void SKeyOffSchedule::Finish(ISoundInstance& instance, int32_t parameterIndex)
{
    if (!fireRestOnEnd)
        return;
    for (; index < offsets.size(); ++index)
        instance.KeyOff(parameterIndex);
    // One key-off more than the offsets list: with three offsets and index at 2, Finish fires two.
    instance.KeyOff(parameterIndex);
}
} // namespace NSoundLibrary
