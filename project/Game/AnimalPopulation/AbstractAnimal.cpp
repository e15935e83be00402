// The abstract simulation of a population animal: one step of its state on
// the world grid, in normalised units (metres / 32768).
#include "Game/AnimalPopulation/AbstractAnimal.h"

#include "Base/Debug.h"
#include "Base/Lcg.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/World/Scenario/ScenarioManager.h"

#include <array>
#include <cfloat>
#include <cmath>

// One generator for the whole process, created on first use with a fixed seed. InitAbstractState
// takes two numbers from it per animal, so an animal's sleeping hours depend on how many were
// initialised before it.
CAtomicLcg& SharedAnimalRandom()
{
    static CAtomicLcg generator(0);
    return generator;
}

namespace
{
// Distances in the simulation are fractions of the 32768 m world, so metres are divided by that
// before they meet u and v.
constexpr float kAbstractTenMetres = 10.0f / 32768.0f;
constexpr float kAbstractTwoMetres = 2.0f / 32768.0f;
constexpr float kAbstractCalmDistance = 600.0f / 32768.0f;
constexpr float kAbstractInterestLeaderRadius = 20.0f / 32768.0f;
// Compared with a squared distance in normalised units: the root is about 0.001526, and times
// 32768 that is 50 m.
constexpr float kAbstractBeddingSpacingSquared = 2.3283064365386963e-06f;
constexpr float kAbstractCalmSeconds = 60.0f;
// In radians, 36 degrees: the widest turn to either side when an animal wanders.
constexpr float kAbstractTurn = 0.6283185f;

// A member of a group that has no leader is neither leader nor alone, so this is false for it.
bool AbstractIsLeaderOrAlone(const CPopulationAnimal& animal)
{
    return !animal.group || animal.group->leader == &animal;
}

// A member beyond its group's radius follows the leader; both sides are
// squared metres.
bool AbstractIsTooFarFromLeader(const CPopulationAnimal& animal)
{
    // Without a group, without a leader or as the leader itself, an animal is never too far. With
    // a radius of 30 m, a member 40 m away gives 1600 > 900 and has to follow.
    const SPopulationGroup* group = animal.group;
    if (!group || !group->leader || group->leader == &animal)
        return false;
    const float dx = (animal.u - group->leader->u) * NWorldGrid::kWorldSize;
    const float dz = (animal.v - group->leader->v) * NWorldGrid::kWorldSize;
    return dx * dx + dz * dz > group->radius * group->radius;
}

// While an animal is spawned its character decides, since the abstract state is not stepped then;
// otherwise the record's state does.
bool AbstractIsLiving(const CPopulationAnimal& animal)
{
    if (animal.spawned && animal.character)
        return !animal.character->IsDead();
    return animal.stateRecord.state != SAbstractAnimalState::kStateDead &&
           animal.stateRecord.state != SAbstractAnimalState::kStateDisabled;
}

// Clues are held back by the population's own switch and while a scenario is running. Without a
// scenario manager no scenario counts as running.
bool AbstractMayReport(const CPopulationAnimal& animal)
{
    if (!animal.GetPopulation().GetMayReport())
        return false;
    const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
    return !scenarios || !scenarios->IsScenarioActive();
}

// One step of one animal.
class CAbstractAnimalStep
{
public:
    // Holds only references and is built for a single call. Whatever must last until the next step
    // has to be stored in the animal or its record.
    CAbstractAnimalStep(CAnimalPopulationManager& manager, CPopulationAnimal& animal)
        : m_manager(manager), m_animal(animal), m_record(animal.stateRecord),
          m_type(animal.GetPopulation().GetType()), m_map(animal.GetPopulation().GetForbiddenMap())
    {
    }

    void Run();
    void ThreatCheck(float step);
    void DayTimeCheck();
    void DropClues(float directionU, float directionV, float age, bool forced, bool fleeing);
    void DropBeddingClue(float u, float v, float age);
    int32_t PickRandomClueType();

private:
    void StateStep(float step);
    void Immobilization(float step);
    void AttractMaps(float step);
    float RoamingMove(float speed, float time);
    float DirectedMove(float speed, float time);
    // Moves along the direction for up to `left`; false when the move ends.
    bool MoveOnePass(float& left, float speed, bool directed);
    void ChooseDirection(bool keepAway);
    bool FindFreeNeighbour(float& nextU, float& nextV);
    void RandomDirection();
    void SetDirectionTowards(float du, float dv);

    CAnimalPopulationManager& m_manager;
    CPopulationAnimal& m_animal;
    SAbstractAnimalState& m_record;
    CAnimalType& m_type;
    const CBinaryMap2D& m_map;
    float m_step = 0.0f;
};

void CAbstractAnimalStep::Run()
{
    CPopulationAnimal& animal = m_animal;
    // The time since this animal's own last update, not the frame time, so animals may be stepped
    // at different intervals without losing time.
    const float step = m_manager.GetElapsedTime() - animal.lastUpdateTime;
    m_step = step;
    animal.lastUpdateTime = m_manager.GetElapsedTime();
    animal.timeSinceClue += step;
    if (animal.character)
    {
        CVector3f position;
        CVector3f forward;
        // Length of the forward vector on the ground plane. It is 0 when there is no transform or
        // the animal faces straight up or down, and then the old direction stays.
        const float length = animal.character->GetTransform(position, forward)
                                 ? std::sqrt(forward.x * forward.x + forward.z * forward.z)
                                 : 0.0f;
        if (length > 0.0f)
        {
            m_record.directionU = forward.x / length;
            // V runs against z, hence the sign. A forward of x 3, z 4 has length 5 and gives the
            // direction (0.6, -0.8).
            m_record.directionV = -forward.z / length;
        }
    }
    // Taken once before the branch, so the damage due in this step reaches either the character or
    // the abstract health, not both.
    const float damage = m_manager.StepDamageOverTime(animal, m_type);
    if (animal.character)
    {
        if (damage > 0.0f)
            animal.character->ApplyDamage(damage);
        // The character owns the health while it exists; the copy is refreshed after the damage so
        // that later checks in this step see the new value.
        animal.health = animal.character->GetHealth();
        m_manager.UpdateSpawned(animal, m_manager.GetCameraPosition(), step);
    }
    else
    {
        // An animal already at zero is skipped, so the abstract death is triggered only in the
        // step that uses up the health.
        if (animal.health > 0.0f)
        {
            animal.health -= damage;
            if (animal.health <= 0.0f)
                m_manager.DieAbstract(animal);
        }
        StateStep(step);
    }
    Immobilization(step);
    // Done before the leader check below, so that a group whose leader died in this step has had
    // its election by then.
    if (animal.group && animal.group->leader == &animal && animal.IsDead())
        animal.group->ElectLeader();
    if (AbstractIsLeaderOrAlone(animal))
    {
        // With a character the abstract state is not advanced, so its last action tells whether it
        // roams.
        const bool roaming = animal.character ? m_record.lastActionCode == 2
                                              : m_record.state == SAbstractAnimalState::kStateRoaming;
        if (roaming)
            AttractMaps(step);
        else
        {
            // A target picked while roaming must not outlive it. The timer restarts too, so the
            // next search comes a full interval after roaming resumes.
            m_record.attracted = false;
            m_record.attractU = m_record.attractV = 0.0f;
            m_record.attractCheckTimer = 0.0f;
        }
    }
    const CVector3f& camera = m_manager.GetCameraPosition();
    const float dx = NWorldGrid::ToX(animal.u) - camera.x;
    const float dz = NWorldGrid::ToZ(animal.v) - camera.z;
    m_manager.UpdateIndicator(animal, dx * dx + dz * dz, step);
    if (animal.callSoundPlaying && !animal.callSounds.IsPlaying())
        animal.callSoundPlaying = false;
    animal.callSounds.ReleaseStopped();
}

// Advances an animal without a character by its state. A case that breaks goes on to the spawn
// check at the end, while initialising and disabled animals return before it. States without a
// case of their own, such as stuck and dead, do nothing here but can still spawn.
void CAbstractAnimalStep::StateStep(float step)
{
    const int32_t state = m_record.state;
    const float roam = m_type.roamSpeedNormalised;
    switch (state)
    {
    case SAbstractAnimalState::kStateInitialising:
    {
        // Plays through the animal's past in pieces of up to 30 s per step, whatever the real step
        // is. An initial time of 70 s takes three steps of 30, 30 and 10 s. If the animal does not
        // move while initialising, the time simply runs down.
        const float time = std::min(30.0f, m_record.initialTime);
        if (m_record.movesWhileInitialising && time > 0.0f)
            RoamingMove(roam, time);
        m_record.initialTime -= time;
        // The move may have ended in the stuck state, which must not be overwritten with roaming.
        if (m_record.initialTime <= 0.0f && m_record.state == SAbstractAnimalState::kStateInitialising)
            m_record.state = SAbstractAnimalState::kStateRoaming;
        return;
    }
    case SAbstractAnimalState::kStateRoaming:
    {
        // The threat check comes before the move. If it changes the state, the roaming move is
        // dropped and the new state acts in the next step.
        ThreatCheck(step);
        if (m_record.state != SAbstractAnimalState::kStateRoaming)
            break;
        const bool follower = m_animal.group && m_animal.group->leader != &m_animal;
        // Followers walk at one to two times the roaming speed, which lets them catch up with
        // their leader.
        RoamingMove(roam * (follower ? m_manager.RandomFloat(1.0f, 2.0f) : 1.0f), step);
        DayTimeCheck();
        break;
    }
    case SAbstractAnimalState::kStateEating:
        ThreatCheck(step);
        // Eating lasts until the next step here: unless a threat took over, the animal goes back
        // to roaming.
        if (m_record.state == SAbstractAnimalState::kStateEating)
            m_record.state = SAbstractAnimalState::kStateRoaming;
        break;
    case SAbstractAnimalState::kStateFleeing:
        ThreatCheck(step);
        if (m_record.state != SAbstractAnimalState::kStateFleeing)
            break;
        DirectedMove(m_record.speed, step);
        // Falls by one fifteenth per second, so a level of 1 is gone after 15 s.
        m_record.threatLevel -= step * 0.0666667f;
        // Flight ends at 600 m from the nearest threat or when the level is used up. A threat
        // check that finds nobody sets the distance to FLT_MAX, which ends it as well.
        if (m_record.nearestThreatDistance >= kAbstractCalmDistance || m_record.threatLevel <= 0.0f)
        {
            m_record.state = SAbstractAnimalState::kStateCalming;
            m_record.threatLevel = 0.0f;
            m_record.calmTimer = kAbstractCalmSeconds;
        }
        break;
    case SAbstractAnimalState::kStateAvoiding:
        ThreatCheck(step);
        // No state test is needed before the move, because the threat check can only set this same
        // state again. Once it leaves no avoidance vector, the animal returns to roaming.
        DirectedMove(m_record.speed, step);
        if (m_record.avoidU == 0.0f && m_record.avoidV == 0.0f)
        {
            m_record.threatLevel = 0.0f;
            m_record.state = SAbstractAnimalState::kStateRoaming;
        }
        break;
    case SAbstractAnimalState::kStateSleeping:
        // The clock may wake the animal and the threat check may drive it off. Either way it
        // leaves its bed, and the clue below marks the place before it has moved.
        DayTimeCheck();
        ThreatCheck(step);
        if (m_record.state != SAbstractAnimalState::kStateSleeping &&
            m_record.state != SAbstractAnimalState::kStateDead &&
            m_record.state != SAbstractAnimalState::kStateDisabled)
            DropBeddingClue(m_animal.u, m_animal.v, 0.0f);
        break;
    case SAbstractAnimalState::kStateCalming:
        ThreatCheck(step);
        if (m_record.state != SAbstractAnimalState::kStateCalming)
            break;
        // Still uneasy, it moves at 1.1 to 1.5 times the roaming speed until the 60 s set at the
        // end of the flight have run down.
        RoamingMove(roam * m_manager.RandomFloat(1.1f, 1.5f), step);
        m_record.calmTimer -= step;
        if (m_record.calmTimer <= 0.0f)
            m_record.state = SAbstractAnimalState::kStateRoaming;
        break;
    case SAbstractAnimalState::kStateDisabled:
        return;
    default:
        break;
    }
    const CVector3f& camera = m_manager.GetCameraPosition();
    const CVector3f at = m_animal.GetWorldPosition(false);
    const float dx = at.x - camera.x;
    const float dz = at.z - camera.z;
    // Only the ground distance to the camera counts, compared as squares. Even within range
    // nothing spawns during the grace period after the start, nor an animal with a negative paper
    // doll.
    const float spawnDistance = m_manager.GetSettings().animalSpawnDist;
    if (dx * dx + dz * dz < spawnDistance * spawnDistance &&
        m_record.state != SAbstractAnimalState::kStateDisabled &&
        m_manager.GetElapsedTime() > CAnimalPopulationManager::kSpawnGraceSeconds && m_animal.paperDoll >= 0)
        m_manager.SpawnAnimal(m_animal);
}

void CAbstractAnimalStep::Immobilization(float step)
{
    SAbstractAnimalState& record = m_record;
    // While the timer runs nothing else is decided, so the present condition holds until it has
    // run out.
    if (record.immobilizationTimer > 0.0f)
    {
        record.immobilizationTimer -= step;
        return;
    }
    // Bleeding lifts the immobilization and keeps it from being set again below.
    if (record.bleedingStarted)
    {
        record.immobilized = false;
        return;
    }
    const int32_t state = record.state;
    const bool still =
        state == SAbstractAnimalState::kStateRoaming || state == SAbstractAnimalState::kStateEating ||
        state == SAbstractAnimalState::kStateStuck || state == SAbstractAnimalState::kStateCalming;
    // Only a calm or stuck animal can become immobilized, and once it is, the health check is not
    // repeated.
    if (!still || record.immobilized)
        return;
    // Damage still to come will kill it anyway, so it is not held in place.
    if (m_manager.PendingDamageOverTime(m_animal) >= m_animal.health)
        return;
    record.immobilized = m_animal.health < m_type.immobilizedAtHealthThreshold;
}

void CAbstractAnimalStep::AttractMaps(float step)
{
    SAbstractAnimalState& record = m_record;
    // Time gathers up to the type's interval and is reset before the draw, so an unlucky draw
    // costs a whole further interval.
    record.attractCheckTimer += step;
    if (record.attractCheckTimer < m_type.attractMapCheckInterval)
        return;
    record.attractCheckTimer = 0.0f;
    if (!(m_manager.RandomFloat(0.0f, 1.0f) < m_type.attractMapProbability))
        return;
    const int64_t columns = m_map.GetColumns();
    const int64_t rows = m_map.GetRows();
    if (columns == 0 || rows == 0)
        return;
    // With a target or already inside, only the animal's own cell is tested. A free cell on layer
    // 1 means it has arrived. A blocked one clears only the inside mark, so an animal still on its
    // way keeps its target, and one that has left searches again at a later check.
    if (record.attracted || record.inside)
    {
        if (m_map.IsBlocked(m_animal.u, m_animal.v, 1))
            record.inside = false;
        else
        {
            record.inside = true;
            record.attracted = false;
        }
        return;
    }
    static constexpr std::array<std::array<int32_t, 2>, 8> kDirections = {
        {{-1, 0}, {1, 0}, {0, 1}, {0, -1}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
    // Directions are drawn without repeats: the one picked is replaced by the last of those
    // remaining, and the count shrinks. With 8 left and pick 2, slot 2 takes over entry 7.
    std::array<int32_t, 8> left = {0, 1, 2, 3, 4, 5, 6, 7};
    int32_t remaining = 8;
    const int64_t ownRow = int64_t(std::floor(m_animal.v * float(rows)));
    const int64_t ownColumn = int64_t(std::floor(m_animal.u * float(columns)));
    while (remaining > 0)
    {
        const int32_t pick = m_manager.RandomIndex(remaining);
        const auto& direction = kDirections[size_t(left[size_t(pick)])];
        left[size_t(pick)] = left[size_t(remaining - 1)];
        --remaining;
        // Looks at the own cell and up to nine more along this direction. The first suitable cell
        // in the drawn order wins, even if another direction holds a nearer one.
        for (int32_t k = 0; k < 10; ++k)
        {
            const int64_t column = ownColumn + direction[0] * k;
            const int64_t row = ownRow + direction[1] * k;
            if (column < 0 || row < 0 || column >= columns || row >= rows)
                break;
            if (m_map.IsCellBlocked(row, column, 1))
                continue;
            // The animal already stands on a suitable cell, so it needs no target.
            if (k == 0)
            {
                record.inside = true;
                record.attracted = false;
                return;
            }
            // The target is the low corner of the cell: column 512 of 1024 gives 0.5.
            record.attractU = float(column) / float(columns);
            record.attractV = float(row) / float(rows);
            record.attracted = true;
            record.inside = false;
            return;
        }
    }
}

void CAbstractAnimalStep::ThreatCheck(float step)
{
    // Without threat populations nothing in the record changes, so values set elsewhere, such as
    // the avoidance vector, remain.
    if (m_type.threatPopulations.empty())
        return;
    SAbstractAnimalState& record = m_record;
    // The timer is set when a directed move has to go round an obstacle. Until it runs out the old
    // result stays in force.
    record.threatCheckTimer = std::max(0.0f, record.threatCheckTimer - step);
    if (record.threatCheckTimer > 0.0f)
        return;
    record.avoidU = record.avoidV = 0.0f;
    record.nearestThreatRatio = FLT_MAX;
    record.nearestThreatDistance = FLT_MAX;
    bool found = false;
    for (const SThreatPopulation& entry : m_type.threatPopulations)
    {
        if (!entry.population)
            continue;
        // The distance at which a population alarms this animal depends on the animal's sex. It is
        // given in metres and converted here.
        const float limit =
            (m_animal.sex == CPopulationAnimal::E_MALE ? entry.male : entry.female) / NWorldGrid::kWorldSize;
        for (const auto& other : entry.population->GetAnimals())
        {
            // An animal's own population can be among the threats, so it has to skip itself; the
            // dead and disabled frighten nobody.
            if (other->serialNumber == m_animal.serialNumber || !AbstractIsLiving(*other))
                continue;
            const float du = m_animal.u - other->u;
            const float dv = m_animal.v - other->v;
            const float squared = du * du + dv * dv;
            if (!(squared < limit * limit))
                continue;
            const float distance = std::sqrt(squared);
            const float ratio = distance / limit;
            // Each threat pushes straight away from itself, scaled by one minus the ratio. With a
            // limit of 100 m, a threat 25 m away adds 25 x 0.75 = 18.75 m, and one at the limit
            // adds next to nothing.
            record.avoidU += du * (1.0f - ratio);
            record.avoidV += dv * (1.0f - ratio);
            found = true;
            // The nearest threat is chosen by share of its limit, not by distance: 50 m of 200 m
            // (0.25) outranks 30 m of 40 m (0.75). The stored distance belongs to the one chosen.
            if (ratio < record.nearestThreatRatio)
            {
                record.nearestThreatRatio = ratio;
                record.nearestThreatDistance = distance;
            }
        }
    }
    if (found)
    {
        const float length = std::sqrt(record.avoidU * record.avoidU + record.avoidV * record.avoidV);
        // Threats on opposite sides can cancel out exactly; the zero vector is then kept instead
        // of being divided by its length.
        if (length > 0.0f)
        {
            record.avoidU /= length;
            record.avoidV /= length;
        }
    }
    // No push, no change of state. StateStep reads the same zero vector as the sign that avoiding
    // is over.
    if (record.avoidU == 0.0f && record.avoidV == 0.0f)
        return;
    record.headingU = record.avoidU;
    record.headingV = record.avoidV;
    record.state = SAbstractAnimalState::kStateAvoiding;
    // In the outer half of the limit the animal walks away at roaming speed; closer than that it
    // runs.
    record.speed = record.nearestThreatRatio > 0.5f ? m_type.roamSpeedNormalised : m_type.fleeSpeedNormalised;
}

void CAbstractAnimalStep::DayTimeCheck()
{
    SAbstractAnimalState& record = m_record;
    const IPopulationWorld& world = m_manager.GetWorld();
    const float hour = world.GetHourOfDay();
    // A follower outside its group's radius neither falls asleep nor stays asleep, so it can
    // rejoin the leader.
    const bool far = AbstractIsTooFarFromLeader(m_animal);
    if (record.state == SAbstractAnimalState::kStateSleeping)
    {
        if (hour > record.sleepEnd || far)
            record.state = SAbstractAnimalState::kStateRoaming;
        return;
    }
    if (!(hour > record.sleepStart && hour < record.sleepEnd) || far)
        return;
    const CVector3f at = m_animal.GetWorldPosition(false);
    const int32_t ground = world.GetGroundKind(at);
    // Ground kinds 0 and 3 are no place to lie down, nor is a slope steeper than about 20 degrees,
    // whose normal has a y below 0.94.
    if (ground == 0 || ground == 3 || world.GetTerrainNormal(at).y < 0.94f)
        return;
    // A spawned animal also needs ground at 201 m or higher; the abstract one is not held to this.
    if (m_animal.character && world.GetTerrainHeight(at) - 200.0f < 1.0f)
        return;
    record.state = SAbstractAnimalState::kStateSleeping;
}

float CAbstractAnimalStep::RoamingMove(float speed, float time)
{
    if (m_record.state == SAbstractAnimalState::kStateStuck || m_record.immobilized)
        return m_record.nearestThreatDistance;
    // Decided once for the whole move, although the distance to the player changes a little with
    // each pass.
    const bool keepAway = m_manager.ShouldKeepAway(m_animal);
    // The distance to cover in this step, used up pass by pass.
    float left = speed * time;
    while (left > 0.0f && m_record.state != SAbstractAnimalState::kStateStuck)
    {
        // A direction is kept for a whole segment, and what remains of it carries over to the next
        // step.
        if (m_record.segmentLeft <= 0.0f)
            ChooseDirection(keepAway);
        // A pass that fails uses up no distance, so going on would loop without end.
        if (!MoveOnePass(left, speed, false))
            break;
    }
    return m_record.nearestThreatDistance;
}

// Moves on a heading set by a threat or an alarm. Unlike RoamingMove it never draws a new
// direction; only an obstacle turns the animal aside.
float CAbstractAnimalStep::DirectedMove(float speed, float time)
{
    if (m_record.state == SAbstractAnimalState::kStateStuck || m_record.immobilized)
        return m_record.nearestThreatDistance;
    // An alarm starts a flight without an avoidance vector: the heading stays.
    if (m_record.threatCheckTimer == 0.0f && (m_record.avoidU != 0.0f || m_record.avoidV != 0.0f))
    {
        // Taken only while the timer is at zero. After a detour it runs for 5 s, and the animal
        // keeps the way round instead of turning back into the obstacle.
        m_record.directionU = m_record.avoidU;
        m_record.directionV = m_record.avoidV;
    }
    float left = speed * time;
    while (left > 0.0f && m_record.state != SAbstractAnimalState::kStateStuck)
        if (!MoveOnePass(left, speed, true))
            break;
    return m_record.nearestThreatDistance;
}

bool CAbstractAnimalStep::MoveOnePass(float& left, float speed, bool directed)
{
    // An empty map has no cells to step through, and dividing by its size must be avoided.
    const float columns = float(m_map.GetColumns());
    if (columns == 0.0f || m_map.GetRows() == 0)
        return false;
    // Looks one cell width ahead, so that a blocked cell is noticed before the animal stands in
    // it.
    float nextU = m_animal.u + m_record.directionU / columns;
    float nextV = m_animal.v + m_record.directionV / columns;
    if (m_map.IsBlocked(nextU, nextV, 0))
    {
        if (!FindFreeNeighbour(nextU, nextV))
            return false;
        // Holds off the next threat check and the avoidance heading, so the detour chosen here is
        // followed for a while.
        if (directed)
            m_record.threatCheckTimer = 5.0f;
    }
    const float du = nextU - m_animal.u;
    const float dv = nextV - m_animal.v;
    const float distance = std::sqrt(du * du + dv * dv);
    // A direction of zero length leads nowhere; stopping here also avoids the division below.
    if (!(distance > 0.0f))
        return false;
    m_record.directionU = du / distance;
    m_record.directionV = dv / distance;
    const float moved = std::min(left, distance / columns);
    m_animal.u += m_record.directionU * moved;
    m_animal.v += m_record.directionV * moved;
    // The same distance is charged to the segment, the step and the clue spacing, so the three
    // cannot drift apart.
    m_record.segmentLeft -= moved;
    left -= moved;
    m_animal.distanceSinceClue += moved;
    if (m_record.state == SAbstractAnimalState::kStateInitialising)
    {
        // A track laid while initialising gets its age from the initial time still to run, so
        // those from the start of the simulated past are the oldest. It is forced because hardly
        // any real time passes between such tracks.
        const float age = speed > 0.0f ? std::max(0.0f, m_record.initialTime - moved / speed) : 0.0f;
        DropClues(m_record.directionU, m_record.directionV, age, true, false);
    }
    else
        DropClues(m_record.directionU, m_record.directionV, 0.0f, false,
                  m_record.state == SAbstractAnimalState::kStateFleeing);
    return true;
}

void CAbstractAnimalStep::RandomDirection()
{
    const float a = m_manager.RandomFloat(-1.0f, 1.0f);
    const float b = m_manager.RandomFloat(-1.0f, 1.0f);
    const float length = std::sqrt(a * a + b * b);
    // Should both draws be zero, the direction falls back to +u, so it always has length 1.
    m_record.directionU = length > 0.0f ? a / length : 1.0f;
    m_record.directionV = length > 0.0f ? b / length : 0.0f;
}

void CAbstractAnimalStep::SetDirectionTowards(float du, float dv)
{
    const float length = std::sqrt(du * du + dv * dv);
    // Already on the target there is no direction to it, and a random one takes its place.
    if (!(length > 0.0f))
    {
        RandomDirection();
        return;
    }
    m_record.directionU = du / length;
    m_record.directionV = dv / length;
}

// Picks the heading for the next segment, the first that applies: towards an attraction for a
// roaming leader or loner, back to the leader for a straggler, away from the player, or else a
// slight random turn.
void CAbstractAnimalStep::ChooseDirection(bool keepAway)
{
    SAbstractAnimalState& record = m_record;
    const SPopulationGroup* group = m_animal.group;
    const bool follower = group && group->leader && group->leader != &m_animal;
    if (AbstractIsLeaderOrAlone(m_animal) && record.state == SAbstractAnimalState::kStateRoaming &&
        record.attracted)
        SetDirectionTowards(record.attractU - m_animal.u, record.attractV - m_animal.v);
    else if (follower &&
             (record.state == SAbstractAnimalState::kStateInitialising ||
              record.state == SAbstractAnimalState::kStateRoaming) &&
             AbstractIsTooFarFromLeader(m_animal))
    {
        const CPopulationAnimal& leader = *group->leader;
        // Aims at a random point in the group's circle rather than at the leader, so that
        // stragglers do not all end up on one spot.
        const float radius = m_manager.RandomFloat(0.0f, group->radius / NWorldGrid::kWorldSize);
        const float angle = m_manager.RandomFloat(0.0f, 6.2831855f);
        float targetU = leader.u + radius * std::cos(angle);
        float targetV = leader.v + radius * std::sin(angle);
        if (leader.stateRecord.state == SAbstractAnimalState::kStateRoaming)
        {
            // A roaming leader moves on in the meantime, so the aim is shifted 10 m along its
            // heading.
            targetU += leader.stateRecord.directionU * kAbstractTenMetres;
            targetV += leader.stateRecord.directionV * kAbstractTenMetres;
        }
        SetDirectionTowards(targetU - m_animal.u, targetV - m_animal.v);
    }
    else if (keepAway)
    {
        // The player's u and v are carried in x and z of the vector.
        const CVector3f player = m_manager.GetPlayerUV();
        SetDirectionTowards(m_animal.u - player.x, m_animal.v - player.z);
    }
    else
    {
        const float turn = m_manager.RandomFloat(-1.0f, 1.0f) * kAbstractTurn;
        const float c = std::cos(turn);
        const float s = std::sin(turn);
        // Rotates the old direction by up to 36 degrees either way, which keeps its length and
        // gives a winding path without sharp corners.
        const float u = record.directionU * c - record.directionV * s;
        const float v = record.directionU * s + record.directionV * c;
        record.directionU = u;
        record.directionV = v;
    }
    // Whatever the choice, it holds for the next 10 m.
    record.segmentLeft = kAbstractTenMetres;
}

bool CAbstractAnimalStep::FindFreeNeighbour(float& nextU, float& nextV)
{
    const int64_t columns = m_map.GetColumns();
    const int64_t rows = m_map.GetRows();
    const int64_t row = int64_t(std::floor(m_animal.v * float(rows)));
    const int64_t column = int64_t(std::floor(m_animal.u * float(columns)));
    // Cells must beat this value, the score of a cell straight behind. Rounding aside, an animal
    // whose only free neighbour lies directly behind it is therefore treated as stuck.
    float best = -1.0f;
    int64_t bestRow = -1;
    int64_t bestColumn = -1;
    for (int64_t r = row - 1; r <= row + 1; ++r)
        for (int64_t c = column - 1; c <= column + 1; ++c)
        {
            if ((r == row && c == column) || r < 0 || c < 0 || r >= rows || c >= columns)
                continue;
            if (m_map.IsCellBlocked(r, c, 0))
                continue;
            const float dc = float(c - column);
            const float dr = float(r - row);
            const float length = std::sqrt(dc * dc + dr * dr);
            // Cosine of the angle between the heading and the cell. Dividing by the length makes
            // diagonals comparable: heading +u, the cell ahead scores 1 and the one diagonally
            // ahead about 0.71.
            const float score = (m_record.directionU * dc + m_record.directionV * dr) / length;
            if (score > best)
            {
                best = score;
                bestRow = r;
                bestColumn = c;
            }
        }
    if (bestRow < 0)
    {
        const CVector3f at = m_animal.GetWorldPosition(false);
        DebugPrintf("ANIMAL FREEZED AT %f %f %f\n", double(at.x),
                    double(m_manager.GetWorld().GetTerrainHeight(at)), double(at.z));
        // With no cell to go to the animal is marked stuck, which ends the loops of both kinds of
        // move and prevents later ones.
        m_record.state = SAbstractAnimalState::kStateStuck;
        return false;
    }
    // A random point inside the chosen cell, so that animals passing the same obstacle do not all
    // walk through its corner.
    nextU = m_manager.RandomFloat(0.0f, 1.0f / float(columns)) + float(bestColumn) / float(columns);
    nextV = m_manager.RandomFloat(0.0f, 1.0f / float(rows)) + float(bestRow) / float(rows);
    return true;
}

void CAbstractAnimalStep::DropClues(float directionU, float directionV, float age, bool forced, bool fleeing)
{
    CPopulationAnimal& animal = m_animal;
    if (animal.character)
    {
        const bool inBed = animal.character->IsInBed();
        // Getting up shows as a change from the stored flag to the current one. An animal that is
        // dead or immobilized did not get up by itself and leaves no bed.
        if (animal.inBed && !inBed && !animal.IsDead() && !m_record.immobilized)
            DropBeddingClue(animal.u, animal.v, age);
        animal.inBed = inBed;
    }
    else
        animal.inBed = false;
    if (animal.distanceSinceClue < animal.nextClueDistance)
        return;
    // Returns without resetting the counters, so the clue stays due and can be laid once the
    // animal is back on the ground.
    if (animal.character && (animal.character->IsAirborne() || animal.character->GetHealth() <= 0.0f))
        return;
    if (!forced && !(animal.timeSinceClue > m_type.minClueTime))
        return;
    bool placed = false;
    if (AbstractMayReport(animal))
    {
        if (fleeing)
            placed = m_manager.AddClue(animal, m_type.fleeingClueType, animal.u, animal.v, directionU,
                                       directionV, age, true, true);
        else if (!m_type.randomClueTypes.empty())
            placed = m_manager.AddClue(animal, PickRandomClueType(), animal.u, animal.v, directionU,
                                       directionV, age, true, false);
    }
    // A clue laid sets a new random gap from the type's range. If none was laid, the next attempt
    // comes after 2 m.
    animal.nextClueDistance =
        placed ? m_manager.RandomFloat(m_type.minClueDist, m_type.maxClueDist) / NWorldGrid::kWorldSize
               : kAbstractTwoMetres;
    animal.distanceSinceClue = 0.0f;
    animal.timeSinceClue = 0.0f;
}

// The first type whose running sum of weights exceeds a draw in 0..1, else
// the last.
int32_t CAbstractAnimalStep::PickRandomClueType()
{
    const float r = m_manager.RandomFloat(0.0f, 1.0f);
    const auto& types = m_manager.GetClueManager().GetClueTypes();
    float sum = 0.0f;
    for (const int32_t index : m_type.randomClueTypes)
    {
        // With weights 0.2 and 0.3, a draw of 0.4 passes over the first sum, 0.2, and picks the
        // second at 0.5.
        sum += types[size_t(index)]->probability;
        if (sum > r)
            return index;
    }
    // Also catches weights that add up to less than the draw. The list must not be empty, which
    // DropClues checks before it calls.
    return m_type.randomClueTypes.back();
}

void CAbstractAnimalStep::DropBeddingClue(float u, float v, float age)
{
    CPopulationAnimal& animal = m_animal;
    // A negative type means that this kind of animal leaves no beds.
    if (!AbstractMayReport(animal) || m_type.beddingClueType < 0)
        return;
    const float du = u - animal.lastBeddingU;
    const float dv = v - animal.lastBeddingV;
    // Beds of one animal have to be more than 50 m apart, so dozing off again nearby leaves no
    // second one.
    if (!(du * du + dv * dv > kAbstractBeddingSpacingSquared))
        return;
    if (animal.character)
    {
        CVector3f position;
        CVector3f forward;
        if (animal.character->GetTransform(position, forward))
        {
            // With a character, the mark is placed half a metre behind its position.
            const CVector3f behind = position - forward * 0.5f;
            u = NWorldGrid::ToU(behind.x);
            v = NWorldGrid::ToV(behind.z);
        }
    }
    animal.lastBeddingU = u;
    animal.lastBeddingV = v;
    m_manager.AddClue(animal, m_type.beddingClueType, u, v, 0.0f, 0.0f, age, false, false);
}
} // namespace

namespace NAbstractAnimal
{
// Runs this one part of a step without the rest. The step given counts down the check timer, so 0
// leaves a running timer as it is.
void ThreatCheck(CAnimalPopulationManager& manager, CPopulationAnimal& animal, float step)
{
    CAbstractAnimalStep(manager, animal).ThreatCheck(step);
}

void DayTimeCheck(CAnimalPopulationManager& manager, CPopulationAnimal& animal)
{
    CAbstractAnimalStep(manager, animal).DayTimeCheck();
}

// Uses the direction in the record, an age of 0 and no forcing, so the type's minimum time between
// clues still applies.
void DropClues(CAnimalPopulationManager& manager, CPopulationAnimal& animal, bool fleeing)
{
    CAbstractAnimalStep(manager, animal)
        .DropClues(animal.stateRecord.directionU, animal.stateRecord.directionV, 0.0f, false, fleeing);
}
} // namespace NAbstractAnimal

void CPopulationAnimal::Update() { CAbstractAnimalStep(population->GetManager(), *this).Run(); }

void CAnimalPopulationManager::StepAnimal(CPopulationAnimal& animal) { animal.Update(); }

void CAnimalPopulationManager::InitAbstractState(CPopulationAnimal& animal)
{
    SAbstractAnimalState& record = animal.stateRecord;
    const CAnimalType& type = animal.GetPopulation().GetType();
    // Has to come first: it zeroes the attraction timer, which is then set to a random value so
    // that animals do not all search in the same step.
    ResetAbstractState(animal);
    record.attractCheckTimer = RandomFloat(0.0f, 10.0f);
    record.speed = type.fleeSpeedNormalised;
    const float a = RandomFloat(-1.0f, 1.0f);
    const float b = RandomFloat(-1.0f, 1.0f);
    const float length = std::sqrt(a * a + b * b);
    record.directionU = length > 0.0f ? a / length : 1.0f;
    record.directionV = length > 0.0f ? b / length : 0.0f;
    CAtomicLcg& shared = SharedAnimalRandom();
    const float r1 = shared.Unit();
    const float r2 = shared.Unit();
    // Both hours are drawn within the type's ranges. Tired from 10 to 12 with 0.5 gives 11;
    // sleeping 2 to 4 hours with 0.25 adds 2.5, so sleep ends at 13.5.
    record.sleepStart = type.tiredStart + (type.tiredEnd - type.tiredStart) * r1;
    record.sleepEnd = record.sleepStart + type.sleepMin + (type.sleepMax - type.sleepMin) * r2;
}

// Sends the animal back to initialising and clears attraction, interests and immobilization.
// Direction, sleeping hours and the threat values are not touched.
void CAnimalPopulationManager::ResetAbstractState(CPopulationAnimal& animal)
{
    SAbstractAnimalState& record = animal.stateRecord;
    const CAnimalType& type = animal.GetPopulation().GetType();
    record.state = SAbstractAnimalState::kStateInitialising;
    if (type.roamSpeedNormalised > 0.0f)
        record.initialTime = type.initializationDist / type.roamSpeedNormalised;
    else
    {
        DebugPrintf("CAnimalPopulationManager: animal type %s roams at %f, no initial roaming.\n",
                    type.GetName(), double(type.roamSpeed));
        // With no time to play through, the first step goes straight on to roaming.
        record.initialTime = 0.0f;
    }
    record.immobilized = false;
    record.bleedingStarted = false;
    record.attracted = false;
    record.attractU = record.attractV = 0.0f;
    record.attractCheckTimer = 0.0f;
    record.interestStatus = 0;
    record.currentInterest = -1;
    record.visitTimer = 0.0f;
    animal.visitedInterests.clear();
}

bool CAnimalPopulationManager::ShouldKeepAway(const CPopulationAnimal& animal) const
{
    const SPopulationGroup* group = animal.group;
    // Only a leader or a loner is turned away; other members are kept near by following their
    // leader.
    if (group && group->leader != &animal)
        return false;
    const int32_t spawned = int32_t(m_spawned.size());
    const int32_t members = group ? int32_t(group->members.size()) : 0;
    // Asks whether the whole group would reach the limit if it spawned. With a limit of 20 and 15
    // spawned, a group of 5 is already kept away. A loner adds nothing to the count.
    if (spawned + members < m_settings.spawnTargetLimit)
        return false;
    const float du = animal.u - m_playerU;
    const float dv = animal.v - m_playerV;
    return du * du + dv * dv < m_settings.pushbackRadiusSquared;
}

// Tracks the nearest unvisited interest and returns 0 for none, 1 for arrived and 2 for on the
// way. The out record is filled as soon as an interest is found, even if it proves too far and the
// result is 0.
int32_t CAnimalPopulationManager::UpdateInterest(CPopulationAnimal& animal, float step, SInterestRecord& out)
{
    SAbstractAnimalState& record = animal.stateRecord;
    const CAnimalType& type = animal.GetPopulation().GetType();
    if (const SInterestRecord* nearest = animal.GetPopulation().FindNearestUnvisitedInterest(animal))
    {
        out = *nearest;
        const float du = out.u - animal.u;
        const float dv = out.v - animal.v;
        const float distance = std::sqrt(du * du + dv * dv);
        if (record.currentInterest == out.callNumber && record.interestStatus != 0)
        {
            if (out.minimumRadius >= distance)
            {
                record.visitTimer += step;
                // Time adds up only within the minimum radius. Once it is long enough the interest
                // joins the visited list, so the next search passes it over.
                if (record.visitTimer >= type.interestVisitDuration)
                {
                    record.visitTimer = 0.0f;
                    animal.visitedInterests.push_back(out.callNumber);
                }
                record.interestStatus = 1;
            }
            return record.interestStatus;
        }
        // Another interest has become the nearest. The old one had been reached, so it counts as
        // visited even though its time was not completed.
        if (record.interestStatus == 1)
        {
            animal.visitedInterests.push_back(record.currentInterest);
            record.visitTimer = 0.0f;
        }
        record.currentInterest = out.callNumber;
        record.interestTargetU = out.u;
        record.interestTargetV = out.v;
        if (out.minimumRadius >= distance)
            return record.interestStatus = 1;
        if (distance < out.radius)
            return record.interestStatus = 2;
    }
    // Nothing within range: the tracking is cleared, and only a group's leader may still be drawn
    // to the point set for the group.
    record.currentInterest = -1;
    record.interestStatus = 0;
    const SPopulationGroup* group = animal.group;
    if (!group || group->leader != &animal)
        return 0;
    const bool hasPoint =
        group->interestU != 0.0f || (group->interestV != 0.0f && group->interestTime > 0.0f);
    if (!hasPoint)
        return 0;
    const float du = group->interestU - animal.u;
    const float dv = group->interestV - animal.v;
    // The leader has arrived within 20 m of the point. This answer is only returned, while the
    // status in the record stays 0.
    return du * du + dv * dv <= kAbstractInterestLeaderRadius * kAbstractInterestLeaderRadius ? 1 : 2;
}

bool CAnimalPopulationManager::AddClue(CPopulationAnimal& animal, int32_t clueType, float u, float v,
                                       float directionU, float directionV, float age, bool spacingCheck,
                                       bool creator)
{
    const auto& types = m_clues->GetClueTypes();
    // Types can be negative when an animal has none of a kind, so the index is checked before it
    // is used.
    if (clueType < 0 || size_t(clueType) >= types.size())
        return false;
    const SClueType& type = *types[size_t(clueType)];
    const SClue* clue =
        m_clues->AddClue(animal, type, u, v, directionU, directionV, age, spacingCheck, creator);
    if (clue && animal.spawned)
        DebugPrintf("CClueManager: %s %d left %s at (%.1f, %.1f)\n",
                    animal.GetPopulation().GetType().GetName(), animal.serialNumber, type.name.c_str(),
                    double(NWorldGrid::ToX(u)), double(NWorldGrid::ToZ(v)));
    // Tells the caller whether a clue was really laid; DropClues sets the distance to the next
    // attempt by it.
    return clue != nullptr;
}
