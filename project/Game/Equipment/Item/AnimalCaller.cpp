/*
 * Runs a hand-held animal caller that the player raises, blows and lowers, and scores the rhythm
 * of the blowing. ProcessInput moves m_callState between wielding, ready and calling and tracks
 * the button in m_useHeld. UpdateHeldItem turns those two into a pressed signal for the
 * CCallSequence of each attracted animal, which stores alternating note and pause lengths and
 * compares them with an ideal sequence. When a pause grows too long the call ends, and FinishCall
 * sets an interest point or requests an answering call, then starts a cooldown. ReadItemSettings
 * has to fill the call records first.
 */
#include "Game/Equipment/Item/AnimalCaller.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/Character.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Equipment/Item/ItemModel.h"
#include "Game/World/Scenario/ScnPlayerSpawn.h"
#include "GameSystem/Settings/KeyMap.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace
{
using NAnimationSystem::EventIdString;
using NAnimationSystem::StateIdString;

uint32_t CallerKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The caller's own state machine speaks these names; interned once.
struct SCallerVocabulary
{
    StateIdString states[10] = {StateIdString("S_STAND_WIELD"),
                                StateIdString("S_STAND_WIELD_TO_STAND_CALLREADY"),
                                StateIdString("S_STAND_CALLREADY"),
                                StateIdString("S_STAND_CALL"),
                                StateIdString("S_CALLREADY_TO_STAND_WIELD"),
                                StateIdString("S_PRONE_WIELD"),
                                StateIdString("S_PRONE_WIELD_TO_PRONE_CALLREADY"),
                                StateIdString("S_PRONE_CALLREADY"),
                                StateIdString("S_PRONE_CALL"),
                                StateIdString("S_CALLREADY_TO_PRONE_WIELD")};
    EventIdString callReady{"CLR_ACT_CALLREADY"};
    EventIdString gotoCallReady{"CLR_ACT_GOTO_CALLREADY"};
    EventIdString call{"CLR_ACT_CALL"};
    EventIdString uncall{"CLR_ACT_UNCALL"};
    EventIdString backToWield{"CLR_ACT_BACKTOWIELD"};
    EventIdString gotoWield{"CLR_ACT_GOTO_WIELD"};
};

// Built on the first call. The constructor of CAnimalCaller makes that call, so the names are
// interned when the first caller is created rather than in the middle of input.
const SCallerVocabulary& Vocabulary()
{
    static const SCallerVocabulary vocabulary;
    return vocabulary;
}

// A bit of the model's flag byte that marks a caller's model.
constexpr uint32_t kCallerModelFlag = 1u << 7;

// A value the data must give: 0, said once, when it does not.
template <class T> void ReadRequired(const CPropertyContainer& settings, const char* key, T& out)
{
    // Types other than int32_t go through GetFloat, so T has to be int32_t or float.
    bool found = false;
    if constexpr (std::is_same_v<T, int32_t>)
        found = settings.GetInt(CallerKey(key), out);
    else
        found = settings.GetFloat(CallerKey(key), out);
    if (found)
        return;
    out = T(0);
    DebugPrintf("CAnimalCaller: an attracted animal without \"%s\", read as 0\n", key);
}

template <class F> void ForEachChildOf(const CPropertyContainer& list, F&& visit)
{
    for (auto position = list.FirstChild(); position != list.End(); position = list.NextChild(position))
        visit(list.ChildAt(position));
}
} // namespace

// --- CCallSequence --------------------------------------------------------

void CCallSequence::Reset()
{
    // Restart clears the recording but keeps the ideal sequence; Reset drops both, leaving a
    // recorder that needs ReadSettings again.
    Restart();
    // Clearing the count is enough, since Score reads no entries past it.
    m_optimalCount = 0;
}

// With m_pressed false, the next pressed update counts as a fresh press and starts the clock at 0.
void CCallSequence::Restart()
{
    m_pressed = false;
    m_segmentTime = 0.0f;
    m_recordedCount = 0;
    m_score = 0.0f;
    m_state = STATE_IDLE;
}

// Entries alternate between note and pause, starting with a note: "0.5, 0.2 0.5" is a note, a
// pause and a note. Runs of separators count as one, so "0.5,,0.5" gives two entries, not three
// with a gap.
void CCallSequence::SetOptimal(const std::string& sequence)
{
    m_optimalCount = 0;
    static constexpr const char* kSeparators = ", \t\r\n";
    size_t start = sequence.find_first_not_of(kSeparators);
    while (start != std::string::npos)
    {
        const size_t end = sequence.find_first_of(kSeparators, start);
        // For the last token end is npos, which makes substr take the rest of the string.
        const std::string token = sequence.substr(start, end == std::string::npos ? end : end - start);
        // Later entries are dropped.
        if (m_optimalCount < kMaxEntries)
        {
            // Text that is not a number reads as 0, and Score takes an ideal length of 0 to mean
            // that any length will do.
            double value = std::atof(token.c_str());
            // A finite value beyond the float range would not convert.
            if (std::isfinite(value))
                value = std::clamp(value, -double(FLT_MAX), double(FLT_MAX));
            m_optimal[size_t(m_optimalCount++)] = float(value);
        }
        start = end == std::string::npos ? end : sequence.find_first_not_of(kSeparators, end);
    }
}

void CCallSequence::ReadSettings(const CPropertyContainer& settings)
{
    std::string sequence;
    if (settings.GetString(CallerKey("optimal_call_sequence"), sequence))
        SetOptimal(sequence);
    // Reset before reading, so a second read without these keys falls back to the default. The
    // three values at the end have no such reset and keep what they held.
    m_noteTolerance = kDefaultTolerance;
    m_pauseTolerance = kDefaultTolerance;
    settings.GetFloat(CallerKey("valid_timing_range_note"), m_noteTolerance);
    settings.GetFloat(CallerKey("valid_timing_range_pause"), m_pauseTolerance);
    // The score divides by the tolerance's square.
    if (!(m_noteTolerance > 0.0f))
        m_noteTolerance = kDefaultTolerance;
    // The negated form also catches a NaN, which a plain <= 0 test would let through.
    if (!(m_pauseTolerance > 0.0f))
        m_pauseTolerance = kDefaultTolerance;
    settings.GetInt(CallerKey("valid_notecount_deviation"), m_allowedCountDeviation);
    settings.GetFloat(CallerKey("notecount_deviation_penalty"), m_countDeviationPenalty);
    settings.GetFloat(CallerKey("max_idle_time"), m_longestPause);
}

// Does not check for room: the caller must have made sure that m_recordedCount is below
// kMaxEntries. The count's parity says what comes next: even for a note, odd for a pause.
void CCallSequence::Store()
{
    m_recorded[size_t(m_recordedCount++)] = m_segmentTime;
    m_state = STATE_RECORDING;
}

// Works on the edges of the button. Press, hold 0.5 s and release: the count is 0, so 0.5 is
// stored as a note. Press again 0.3 s later: the count is 1, so 0.3 is stored as a pause. The
// pause after the last note is not stored; it ends the call.
void CCallSequence::Update(float dt, bool pressed)
{
    // The count test keeps a recorder from ending before its first note. On a release
    // m_segmentTime still holds the note's length, so a long note can set STATE_ENDED here; while
    // there is room, Store below sets STATE_RECORDING again.
    if (m_recordedCount > 0 && !pressed && m_segmentTime > m_longestPause)
        m_state = STATE_ENDED;
    // Taken before Store changes the count.
    const bool odd = (m_recordedCount & 1) != 0;
    if (pressed && !m_pressed)
    {
        // The pause that just ended; a first press only starts the clock.
        if (odd && m_recordedCount < kMaxEntries)
            Store();
        // The clock restarts even when the recording is full, so the final pause is still measured
        // from the last release.
        m_segmentTime = 0.0f;
    }
    else if (!pressed && m_pressed)
    {
        // The note that just ended.
        if (!odd && m_recordedCount < kMaxEntries)
            Store();
        m_segmentTime = 0.0f;
    }
    // Refreshed on each step rather than at the end, because UpdateHeldItem reads the running
    // score while the call goes on.
    m_score = Score();
    m_pressed = pressed;
    // Added after the edge tests, so the frame of a press or release counts towards the segment it
    // starts.
    m_segmentTime += dt;
}

// Averages 1 - (d / t)^2 over the entries both sequences have. With an ideal of 0.5, a recorded
// 0.6 and a tolerance of 0.2, an entry gives 1 - 0.01 / 0.04 = 0.75. An error equal to the
// tolerance gives 0 and a larger one goes negative, without a lower limit. If either sequence is
// empty the loop does not run, so nothing is divided by zero.
float CCallSequence::Score() const
{
    const int32_t n = std::min(m_recordedCount, m_optimalCount);
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        const float optimal = m_optimal[size_t(i)];
        // An ideal of 0 accepts any length and earns the full 1.
        const float d = optimal == 0.0f ? 0.0f : m_recorded[size_t(i)] - optimal;
        const float t = (i & 1) == 0 ? m_noteTolerance : m_pauseTolerance;
        sum += (1.0f - d * d / (t * t)) / float(n);
    }
    // Entries too many and too few count alike. With 5 ideal, 8 recorded and 1 allowed, the
    // deviation is 2, so a penalty of 0.25 takes 0.5 off the score.
    const int32_t deviation = std::abs(m_optimalCount - m_recordedCount) - m_allowedCountDeviation;
    return sum - m_countDeviationPenalty * float(std::max(0, deviation));
}

// --- CAnimalCaller --------------------------------------------------------

CAnimalCaller::CAnimalCaller() { Vocabulary(); }

CAnimalCaller::~CAnimalCaller() = default;

void CAnimalCaller::Setup(int32_t itemIndex, const CPropertyContainer& settings)
{
    SetItemIndex(itemIndex);
    ReadItemSettings(settings);
}

void CAnimalCaller::ReadItemSettings(const CPropertyContainer& settings)
{
    CGameObject::PostLoad();
    int32_t effectId = kDefaultEffectId;
    settings.GetInt(CallerKey("sound_effect_id"), effectId);
    if (CEffectSystem* effects = CEffectSystem::GetInstance())
        m_callEffect = effects->GetEffect(effectId);
    // Starts from the present setting and writes it back only if the key is there, so an absent
    // key changes nothing.
    bool freeLook = GetWielderCanFreeLook();
    if (settings.GetBool(CallerKey("wielder_can_free_look_in_aim_pose"), freeLook))
        SetWielderCanFreeLook(freeLook);
    settings.GetBool(CallerKey("wielder_can_flush_in_aim_pose"), m_wielderCanFlushInAimPose);
    SetHolder(nullptr);
    std::string text;
    if (settings.GetString(CallerKey("model"), text) && !text.empty())
    {
        CreateModel(text);
        if (CItemModelInstance* model = GetItemModel())
            model->SetInstanceFlags(kCallerModelFlag, true);
    }
    const uint32_t animationKey = CallerKey("model_animation");
    if (settings.GetEntryKind(animationKey) == 1)
    {
        const CPropertyContainer& animation = settings.GetChild(animationKey);
        std::string set, skeleton, machine;
        animation.GetString(CallerKey("animation_set"), set);
        animation.GetString(CallerKey("skeleton"), skeleton);
        animation.GetString(CallerKey("state_machine"), machine);
        // Says that the settings have an animation section, not that loading worked; SendModelAct
        // therefore asks IsLoaded as well.
        m_animatedModelPresent = 1;
        m_animatedModel.Load(skeleton, machine, set, "", Transform());
    }
    text.clear();
    if (settings.GetString(CallerKey("anim_modifier"), text) && !text.empty())
        m_animModifier = MakeKeyFromString(text);
    int32_t hand = 0;
    settings.GetInt(CallerKey("attach_hand"), hand);
    // Hand 0, or no entry, takes the default attach point; any other number takes the other hand.
    SetAttachPoint(hand == 0 ? kDefaultAttachPoint : kOtherHandAttachPoint);
    settings.GetFloat(CallerKey("min_call_interval"), m_minCallInterval);
    settings.GetFloat(CallerKey("max_calling_time"), m_maxCallingTime);
    const CPropertyContainer& animals = settings.GetChild(CallerKey("attracted_animals"));
    // Cleared before resizing, so that a second read starts from fresh records instead of keeping
    // old fields.
    m_callRecords.clear();
    m_callRecords.resize(animals.CountChildren());
    size_t index = 0;
    ForEachChildOf(animals, [&](const CPropertyContainer& child) {
        // The index is not checked against the size: the records were sized by CountChildren, and
        // the walk has to visit that same number of children.
        SCallRecord& record = m_callRecords[index++];
        record.recorder.Reset();
        ReadCallSettings(record, child);
    });
    SetTransform(Transform());
    settings.GetInt(CallerKey("caller_type"), m_callerType);
}

void CAnimalCaller::ReadCallSettings(SCallRecord& record, const CPropertyContainer& settings)
{
    std::string type;
    if (settings.GetString(CallerKey("animal_type"), type))
        record.animalType = AnimalTypeId(type.c_str());
    ReadRequired(settings, "attracts", record.attracts);
    ReadRequired(settings, "initial_radius", record.initialRadius);
    ReadRequired(settings, "max_radius", record.maxRadius);
    ReadRequired(settings, "radius_increase", record.radiusIncrease);
    ReadRequired(settings, "min_radius", record.minRadius);
    ReadRequired(settings, "lifetime", record.lifetime);
    // FinishCall multiplies the score by this, so a record without it ends every call with a score
    // of 0.
    ReadRequired(settings, "probability", record.probability);
    record.recorder.ReadSettings(settings);
}

// Does nothing for a caller without a loaded animated model, so callers of this method need no
// check of their own.
void CAnimalCaller::SendModelAct(const EventIdString& act)
{
    if (m_animatedModelPresent && m_animatedModel.IsLoaded())
        m_animatedModel.DoAct(act);
}

// Puts the effect kEffectDistance along row 2 of the character's world transform, starting from
// the character's own position rather than the item's.
void CAnimalCaller::PlaceCallEffect(const CGameCharacter* character)
{
    if (!m_callEffect || !character)
        return;
    CMatrix4f at = character->GetBase().GetWorldTransform();
    at.SetTranslation(at.GetTranslation() + at.GetRow(2) * kEffectDistance);
    m_callEffect->SetTransform(at);
}

// Acts on button edges, which m_useHeld remembers: the first press raises the caller, and after a
// release the next one blows it. A state changes only if the character accepts the matching act.
// DoAct stands last in each condition because it starts the act, so it must not run when the state
// does not fit.
void CAnimalCaller::ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap)
{
    (void)value;
    if (!character)
        return;
    const SCallerVocabulary& words = Vocabulary();
    // Lowering works from the ready state only; a call under way has to be stopped first.
    if (ActionWentDown(inputMap, NKeyMap::ACTION_LOWER_WEAPON) && m_callState == CALL_READY &&
        character->DoAct(NAnimationVocabulary::UB_ACT_UNAIM))
    {
        SendModelAct(words.backToWield);
        m_callState = CALL_WIELDING;
    }
    const bool held = ActionHeld(inputMap, NKeyMap::ACTION_USE_ITEM);
    if (held && !m_useHeld)
    {
        if (m_callState == CALL_WIELDING && character->DoAct(NAnimationVocabulary::UB_ACT_AIM))
        {
            m_callState = CALL_READY;
            if (m_animatedModelPresent)
            {
                m_animatedModel.SetInUse(true);
                m_animatedModel.DoAct(words.callReady);
            }
            NScenario::NotifyPlayerSpawn(NScenario::CScnPlayerSpawn::E_CALLER_BLOWN);
        }
        else if (m_callState == CALL_READY && character->DoAct(NAnimationVocabulary::UB_ACT_CALL))
        {
            if (m_animatedModelPresent)
                m_animatedModel.DoAct(words.call);
            PlaceCallEffect(character);
            if (m_callEffect)
                m_callEffect->Start();
            m_callingTimeLeft = m_maxCallingTime;
            m_callState = CALL_CALLING;
        }
        // Set even if the character refused the act, so a refused press is not repeated each
        // frame; the player has to release and press again.
        m_useHeld = true;
    }
    else if (!held && m_useHeld)
    {
        // m_useHeld is left set here on purpose of StopCall, which clears it once the character
        // accepts the act. After a refusal this branch runs again on the next frame.
        if (m_callState == CALL_CALLING)
            StopCall(false, character);
        else
            m_useHeld = false;
    }
    if (m_callState != CALL_CALLING)
        return;
    // Placed again on each frame of the call, so the effect follows a moving character.
    PlaceCallEffect(character);
    // 0: a note may be held as long as the player likes.
    if (m_maxCallingTime > 0.0f)
    {
        m_callingTimeLeft -= Base::StepFrameTime(0.0f);
        if (m_callingTimeLeft <= 0.0f)
            StopCall(true, character);
    }
}

// Returns to the ready state, not to wielding, so another note can follow at once. This ends one
// note: the recorders go on and measure the pause. If the character refuses the act, nothing
// changes and the caller of this method has to try again.
void CAnimalCaller::StopCall(bool timedOut, CGameCharacter* character)
{
    CGameCharacter* caller = character ? character : GetHolder();
    if (!caller || !caller->DoAct(NAnimationVocabulary::UB_ACT_UNCALL))
        return;
    SendModelAct(Vocabulary().uncall);
    if (m_callEffect)
        m_callEffect->Stop(timedOut);
    m_callState = CALL_READY;
    m_useHeld = false;
}

// Starts from the wielding state whatever state the caller was left in, so the next press raises
// it.
void CAnimalCaller::Equip(int32_t attachPoint)
{
    CItem::Equip(attachPoint);
    m_equipAttachPoint = attachPoint;
    m_callState = CALL_WIELDING;
    SetEnabled(true);
    SetModelVisible(true);
}

void CAnimalCaller::PutAway() { SendModelAct(Vocabulary().backToWield); }

// Leaves m_callState alone; the next Equip sets it.
void CAnimalCaller::Unequip(int32_t attachPoint)
{
    CItem::Unequip(attachPoint);
    m_equipAttachPoint = attachPoint;
    SendModelAct(Vocabulary().backToWield);
    SetEnabled(false);
    SetModelVisible(false);
}

bool CAnimalCaller::UpdateHeldItem(float dt, bool showWhenDisabled)
{
    if (!IsEnabled())
        SetModelVisible(showWhenDisabled);
    // Clamped to exactly 0, which the equality test before RunRecorders relies on.
    m_callCooldown = std::max(0.0f, m_callCooldown - dt);
    // A long, wrong rhythm gives the hunter away.
    if (m_callState == CALL_CALLING && m_useHeld && m_callerType == 0)
    {
        auto* holder = GetHolder();
        // Checked for each record on each frame, so two records that are both too long and below 0
        // add noise twice per frame. A call no longer than the ideal adds none, however bad its
        // score.
        for (const SCallRecord& record : m_callRecords)
        {
            const CCallSequence& recorder = record.recorder;
            if (holder && holder->IsKindOf(CCharacter::StaticClassId()) &&
                recorder.GetRecordedCount() > recorder.GetOptimalCount() && recorder.GetScore() < 0.0f)
                static_cast<CCharacter*>(holder)->AddNoise(1.0f);
        }
    }
    // During the cooldown the recorders stand still, so notes blown then are not recorded.
    if (m_callCooldown == 0.0f)
        RunRecorders(dt);
    if (m_animatedModelPresent)
        m_animatedModel.Update(Transform(), dt);
    FollowHolder();
    return true;
}

// Feeds the same button signal to all recorders. They can end at different times, since each has
// its own longest pause.
void CAnimalCaller::RunRecorders(float dt)
{
    const bool active = m_useHeld && m_callState == CALL_CALLING;
    for (SCallRecord& record : m_callRecords)
    {
        CCallSequence& recorder = record.recorder;
        // An ended recorder waits for the next blow. It is then restarted and updated in the same
        // frame, so that the press is seen as an edge. The wait also keeps FinishCall from running
        // again for the same call.
        if (recorder.GetState() == CCallSequence::STATE_ENDED)
        {
            if (!active)
                continue;
            recorder.Restart();
        }
        recorder.Update(dt, active);
        if (recorder.GetState() == CCallSequence::STATE_ENDED)
            FinishCall(record);
    }
}

// Caller type 0 sets an interest point, type 1 may request an answering call, and other types have
// no effect on the animals. The log, the notice and the cooldown follow in each case.
void CAnimalCaller::FinishCall(const SCallRecord& record)
{
    // A negative score is raised to 0 before the scaling; a score of 0.75 with a probability of
    // 0.5 gives 0.375.
    const float score = std::max(0.0f, record.recorder.GetScore()) * record.probability;
    CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
    if (populations && m_callerType == 0)
    {
        // Set at the caller's own position, and also when the score is 0, which is passed on as it
        // is.
        populations->SetInterestPoint(Transform().GetTranslation(), kInterestId, record.animalType.GetId(),
                                      record.attracts != 0, record.initialRadius, record.maxRadius,
                                      record.radiusIncrease, record.minRadius, score, record.lifetime);
    }
    else if (populations && m_callerType == 1)
    {
        // The score is judged against a fresh random number from 0 to 1, so the same rhythm need
        // not bring the same result twice.
        if (Answers(score, populations->RandomFloat(0.0f, 1.0f)))
            populations->RequestAnswerCall(record.animalType.GetId());
    }
    DebugPrintf("CAnimalCaller: call of \"%s\" ended, score %.2f\n", record.animalType.c_str(),
                double(score));
    NScenario::NotifyPlayerSpawn(NScenario::CScnPlayerSpawn::E_CALL_GIVEN);
    // Starts even after a worthless call. The loop in RunRecorders still finishes its remaining
    // records this frame, as the cooldown is tested before that loop and not inside it.
    m_callCooldown = m_minCallInterval;
}
