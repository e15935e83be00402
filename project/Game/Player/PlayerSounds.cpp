/*
 * Drives the player's movement sounds each frame: CPlayer::UpdateSounds attaches a CPlayerSounds
 * to the character once there is a sound system, then updates whatever sounds the character holds.
 * An update turns the animation's loop phase into footstep events, then feeds two sound instances,
 * slot 0 for the running rustle and slot 1 for vegetation. Both are created on demand and dropped
 * when stopped, so an empty slot means silence. Footsteps go first because they store the stance
 * that sizes the vegetation contact tests. The touched plant and its strength are remembered,
 * which carries a contact over to later frames.
 */
#include "Game/Player/PlayerSounds.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Game/AnimalBehaviour/AnimalCharacterSounds.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Player/Player.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystemCore.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
// One switch for all CPlayerSounds objects; being atomic, it can be set from another thread
// without a data race.
std::atomic<bool> g_debugVegetation{false};

constexpr int32_t kVegetationLevelInput = 3;
constexpr uint32_t kHuntingTowerArea = 1u << 1;

float HalfSmallerExtent(const SVegetationContact& plant)
{
    return 0.5f * std::min(plant.boxMax.x - plant.boxMin.x, plant.boxMax.z - plant.boxMin.z);
}

// A value pair into the sound's parameters; -1: that value goes nowhere.
void SetValues(NSoundLibrary::ISoundInstance& sound, int32_t first, float a, int32_t second, float b)
{
    if (first >= 0)
        sound.SetParameterValue(first, a);
    if (second >= 0)
        sound.SetParameterValue(second, b);
}
} // namespace

void CPlayerSounds::SetDebugVegetation(bool on) { g_debugVegetation = on; }

float CPlayerSounds::StanceRadius() const
{
    // Uses the stance last seen by UpdateFootsteps while in contact, so a jump keeps the radius it
    // began with.
    return m_stanceKind == 1 ? 1.0f : m_stanceKind == 2 ? 0.4f : 1.75f;
}

void CPlayerSounds::StopHandle(size_t index)
{
    if (std::shared_ptr<NSoundLibrary::ISoundInstance>& handle = m_handles[index])
    {
        handle->Stop(false);
        // Letting go of the instance makes the next start create a new one.
        handle.reset();
    }
}

void CPlayerSounds::Stop(bool flag)
{
    // With flag set only the base class acts, and both rustle instances stay in their slots.
    CCharacterSounds::Stop(flag);
    if (flag)
        return;
    StopHandle(0);
    StopHandle(1);
}

void CPlayerSounds::Update(float dt)
{
    CCharacterSounds::Update(dt);
    if (GetHost().IsSoundPaused())
    {
        // The rustle level is kept through a pause, so a player still running afterwards gets a
        // new instance at the old level.
        StopHandle(0);
        StopHandle(1);
        return;
    }
    CCharacter& character = GetOwner();
    // The floor of 0.01 keeps the speed above zero for a player standing still.
    const float speed = std::max(0.01f, character.GetLinearVelocity().Length());
    CMatrix4f world;
    character.GetTransform(world);
    UpdateFootsteps(speed);
    UpdateMovementRustle(dt, speed);
    UpdateVegetationSounds(dt, speed, world.GetTranslation());
}

void CPlayerSounds::UpdateFootsteps(float speed)
{
    (void)speed;
    CCharacter& character = GetOwner();
    const float now = character.GetControl().locomotionPhase;
    if (character.GetContactState() != 0)
    {
        // A stance outside 0 to 2 sends no event and leaves m_stanceKind as it was. In the hunting
        // tower only the event is dropped; the stance is still stored for the contact radius.
        const int32_t stance = character.GetStance(true);
        static const char* const kKinds[] = {"footstep", "crouch", "prone"};
        const char* kind = stance >= 0 && stance <= 2 ? kKinds[stance] : nullptr;
        if (kind)
            m_stanceKind = stance;
        // Lying in a hunting tower makes no sound of crawling.
        if (stance == 2 && m_player && (m_player->GetAreaFlags() & kHuntingTowerArea))
            kind = nullptr;
        const NAnimationSystem::StateIdString& state = character.GetCurrentStateName();
        const bool navigating = state == NAnimationVocabulary::S_STAND_NAVIGATION ||
                                state == NAnimationVocabulary::S_CROUCH_NAVIGATION ||
                                state == NAnimationVocabulary::S_PRONE_NAVIGATION;
        if (kind && navigating)
            for (int32_t beat = CountFootsteps(m_stepPhase, now); beat > 0; --beat)
                SendTrackEvent(kind);
    }
    // Stored even without ground contact or navigation, so that beats passed meanwhile are not
    // sent in a burst later.
    m_stepPhase = now;
}

int32_t CPlayerSounds::CountFootsteps(float last, float now)
{
    // Down by whole loops until it is not above now.
    if (last > now)
        last -= std::ceil(last - now);
    // A beat counts when last <= beat < now, so one exactly at now is left for the next call. From
    // 0.9 to 0.1, last becomes -0.1 and only beat 0.0 counts; from 0.4 to 0.6 only 0.5 does.
    int32_t count = 0;
    for (const float beat : {0.0f, 0.5f})
        count += last <= beat && beat < now;
    return count;
}

// The first start of each rustle, for the run's log.
void CPlayerSounds::ReportStart(size_t index, float speed)
{
    if (m_startReported[index])
        return;
    m_startReported[index] = true;
    DebugPrintf("CPlayerSounds: %s rustle (sound %d of bank %d) starts at %.1f m/s\n",
                index == 0 ? "movement" : "vegetation", index == 0 ? kMovementSound : kVegetationSound, kSoundBank,
                double(speed));
}

void CPlayerSounds::UpdateMovementRustle(float dt, float speed)
{
    // A disabled player (a cutscene, a vehicle) makes no rustle of its own.
    if (m_player && m_player->IsDisabled())
    {
        // The level is not touched here, so the rustle resumes from it once the player is enabled
        // again.
        StopHandle(0);
        return;
    }
    const bool moving = !GetOwner().GetControl().walk && speed > 2.0f;
    // A failed creation leaves the slot empty and is tried again on the next running frame.
    if (moving && !m_handles[0])
        m_handles[0] = GetHost().CreateSound(kSoundBank, kMovementSound);
    // The level is seconds of running, capped at kMaxRustle, and falls twice as fast as it rises:
    // 6 s of running take 3 s to fade.
    m_rustleLevel = std::clamp(m_rustleLevel + (moving ? dt : -2.0f * dt), 0.0f, kMaxRustle);
    const std::shared_ptr<NSoundLibrary::ISoundInstance>& handle = m_handles[0];
    if (!handle)
        return;
    handle->SetParameterValue(0, m_rustleLevel);
    if (m_rustleLevel > 0.0f)
    {
        SetValues(*handle, -1, speed, 1, 1.0f);
        if (!handle->IsPlaying())
        {
            handle->Start();
            ReportStart(0, speed);
        }
        return;
    }
    if (!m_stopReported && handle->IsPlaying())
    {
        // Must come before StopHandle, which empties the slot that IsPlaying is asked of.
        m_stopReported = true;
        DebugPrintf("CPlayerSounds: movement rustle (sound %d of bank %d) faded out, stopped\n", kMovementSound,
                    kSoundBank);
    }
    StopHandle(0);
}

void CPlayerSounds::UpdateVegetationSounds(float dt, float speed, const CVector3f& position)
{
    PROFILE_SCOPE("CPlayerSounds::UpdateVegetationSounds", "SOUND");
    SVegetationCellView& cell = m_cell;
    if (!GetHost().GetVegetationCell(position, cell))
        return;
    if (cell.cellX < 0 || cell.cellZ < 0 || cell.cellX > kMaxCellIndex || cell.cellZ > kMaxCellIndex)
        return;
    const NCharacterSystem::CAnimationControl* control = GetOwner().GetBase().GetAnimationControl();
    const float ground = control ? control->GetHeightOverGround(true) : 0.0f;
    // Written as a negation so that a NaN height is turned away too.
    if (!(ground < 80.0f))
        return;
    const bool debug = g_debugVegetation;
    const bool wanted = speed > 0.1f || debug;
    bool contact = false;
    // Bushes are tested before speed matters, so standing still inside one holds the level at 1.
    // Plants need movement and a height under 10, and are not searched while a bush is touched.
    if (TouchesBush(cell, position))
    {
        contact = true;
        m_vegetationLevel = 1.0f;
    }
    else if (wanted && ground < 10.0f && TouchesVegetation(position, cell))
    {
        contact = true;
        m_vegetationLevel = m_contactStrength;
    }
    const std::shared_ptr<IAnimalSoundController>& controller = GetController();
    if (!controller)
        return;
    std::shared_ptr<NSoundLibrary::ISoundInstance>& handle = m_handles[1];
    if (contact)
    {
        // The timer runs down only in frames without contact. While it is above zero, a contact
        // neither starts the sound nor refreshes its speed and position.
        if (m_retriggerTimer <= 0.0f)
        {
            if (!handle)
                handle = GetHost().CreateSound(kSoundBank, kVegetationSound);
            const float r = float(NPlatform::Rand()) / 32767.0f * 2.0f - 1.0f;
            // With Rand between 0 and 32767, r spans -1 to 1 and the delay -0.4 to 0.6 s; at zero
            // or below, the next contact frame passes again.
            m_retriggerTimer = 0.5f * r + 0.1f;
            if (handle)
            {
                SetValues(*handle, 0, speed, 3, 1.0f);
                NSoundLibrary::SetSoundInstancePosition(handle, position);
                if (!handle->IsPlaying())
                {
                    handle->Start();
                    ReportStart(1, speed);
                }
            }
        }
    }
    else
    {
        m_retriggerTimer -= dt;
        // Without contact the level fades by 1 per second, and the instance is stopped only at
        // zero.
        m_vegetationLevel = std::clamp(m_vegetationLevel - dt, 0.0f, 1.0f);
        if (m_vegetationLevel <= 0.0f)
            StopHandle(1);
    }
    controller->SetInput(kVegetationLevelInput, m_vegetationLevel);
    // StopHandle above may just have emptied this slot, since handle refers to the member itself.
    if (handle)
        handle->SetParameterValue(2, m_vegetationLevel);
}

bool CPlayerSounds::TouchesBush(const SVegetationCellView& cell, const CVector3f& position)
{
    const bool debug = g_debugVegetation;
    for (const SVegetationContact& bush : cell.bushes)
    {
        const CVector3f base = bush.Base();
        const float distanceSquared = HorizontalDistanceSquared(base, position);
        // Only bushes within 20 units horizontally are tested, unless debugging is on.
        if (!(distanceSquared < 400.0f) && !debug)
            continue;
        ++m_bushesTested;
        const float height = bush.boxMax.y - bush.boxMin.y;
        const float r = HalfSmallerExtent(bush);
        // A low bush is a round one: the first met decides.
        if (height < 6.0f)
            return std::sqrt(distanceSquared) < r;
        // The bush's top lies a unit or more below the player's position.
        if (bush.boxMax.y <= position.y - 1.0f)
            continue;
        // A tall one is a trunk: its box shrunk to a core the player's body
        // must come within r of.
        const float middle = (bush.boxMin.y + bush.boxMax.y) * 0.5f;
        // For a box 4 wide, 6 deep and 10 high from y 0, r is 2: x shrinks to a single value, z to
        // a length of 2, and a standing player gets y from 5 - 1.75 + 2 = 5.25 up to 8.
        const CVector3f low(bush.boxMin.x + r, (height > 6.0f ? middle : bush.boxMin.y) - StanceRadius() + r,
                            bush.boxMin.z + r);
        const CVector3f high(bush.boxMax.x - r, bush.boxMax.y - r, bush.boxMax.z - r);
        // In a squat box low can exceed high, and std::clamp is undefined for such bounds, hence
        // the max.
        const CVector3f nearest(std::clamp(position.x, low.x, std::max(low.x, high.x)),
                                std::clamp(position.y, low.y, std::max(low.y, high.y)),
                                std::clamp(position.z, low.z, std::max(low.z, high.z)));
        if ((nearest - position).Length() < r)
            return true;
    }
    return false;
}

bool CPlayerSounds::TouchesVegetation(const CVector3f& position, const SVegetationCellView& cell)
{
    // The remembered plant is tried first and needs no search. The strength is compared with a
    // squared distance: 0.25 holds the contact within 0.5 units.
    if ((position - m_contactPosition).LengthSquared() < m_contactStrength)
        return true;
    const size_t count = cell.plants.size();
    const bool all = count < 17 || g_debugVegetation;
    // From 17 plants on, each frame tests every eighth, and the start moves with the frame
    // counter. With 20 plants, a remainder of 3 tests 3, 11 and 19; eight consecutive frames cover
    // them all.
    const size_t first = all ? 0 : GetHost().GetFrameCounter() % 8;
    const size_t step = all ? 1 : 8;
    const float lastDistance = (m_contactPosition - position).Length();
    bool found = false;
    for (size_t index = first; index < count; index += step)
    {
        ++m_plantsTested;
        const SVegetationContact& plant = cell.plants[index];
        const CVector3f base = plant.Base();
        // The remembered plant was already judged by the distance test at the top.
        if (base.x == m_contactPosition.x && base.y == m_contactPosition.y && base.z == m_contactPosition.z)
            continue;
        if ((base - position).Length() > 10.0f)
            continue;
        const float height = plant.boxMax.y - position.y;
        if (!(height > 0.5f) || !(std::sqrt(HorizontalDistanceSquared(base, position)) < HalfSmallerExtent(plant)))
            continue;
        // Any plant that passes counts as contact, but it replaces the remembered one only when
        // nearer. Otherwise the old strength stays in use.
        found = true;
        if ((base - position).Length() < lastDistance)
        {
            const float radius = StanceRadius();
            m_contactPosition = base;
            m_contactHeight = height;
            // The stance radius is both divisor and cap: standing, a height of 0.875 gives 0.5;
            // prone, 0.6 / 0.4 = 1.5 is cut to 0.4.
            m_contactStrength = std::clamp(height / radius, 0.0f, radius);
            break;
        }
    }
    return found;
}

void CPlayer::UpdateSounds(float dt)
{
    CCharacter* character = GetHumanCharacter();
    if (!character)
        return;
    ICharacterSoundHost& host = GetGameCharacterSoundHost();
    // Tried on each update until it succeeds, so a sound system that appears later is still picked
    // up.
    if (!character->GetSounds() && host.HasSoundSystem())
        character->SetSounds(std::make_unique<CPlayerSounds>(*character, host, this));
    if (CCharacterSounds* sounds = character->GetSounds())
        sounds->Update(dt);
}
