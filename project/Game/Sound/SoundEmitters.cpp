#include "Game/Sound/SoundEmitters.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Game/World/WorldEventData.h"
#include "GameSystem/World/WorldTime.h"
#include "SoundLibrary/SModUser.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystem.h"
#include "SoundLibrary/SoundSystemCore.h"
#include "SoundLibrary/SoundUtilities.h"
#include "System/Atmosphere.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Precipitation.h"
#include "System/Weather.h"

#include <algorithm>
#include <string>

namespace
{
using NSoundLibrary::ISoundBank;
using NSoundLibrary::ISoundInstance;

uint32_t EmitterKey(const char* name) { return CPropertyContainer::MakeKey(name); }

const uint32_t kEmitterKeyPlayOnEnabled = EmitterKey("play_on_enabled");
const uint32_t kEmitterKeySoundId = EmitterKey("sound_id");
const uint32_t kEmitterKeyBankId = EmitterKey("bank_id");
const uint32_t kEmitterKeyFocusGroup = EmitterKey("focus_group");
const uint32_t kEmitterKeyFocusVariable = EmitterKey("variable_id_focus");
const uint32_t kEmitterKeyDistanceVariable = EmitterKey("variable_id_distance");
const uint32_t kEmitterKeyTimeOfDayVariable = EmitterKey("variable_id_time_of_day");
const uint32_t kEmitterKeyRainVariable = EmitterKey("variable_id_rain");
const uint32_t kEmitterKeyWorld = EmitterKey("world");
const uint32_t kEmitterKeyAudibleRange = EmitterKey("audible_range");
const uint32_t kEmitterKeyTimelineVariable = EmitterKey("variable_id_timeline");
const uint32_t kEmitterKeyHasTailPort = EmitterKey("has_tail_port");
const uint32_t kEmitterKeyEnabled = EmitterKey("enabled");
const uint32_t kEmitterKeyNumberOfVertices = EmitterKey("number_of_vertices");

constexpr float kEmitterNoRange = -1.0f;
constexpr int32_t kEmitterBankLoadMode = NSoundLibrary::E_LOAD_ALL;
constexpr uint16_t kEmitterSaveEnabledField = 0;
constexpr uint16_t kEmitterSavePlayingField = 1;

bool EmitterSoundSystemExists() { return NSoundLibrary::CSoundSystem::GetInstance() != nullptr; }

// Never makes the core: a world without sound has none.
NSoundLibrary::IListener* EmitterListener()
{
    if (!NSoundLibrary::CSoundSystemCore::HasInstance())
        return nullptr;
    return NSoundLibrary::CSoundSystemCore::GetInstance()->GetListenerPointer();
}

bool IsEmitterBankLoaded(int32_t state)
{
    return state >= NSoundLibrary::E_STATE_METADATA_LOADED && state <= NSoundLibrary::E_STATE_ALL_LOADED;
}
bool IsEmitterBankLoading(int32_t state)
{
    return state >= NSoundLibrary::E_STATE_LOADING_METADATA && state < NSoundLibrary::E_STATE_METADATA_LOADED;
}

float EmitterRainAmount()
{
    const CLandscapeManager* landscape = CLandscapeManager::GetInstance();
    const CAtmosphere* atmosphere = landscape ? landscape->GetAtmosphere() : nullptr;
    const CWeather* weather = atmosphere ? atmosphere->GetWeather() : nullptr;
    const CPrecipitation* precipitation = weather ? weather->GetPrecipitation() : nullptr;
    return precipitation ? precipitation->intensity * (1.0f - precipitation->snowAmount) : 0.0f;
}
} // namespace

CSoundPointEmitter::CSoundPointEmitter() = default;

CSoundPointEmitter::~CSoundPointEmitter()
{
    if (NSoundLibrary::CSMod_User* user = NSoundLibrary::GetUserSoundModule())
        user->RemoveEnableCallback(this);
    if (m_playState != E_IDLE)
    {
        m_playState = E_IDLE;
        ReleaseInstance();
        ClearFlags(kFlagUpdateWanted);
        m_finishedPlaying.Send();
    }
    ReleaseBank();
}

void CSoundPointEmitter::ReleaseInstance() { m_instance.reset(); }

void CSoundPointEmitter::SetPlayState(int32_t state)
{
    if (state == m_playState)
        return;
    if (m_playState == E_IDLE)
        RequestUpdate();
    m_playState = state;
    if (state != E_IDLE)
        return;
    ReleaseInstance();
    ClearFlags(kFlagUpdateWanted);
    m_finishedPlaying.Send();
}

void CSoundPointEmitter::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    m_saveInfo.ReadProperties(node);
    int32_t value = 0;
    if (node.GetInt(kEmitterKeyPlayOnEnabled, value))
        m_playOnEnabled = value != 0;
    CSendEvent::LoadAndSubscribe(m_enableEvent, EmitterKey("event_enable"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvent, EmitterKey("event_disable"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_playEvent, EmitterKey("event_play"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_stopEvent, EmitterKey("event_stop"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_keyOffEvent, EmitterKey("event_key_off"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_preloadEvent, EmitterKey("event_preload"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_unloadEvent, EmitterKey("event_unload"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_receiveMatrixEvent, EmitterKey("event_receive_matrix"), this, "", node);
    CSendEvent::Load(m_finishedPlaying, EmitterKey("event_finished_playing"), "", node);
    CSendEvent::Load(m_finishedLoading, EmitterKey("event_finished_loading"), "", node);

    bool soundChanged = false;
    if (node.GetInt(kEmitterKeySoundId, value))
    {
        soundChanged = value != m_soundId;
        m_soundId = value;
    }
    bool bankChanged = false;
    if (node.GetInt(kEmitterKeyBankId, value) && value != m_bankId)
    {
        ReleaseBank();
        m_bankId = value;
        UpdateBankState();
        bankChanged = true;
    }
    if (soundChanged || bankChanged)
    {
        if (m_playState != E_IDLE)
        {
            m_playState = E_IDLE;
            ReleaseInstance();
            ClearFlags(kFlagUpdateWanted);
            m_finishedPlaying.Send();
        }
        ReleaseInstance();
    }
    node.GetInt(kEmitterKeyFocusGroup, m_focusGroup);
    m_sourceFlags = 0;
    // Looked up by its text at run time, as the others could be.
    if (!node.GetInt(MakeKeyFromString("perception_mode"), value) || value != 0)
        m_sourceFlags |= E_PERCEPTION;
    node.GetInt(kEmitterKeyFocusVariable, m_focusVariable);
    if (node.GetInt(kEmitterKeyDistanceVariable, m_distanceVariable) && m_distanceVariable >= 0)
        m_sourceFlags |= E_DISTANCE_VARIABLE;
    if (node.GetInt(kEmitterKeyTimeOfDayVariable, m_timeOfDayVariable) && m_timeOfDayVariable >= 0)
        m_sourceFlags |= E_TIME_OF_DAY_VARIABLE;
    if (node.GetInt(kEmitterKeyRainVariable, m_rainVariable) && m_rainVariable >= 0)
        m_sourceFlags |= E_RAIN_VARIABLE;
    node.GetMatrix(kEmitterKeyWorld, m_world);
    float range = 0.0f;
    if (node.GetFloat(kEmitterKeyAudibleRange, range))
        m_audibleRange = range < 0.0f ? kEmitterNoRange : range;
    int32_t timeline = -1;
    if (node.GetInt(kEmitterKeyTimelineVariable, timeline) && timeline >= 0)
    {
        auto schedule = std::make_unique<SEmitterKeyOffSchedule>();
        int32_t tail = 0;
        node.GetInt(kEmitterKeyHasTailPort, tail);
        schedule->fireRestOnEnd = tail != 0;
        for (int32_t i = 0; i < kMaxKeyOffs; ++i)
        {
            float offset = 0.0f;
            if (node.GetFloat(EmitterKey(("key_off_offset_" + std::to_string(i)).c_str()), offset) && offset > 0.0f)
                schedule->offsets.push_back(offset);
        }
        std::sort(schedule->offsets.begin(), schedule->offsets.end());
        schedule->timelineVariable = timeline;
        m_schedule = std::move(schedule);
    }
    RegisterWithUserModule();
    if (node.GetInt(kEmitterKeyEnabled, value))
        SetEnabled(value != 0);
}

void CSoundPointEmitter::RegisterWithUserModule()
{
    if (NSoundLibrary::CSMod_User* user = NSoundLibrary::GetUserSoundModule())
        user->AddEnableCallback(this, &CSoundPointEmitter::OnUserModuleEnabled);
}

// --- the bank ---------------------------------------------------------------------------

std::shared_ptr<ISoundBank> CSoundPointEmitter::FindBank() const
{
    if (m_bankId < 0 || !NSoundLibrary::CSoundSystemCore::HasInstance())
        return nullptr;
    return NSoundLibrary::CSoundSystemCore::GetInstance()->GetSoundBank(m_bankId).lock();
}

void CSoundPointEmitter::MarkBankLoaded()
{
    if (m_bankState == E_BANK_LOADED)
        return;
    m_bankState = E_BANK_LOADED;
    m_finishedLoading.Send();
}

void CSoundPointEmitter::UpdateBankState()
{
    if (m_bankId == -1)
    {
        m_bankState = E_BANK_UNKNOWN;
        return;
    }
    switch (m_bankState)
    {
    case E_BANK_UNKNOWN:
        if (const NSoundLibrary::CSMod_User* user = NSoundLibrary::GetUserSoundModule();
            user && user->HasSoundBank(m_bankId))
            m_bankState = E_BANK_KNOWN;
        break;
    case E_BANK_KNOWN:
    {
        const std::shared_ptr<ISoundBank> bank = FindBank();
        if (!bank)
            m_bankState = E_BANK_UNKNOWN;
        else if (IsEmitterBankLoaded(bank->GetLoadState()))
        {
            bank->AddRef();
            MarkBankLoaded();
        }
        else if (IsEmitterBankLoading(bank->GetLoadState()))
        {
            m_bankState = E_BANK_LOADING;
            bank->AddRef();
        }
        break;
    }
    case E_BANK_LOADING:
        if (const std::shared_ptr<ISoundBank> bank = FindBank(); bank && IsEmitterBankLoaded(bank->GetLoadState()))
            MarkBankLoaded();
        break;
    default:
        break;
    }
}

void CSoundPointEmitter::PreloadBank()
{
    const std::shared_ptr<ISoundBank> bank = FindBank();
    if (!bank)
        return;
    if (!IsEmitterBankLoading(bank->GetLoadState()))
    {
        NSoundLibrary::LoadSoundBank(bank, kEmitterBankLoadMode);
        RequestUpdate();
    }
    m_bankState = E_BANK_LOADING;
    bank->AddRef();
    if (IsEmitterBankLoaded(bank->GetLoadState()))
        MarkBankLoaded();
}

void CSoundPointEmitter::ReleaseBank()
{
    if (!EmitterSoundSystemExists())
        return;
    if (m_bankState == E_BANK_LOADING || m_bankState == E_BANK_LOADED)
    {
        if (const std::shared_ptr<ISoundBank> bank = FindBank())
        {
            bank->Release();
            if (bank->GetRefCount() == 0)
                bank->Unload(kEmitterBankLoadMode);
        }
        m_bankState = E_BANK_KNOWN;
    }
}

// --- playing ----------------------------------------------------------------------------

void CSoundPointEmitter::Play()
{
    SetPlayState(E_PLAY_REQUESTED);
    TryPlay();
}

void CSoundPointEmitter::TryPlay()
{
    if (!m_enabled || !EmitterSoundSystemExists())
        return;
    const NSoundLibrary::CSMod_User* user = NSoundLibrary::GetUserSoundModule();
    if (user && user->IsEnabled())
        CreateEmitterSound();
}

void CSoundPointEmitter::CreateEmitterSound()
{
    int32_t next = E_PLAYING;
    if (!m_instance)
    {
        UpdateBankState();
        if (m_bankState == E_BANK_KNOWN)
        {
            PreloadBank();
            // Waits for the bank in the update list.
            SetPlayState(E_PLAY_REQUESTED);
            return;
        }
        if (m_bankState != E_BANK_LOADED || m_soundId < 0)
        {
            SetPlayState(E_IDLE);
            return;
        }
        m_instance = NSoundLibrary::CreateUserSound(m_bankId, m_soundId);
        if (!m_instance)
        {
            DebugPrintf("CSOUNDPOINTEMITTER::ERROR: Failed to create emitter-sound (bank-id=%d, sound-id=%d)\n",
                        m_bankId, m_soundId);
            m_soundId = -1;
            SetPlayState(E_IDLE);
            return;
        }
        if (m_sourceFlags & (E_PERCEPTION | E_DISTANCE_VARIABLE))
        {
            if (m_audibleRange == 0.0f)
            {
                m_audibleRange = kEmitterNoRange;
                const int32_t parameter = m_distanceVariable >= 0 ? m_distanceVariable
                                                                  : m_instance->GetParameterIndex("(distance)");
                if (parameter >= 0)
                {
                    float minimum = 0.0f;
                    m_instance->GetParameterRange(parameter, minimum, m_audibleRange);
                }
            }
            if (m_audibleRange != kEmitterNoRange)
                m_instance->AddPlayCondition({2, m_audibleRange, 2, 1});
        }
    }
    ApplyParametersAndPosition();
    if (m_schedule)
    {
        m_schedule->index = 0;
        m_schedule->elapsed = 0.0f;
        m_instance->SetParameterValue(m_schedule->timelineVariable, 0.0f);
    }
    if (!m_instance->Start())
        next = E_IDLE;
    else if (m_playState != E_PLAYING)
    {
        const CVector3f at = m_world.GetTranslation();
        DebugPrintf("%s: sound %d of bank %d playing at (%.0f, %.0f, %.0f)\n", GetClassName(), m_soundId, m_bankId,
                    at.x, at.y, at.z);
    }
    SetPlayState(next);
}

void CSoundPointEmitter::Stop(bool restart)
{
    if (m_instance)
    {
        if (m_schedule && m_schedule->fireRestOnEnd)
            m_schedule->Finish(*m_instance, m_schedule->timelineVariable);
        else
            m_instance->Stop(false);
    }
    SetPlayState(restart ? E_PLAY_REQUESTED : E_STOPPING);
}

bool CSoundPointEmitter::Update(float dt)
{
    if (m_bankState == E_BANK_LOADING)
        UpdateBankState();
    else if (m_bankState == E_BANK_LOADED)
    {
        switch (m_playState)
        {
        case E_PLAY_REQUESTED:
            TryPlay();
            break;
        case E_PLAYING:
            if (m_instance && m_instance->IsPlaying())
            {
                ApplyParametersAndPosition();
                if (m_schedule)
                {
                    m_schedule->elapsed += dt;
                    m_schedule->Advance(*m_instance, m_schedule->timelineVariable, m_schedule->elapsed);
                }
            }
            else
                SetPlayState(E_IDLE);
            break;
        case E_STOPPING:
            if (!m_instance || !m_instance->IsPlaying())
                SetPlayState(E_IDLE);
            break;
        default:
            break;
        }
    }
    return m_playState != E_IDLE || m_bankState == E_BANK_LOADING;
}

// --- parameters and position ------------------------------------------------------------

void CSoundPointEmitter::ApplyParametersAndPosition()
{
    if (!m_instance)
        return;
    if (m_focusVariable != -1)
        m_instance->SetParameterValue(
            m_focusVariable,
            NSoundLibrary::CSMod_Root::GetInstance()->GetFocusSystem().GetFocusValue(m_focusGroup));
    if (m_sourceFlags & E_TIME_OF_DAY_VARIABLE)
        if (const CWorldTime* time = CWorldTime::GetInstance())
            m_instance->SetParameterValue(m_timeOfDayVariable, time->timeOfDay);
    if (m_sourceFlags & E_RAIN_VARIABLE)
        m_instance->SetParameterValue(m_rainVariable, EmitterRainAmount());
    ApplyPosition();
}

void CSoundPointEmitter::ApplyPosition()
{
    if (!(m_sourceFlags & E_PERCEPTION))
        return;
    CVector3f position;
    float distance = 0.0f;
    if (!GetSoundPosition(&position, &distance))
        return;
    if (NSoundLibrary::ISound3DInterface* placement = m_instance->Get3DInterfacePointer())
        placement->SetPosition(position);
    if (m_sourceFlags & E_DISTANCE_VARIABLE)
        m_instance->SetParameterValue(m_distanceVariable, distance);
}

bool CSoundPointEmitter::GetSoundPosition(CVector3f* position, float* distance) const
{
    const CVector3f at = m_world.GetTranslation();
    if (position)
        *position = at;
    const NSoundLibrary::IListener* listener = EmitterListener();
    if (!listener)
        return false;
    if (distance)
    {
        CVector3f heard;
        listener->GetPosition(heard);
        *distance = CVector3f::Distance(at, heard);
    }
    return true;
}

void CSoundPointEmitter::SetTransform(const CMatrix4f& matrix)
{
    m_world = matrix;
    if (m_instance)
        ApplyPosition();
}

bool CSoundPointEmitter::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

// --- enabling ---------------------------------------------------------------------------

void CSoundPointEmitter::SetEnabled(bool enabled)
{
    CGameObject::SetEnabled(enabled);
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled)
    {
        if (m_playState != E_PLAY_REQUESTED)
        {
            if (!m_playOnEnabled)
                return;
            SetPlayState(E_PLAY_REQUESTED);
        }
        TryPlay();
        return;
    }
    if (m_playState != E_PLAY_REQUESTED && m_instance && m_instance->IsPlaying())
        Stop(true);
}

void CSoundPointEmitter::OnUserModuleEnabled(int32_t reason, bool enabled, void* subscriber)
{
    if (reason != 0 || !subscriber)
        return;
    auto& emitter = *static_cast<CSoundPointEmitter*>(subscriber);
    if (!enabled)
    {
        if (emitter.m_playState != E_PLAY_REQUESTED)
            emitter.Stop(emitter.m_playState == E_PLAYING);
        return;
    }
    if (emitter.m_enabled && emitter.m_playState == E_PLAY_REQUESTED)
        emitter.TryPlay();
}

// --- events -----------------------------------------------------------------------------

void CSoundPointEmitter::HandleEvent(CEventChannel* channel, void* data)
{
    if (m_enableEvent.Contains(channel))
        SetEnabled(true);
    if (m_disableEvent.Contains(channel))
        SetEnabled(false);
    if (m_playEvent.Contains(channel))
        Play();
    if (m_stopEvent.Contains(channel))
        Stop(false);
    if (m_keyOffEvent.Contains(channel) && m_instance && m_schedule)
    {
        m_instance->KeyOff(m_schedule->timelineVariable);
        ++m_schedule->index;
    }
    if (m_preloadEvent.Contains(channel))
    {
        UpdateBankState();
        if (m_bankState == E_BANK_KNOWN)
            PreloadBank();
    }
    if (m_unloadEvent.Contains(channel))
    {
        UpdateBankState();
        if (m_bankState == E_BANK_LOADING || m_bankState == E_BANK_LOADED)
            ReleaseBank();
    }
    if (m_receiveMatrixEvent.Contains(channel))
        if (const CMatrix4f* matrix = GetWorldEventData<CMatrix4f>(data))
            SetTransform(*matrix);
}

// --- saves ------------------------------------------------------------------------------

void CSoundPointEmitter::SaveState(CSaveContainer& container)
{
    const uint64_t id = GetObjectId();
    container.BeginObject(uint32_t(id), uint32_t(id >> 32));
    const uint8_t enabled = m_enabled ? 1 : 0;
    const uint8_t playing = m_playState == E_PLAY_REQUESTED || m_playState == E_PLAYING ? 1 : 0;
    container.WriteField(kEmitterSaveEnabledField, &enabled, 1);
    container.WriteField(kEmitterSavePlayingField, &playing, 1);
    container.EndObject();
}

void CSoundPointEmitter::LoadState(CSaveContainer& container)
{
    const uint64_t id = GetObjectId();
    if (!container.OpenObject(uint32_t(id), uint32_t(id >> 32)))
        return;
    CSaveContainer::SFieldInfo field;
    if (container.FindField(kEmitterSaveEnabledField, field) && field.size == 1)
        SetEnabled(*container.GetFieldData(field) != 0);
    if (container.FindField(kEmitterSavePlayingField, field) && field.size == 1 && *container.GetFieldData(field) != 0)
    {
        SetPlayState(E_PLAY_REQUESTED);
        TryPlay();
    }
}

// --- the line emitter -------------------------------------------------------------------

void CSoundLineEmitter::SetProperties(const CPropertyContainer& node)
{
    CSoundPointEmitter::SetProperties(node);
    int32_t count = 0;
    if (node.GetInt(kEmitterKeyNumberOfVertices, count) && (count < 0 || count > kMaxVertices))
        DebugPrintf("CSoundLineEmitter: \"number_of_vertices\" %d is not within 0 to %d\n", count, kMaxVertices);
    count = std::clamp(count, 0, kMaxVertices);
    if (count < 1)
    {
        m_vertices.clear();
        return;
    }
    m_vertices.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        node.GetVec3(EmitterKey(("line_vertex_" + std::to_string(i)).c_str()), m_vertices[size_t(i)]);
}

CVector3f CSoundLineEmitter::NearestOnSegment(const CVector3f& a, const CVector3f& b, const CVector3f& p,
                                             float& distance)
{
    const CVector3f ab = b - a;
    const float lengthSquared = CVector3f::Dot(ab, ab);
    const float t = lengthSquared > 0.0f ? CVector3f::Dot(p - a, ab) / lengthSquared : 0.0f;
    if (t > 0.0f && t < 1.0f)
    {
        const CVector3f point = a + ab * t;
        distance = CVector3f::Distance(p, point);
        return point;
    }
    const float toA = CVector3f::Distance(p, a);
    const float toB = CVector3f::Distance(p, b);
    distance = toA < toB ? toA : toB;
    return toA < toB ? a : b;
}

CVector3f CSoundLineEmitter::NearestOnPolyline(const std::vector<CVector3f>& points, const CVector3f& p,
                                              float& distance)
{
    size_t nearest = 0;
    float best = CVector3f::DistanceSquared(points[0], p);
    for (size_t i = 1; i < points.size(); ++i)
        if (const float d = CVector3f::DistanceSquared(points[i], p); d < best)
        {
            best = d;
            nearest = i;
        }
    const size_t last = points.size() - 1;
    if (nearest == 0)
        return NearestOnSegment(points[0], points[1], p, distance);
    if (nearest == last)
        return NearestOnSegment(points[last - 1], points[last], p, distance);
    float before = 0.0f;
    float after = 0.0f;
    const CVector3f first = NearestOnSegment(points[nearest - 1], points[nearest], p, before);
    const CVector3f second = NearestOnSegment(points[nearest], points[nearest + 1], p, after);
    distance = before < after ? before : after;
    return before < after ? first : second;
}

bool CSoundLineEmitter::GetSoundPosition(CVector3f* position, float* distance) const
{
    if (m_vertices.empty())
        return false;
    const NSoundLibrary::IListener* listener = EmitterListener();
    if (!listener)
        return false;
    CVector3f heard;
    listener->GetPosition(heard);
    std::vector<CVector3f> points;
    points.reserve(m_vertices.size());
    for (const CVector3f& vertex : m_vertices)
        points.push_back(CVector3f::TransformCoord(vertex, m_world));
    float d = 0.0f;
    const CVector3f at = points.size() == 1 ? points[0] : NearestOnPolyline(points, heard, d);
    if (points.size() == 1)
        d = CVector3f::Distance(at, heard);
    if (position)
        *position = at;
    if (distance)
        *distance = d;
    return true;
}
