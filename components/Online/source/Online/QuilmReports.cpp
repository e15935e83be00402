#include "Base/Debug.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmConnection.h"
#include "Online/QuilmSession.h"

#include <array>

namespace
{
struct SHitArea
{
    const char* name;
    int32_t bit;
};

constexpr std::array<SHitArea, 9> kHitAreas = {{
    {"Head", 0x2},
    {"Left Ear", 0x4},
    {"Right Ear", 0x8},
    {"Neck", 0x10},
    {"Body", 0x20},
    {"Left leg", 0x40},
    {"Left front leg", 0x80},
    {"Right leg", 0x100},
    {"Right front leg", 0x200},
}};

int32_t Truncated(float value) { return int32_t(value); }
int32_t Thousandths(float value) { return int32_t(value * 1000.0f); }
} // namespace

int32_t CQuilmConnection::OrganMask(const std::vector<int32_t>& organs)
{
    uint32_t mask = 0;
    for (const int32_t organ : organs)
        if (organ >= 1 && organ <= 32)
            mask |= 1u << uint32_t(organ - 1);
    return int32_t(mask);
}

int32_t CQuilmConnection::HitAreaMask(const std::vector<std::string>& hitAreas)
{
    int32_t mask = 1;
    for (const std::string& name : hitAreas)
        for (const SHitArea& area : kHitAreas)
            if (name == area.name)
            {
                mask |= area.bit;
                break;
            }
    return mask;
}

void CQuilmConnection::QueueAnimalHit(const CVector3f& player, int32_t stance, int32_t hidingPlace,
                                      int32_t individual, const CVector3f& animal, int32_t species,
                                      int32_t distanceCms, int32_t weaponId, int32_t ammunitionId,
                                      int32_t scopeId, const std::vector<int32_t>& organs,
                                      const std::vector<std::string>& hitAreas, int32_t animalState,
                                      bool hasLicense, int32_t shotId)
{
    const SLockedScope scope(m_lock);
    if (m_state != STATE_CONNECTED)
        return;
    m_session->AddEventAnimalHit(
        Truncated(player.x), Truncated(player.y), Truncated(player.z), stance, hidingPlace, 0, individual,
        species, Truncated(animal.x), Truncated(animal.y), Truncated(animal.z), weaponId, ammunitionId,
        scopeId, OrganMask(organs), HitAreaMask(hitAreas), distanceCms, animalState, hasLicense, shotId);
    DebugPrintf("CQuilmConnection: animal hit queued, shot %d, %d cm, species %d\n", shotId, distanceCms,
                species);
}

void CQuilmConnection::QueueAnimalState(int32_t individual, const CVector3f& player, const CVector3f& animal,
                                        int32_t state)
{
    const SLockedScope scope(m_lock);
    if (m_state != STATE_CONNECTED)
        return;
    m_session->AddEventAnimalState(Truncated(player.x), Truncated(player.y), Truncated(player.z), individual,
                                   state, Truncated(animal.x), Truncated(animal.y), Truncated(animal.z));
    DebugPrintf("CQuilmConnection: animal state queued, individual %d, state %d\n", individual, state);
}

void CQuilmConnection::QueueAnimalData(int32_t individual, int32_t species, int32_t population, int32_t x,
                                       int32_t y, int32_t z, int32_t special, int32_t texture, int32_t gender,
                                       int32_t feature, int32_t weightGrams)
{
    const SLockedScope scope(m_lock);
    if (m_state != STATE_CONNECTED)
        return;
    m_session->AddEventAnimalData(individual, species, population, x, y, z, special, texture, gender, feature,
                                  weightGrams);
    DebugPrintf("CQuilmConnection: animal data queued, individual %d, species %d, feature %d, %d g\n",
                individual, species, feature, weightGrams);
}

void CQuilmConnection::QueueTrophy(int32_t individual, const float values[11])
{
    const SLockedScope scope(m_lock);
    if (m_state != STATE_CONNECTED)
        return;
    CQuilmSession::STrophyFeatures features;
    features.leftPoints = Truncated(values[0]);
    features.rightPoints = Truncated(values[1]);
    features.leftAbnormalPoints = Truncated(values[2]);
    features.rightAbnormalPoints = Truncated(values[3]);
    features.leftPalmWidth = Thousandths(values[4]);
    features.rightPalmWidth = Thousandths(values[5]);
    features.leftPalmLength = Thousandths(values[6]);
    features.rightPalmLength = Thousandths(values[7]);
    features.leftCircumference = Thousandths(values[8]);
    features.rightCircumference = Thousandths(values[9]);
    features.greatestSpan = Thousandths(values[10]);
    m_session->AddEventTrophy(individual, features);
}

void CQuilmClient::ReportTrophy(int32_t individual, const float values[11])
{
    if (!m_eventReportingEnabled || !m_connection)
        return;
    m_connection->QueueTrophy(individual, values);
}
