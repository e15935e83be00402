/*
 * Turns animation track events into character voice sounds and limits how often they are heard.
 * The central reads its pauses, ranges and event table from a property file and subscribes a
 * handle for each accepted entry. An event's record is resolved to a character, which is asked to
 * queue the entry's expression. CCharacterExpression::TryPlay checks its own pause and the
 * central's shared limits, and Play then marks the central as fired. The central's next Update
 * turns that mark into a pause and a loss of perception, so both objects need updating as time
 * passes.
 */
#include "Game/Character/CharacterExpression.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Random.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Animation/TrackEvents.h"
#include "Game/Character/CharacterManager.h"
#include "Graphics/CameraManager.h"
#include "SoundLibrary/SModUser.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystemCore.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>

namespace
{
using CExpressionFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t ExpressionKey(const char* name) { return CPropertyContainer::MakeKey(name); }


// The sound bank of the characters' voices.
constexpr int32_t kExpressionSoundBank = 5;

// The default player: sounds go through the sound library, the camera position through the
// graphics engine's camera manager. A missing sound is logged and gives null, which Play of the
// expression stores as silence.
class CGameExpressionSoundPlayer final : public IExpressionSoundPlayer
{
public:
    std::shared_ptr<NSoundLibrary::ISoundInstance> Play(int32_t soundId, const CVector3f& position) override
    {
        std::shared_ptr<NSoundLibrary::ISoundInstance> sound =
            NSoundLibrary::CreateUserSound(kExpressionSoundBank, soundId);
        if (!sound)
        {
            DebugPrintf("CCharacterExpression: bank %d has no sound %d, the expression is silent\n",
                        kExpressionSoundBank, soundId);
            return nullptr;
        }
        NSoundLibrary::SetSoundInstancePosition(sound, position);
        sound->Start();
        DebugPrintf("CCharacterExpression: sound %d of bank %d plays\n", soundId, kExpressionSoundBank);
        return sound;
    }
    bool GetListenerPosition(CVector3f& position) const override
    {
        return NSoundLibrary::GetListenerPosition(position);
    }
    bool GetCameraPosition(CVector3f& position) const override
    {
        const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        if (!cameras)
            return false;
        position = cameras->GetActiveCamera().world.GetTranslation();
        return true;
    }
};

// The events are animation track events: their record names the base of
// the character that plays the animation. Only characters of the manager's
// list are taken.
CCharacter* ManagerCharacterOf(void* data)
{
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    const auto* record = static_cast<const NAnimationSystem::STrackEventRecord*>(data);
    if (!characters || !record || !record->owner)
        return nullptr;
    // The record's owner is compared by address only; the pointer that gets dereferenced comes
    // from the list. The cast gives null for a game character of another class.
    for (NCharacterSystem::CCharacterBase* base : characters->GetCharacters())
        if (base == record->owner)
            return dynamic_cast<CCharacter*>(base->GetGameCharacter());
    return nullptr;
}

bool HasNonEmptyText(const CPropertyContainer& list)
{
    for (auto it = list.FirstValue(); it != list.End(); it = list.NextValue(it))
    {
        std::string text;
        if (list.ValueAt(it).GetString(text) && !text.empty())
            return true;
    }
    return false;
}
} // namespace

CCharacterExpressionCentral::CCharacterExpressionCentral()
    : m_resolver(&ManagerCharacterOf), m_player(std::make_shared<CGameExpressionSoundPlayer>())
{
}

CCharacterExpressionCentral::~CCharacterExpressionCentral() { Clear(); }

// Each handle is unsubscribed before its entry is destroyed, while the handle that knows the
// subscription still exists.
void CCharacterExpressionCentral::Clear()
{
    for (const std::unique_ptr<SEntry>& entry : m_entries)
        entry->handle.Unsubscribe(this);
    m_entries.clear();
}

// Null brings back the default player, which lets GetSoundPlayer and MayPlay dereference m_player
// unchecked.
void CCharacterExpressionCentral::SetSoundPlayer(std::shared_ptr<IExpressionSoundPlayer> player)
{
    m_player = player ? std::move(player) : std::make_shared<CGameExpressionSoundPlayer>();
}

bool CCharacterExpressionCentral::Load(const std::string& path)
{
    if (path.empty())
        return true;
    const CPathManager* paths = CPathManager::GetInstance();
    CPropertyContainer root;
    CExpressionFile file;
    if (!file.Load(paths ? paths->GetFullPath(path) : path, root, 2))
    {
        DebugPrintf("CCharacterExpressionCentral: %s does not open\n", path.c_str());
        return false;
    }
    const uint32_t objectKey = ExpressionKey("character_expressions");
    if (root.GetEntryKind(objectKey) != CPropertyContainer::kEntryChild)
    {
        DebugPrintf("CCharacterExpressionCentral: %s holds no \"character_expressions\"\n", path.c_str());
        return false;
    }
    Apply(std::as_const(root).GetChild(objectKey));
    DebugPrintf("CCharacterExpressionCentral: %s read, %zu events set off expressions\n", path.c_str(),
                m_entries.size());
    return true;
}

void CCharacterExpressionCentral::Apply(const CPropertyContainer& settings)
{
    settings.GetFloat(ExpressionKey("min_dt_local"), m_localMinimumPause);
    settings.GetFloat(ExpressionKey("min_dt_global"), m_globalMinimumPause);
    settings.GetFloat(ExpressionKey("min_dt_deviation_local"), m_localPauseSpread);
    settings.GetFloat(ExpressionKey("min_dt_deviation_global"), m_globalPauseSpread);
    settings.GetFloat(ExpressionKey("min_range"), m_minimumRange);
    settings.GetFloat(ExpressionKey("max_range"), m_maximumRange);
    settings.GetFloat(ExpressionKey("perception_loss_per_expression"), m_perceptionLoss);
    settings.GetFloat(ExpressionKey("perception_regain_per_second"), m_perceptionRegain);
    // New settings start with no pause running; entries read below are added to those already
    // held.
    m_globalPauseTimer = 0.0f;
    const uint32_t tableKey = ExpressionKey("event_lookup_table");
    if (settings.GetEntryKind(tableKey) != CPropertyContainer::kEntryChild)
        return;
    const CPropertyContainer& table = settings.GetChild(tableKey);
    for (auto it = table.FirstChild(); it != table.End(); it = table.NextChild(it))
        ReadEntry(table.ChildAt(it));
}

// Builds one table entry and gives it up at the first missing or unusable value. Subscribing comes
// after all checks, so a rejected element never subscribes.
void CCharacterExpressionCentral::ReadEntry(const CPropertyContainer& element)
{
    int32_t type = -1;
    if (!element.GetInt(ExpressionKey("type_id"), type) || type == -1)
        return;
    auto entry = std::make_unique<SEntry>();
    int32_t force = 0;
    if (element.GetInt(ExpressionKey("force_execute"), force))
        entry->force = force != 0;
    switch (type)
    {
    case 0:
    case 1: {
        // Cue names are recognised, but nothing of them is kept.
        std::string cue;
        const uint32_t cueKey = ExpressionKey("cue_name");
        const uint32_t cuesKey = ExpressionKey("cue_names");
        bool qualifies = false;
        if (element.Contains(cueKey))
            qualifies = element.GetString(cueKey, cue) && !cue.empty();
        else if (element.GetEntryKind(cuesKey) == CPropertyContainer::kEntryChild)
            qualifies = HasNonEmptyText(element.GetChild(cuesKey));
        if (!qualifies)
            return;
        // Such an entry holds no expressions, so HandleEvent passes over it.
        break;
    }
    case SCharacterExpressionRecord::kSoundKind: {
        int32_t soundId = -1;
        if (!element.GetInt(ExpressionKey("sound_id"), soundId) || soundId < 0)
            return;
        SCharacterExpressionRecord expression;
        expression.kind = SCharacterExpressionRecord::kSoundKind;
        expression.soundId = soundId;
        entry->expressions.push_back(expression);
        break;
    }
    default:
        return;
    }
    std::string eventName;
    if (!element.GetString(ExpressionKey("event_name"), eventName) || eventName.empty())
        return;
    // The label keeps senders of other records off these channels.
    entry->handle.Resubscribe(this, eventName.c_str(), NAnimationSystem::kTrackEventLabel);
    // The entry lives on the heap, so moving the pointer or growing the vector leaves the
    // subscribed handle at its address.
    m_entries.push_back(std::move(entry));
}

// Entries are tried in table order and the first one whose expression is accepted ends the search,
// so one event sets off at most one. A refusal lets a later entry on the same channel try. A
// forced entry ignores the global pause here and goes through QueueExpressionByKey; the others
// wait until the timer has run out.
void CCharacterExpressionCentral::HandleEvent(CEventChannel* channel, void* data)
{
    CCharacter* character = m_resolver ? m_resolver(data) : nullptr;
    if (!character)
        return;
    for (const std::unique_ptr<SEntry>& entry : m_entries)
    {
        if (!entry->handle.Contains(channel) || entry->expressions.empty())
            continue;
        const SCharacterExpressionRecord& expression = entry->expressions.front();
        bool played = false;
        if (entry->force)
            played = character->QueueExpressionByKey(expression);
        else if (m_globalPauseTimer <= 0.0f)
            played = character->QueueExpression(expression);
        if (played)
            return;
    }
}

// Handles the mark left by MarkFired, then regains perception. With the defaults, a first
// expression halves perception from 1 to 0.5, and before any regain that means a range of 0.5 *
// (50 - 10) + 10 = 30. The new pause is 5 plus the spread of 1 times a random factor, and it is
// not shortened in the frame that sets it.
void CCharacterExpressionCentral::Update(float dt)
{
    if (m_fired)
    {
        m_fired = false;
        m_perception *= m_perceptionLoss;
        m_globalPauseTimer = m_globalMinimumPause + m_globalPauseSpread * RandomUnitFloat();
        DebugPrintf("CCharacterExpressionCentral: an expression played, none other for %.2f s\n",
                    double(m_globalPauseTimer));
    }
    else if (m_globalPauseTimer > 0.0f)
        m_globalPauseTimer -= dt;
    m_perception = std::min(m_perception + m_perceptionRegain * dt, 1.0f);
    if (m_perception < 1.0f)
        m_currentRange = m_perception * (m_maximumRange - m_minimumRange) + m_minimumRange;
}

// The fired mark blocks at once, before Update has set the pause, so a second character cannot
// pass in between. The range includes its edge.
bool CCharacterExpressionCentral::MayPlay(const CVector3f& position) const
{
    if (m_fired || m_globalPauseTimer > 0.0f)
        return false;
    // Without a camera there is no listener to spare.
    CVector3f camera;
    if (!m_player->GetCameraPosition(camera))
        return true;
    return (position - camera).Length() <= m_currentRange;
}

// The pauses are copied here, so settings the central loads later do not reach this object.
CCharacterExpression::CCharacterExpression(CCharacterExpressionCentral* central, const CCharacter* owner)
    : m_central(central), m_owner(owner)
{
    if (m_central)
    {
        m_minimumPause = m_central->GetLocalMinimumPause();
        m_pauseSpread = m_central->GetLocalPauseSpread();
    }
}

CCharacterExpression::~CCharacterExpression() { m_sound.reset(); }

// Falls back to the origin without an owner or transform, and the range test then measures from
// there.
CVector3f CCharacterExpression::OwnerPosition() const
{
    CMatrix4f world;
    if (m_owner && m_owner->GetTransform(world))
        return world.GetTranslation();
    return CVector3f(0.0f, 0.0f, 0.0f);
}

// The character's own pause is tested first, then the central's limits at the owner's position. A
// refusal starts no pause, and without a central only the own pause counts.
bool CCharacterExpression::TryPlay(const SCharacterExpressionRecord& expression)
{
    if (m_pauseTimer > 0.0f)
        return false;
    if (m_central && !m_central->MayPlay(OwnerPosition()))
        return false;
    Play(expression);
    return true;
}

// Checks no pause. An old sound is stopped first, so a character has one voice at a time. Pauses
// start and the count rises even when no sound could be created or the kind is not a sound.
void CCharacterExpression::Play(const SCharacterExpressionRecord& expression)
{
    if (m_sound)
    {
        m_sound->Stop(true);
        m_sound.reset();
    }
    if (m_central && expression.kind == SCharacterExpressionRecord::kSoundKind)
    {
        CVector3f at = OwnerPosition();
        // The player's own voice sounds where the listener is.
        if (m_owner && m_owner->IsPlayer())
            m_central->GetSoundPlayer().GetListenerPosition(at);
        m_sound = m_central->GetSoundPlayer().Play(expression.soundId, at);
    }
    m_lastPlayed = expression;
    ++m_playCount;
    m_pauseTimer = m_minimumPause + m_pauseSpread * RandomUnitFloat();
    if (m_central)
        m_central->MarkFired();
}

// The timer may end slightly below zero, for example 0.01 - 0.03 = -0.02, which TryPlay treats as
// elapsed. A finished sound is released; a running one is moved along with the owner.
void CCharacterExpression::Update(float dt)
{
    if (m_pauseTimer > 0.0f)
        m_pauseTimer -= dt;
    if (m_sound)
    {
        if (!m_sound->IsPlaying())
            m_sound.reset();
        else
            NSoundLibrary::SetSoundInstancePosition(m_sound, OwnerPosition());
    }
}
