/*
 * Turns what happens in the game into event records of the online session. The client's methods
 * check that reporting is on and a connection exists, then go through the connection, which adds
 * the record to its session only while connected. On the way, positions become whole numbers, and
 * directions and measurements become thousandths. An event that comes while there is no connection
 * is dropped here, not kept for later. The client's statistics are counted apart from this and do
 * not show whether a record was queued.
 */
#include "Base/Debug.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmConnection.h"
#include "Online/QuilmEventLists.h"
#include "Online/QuilmSession.h"
#include "Online/QuilmUnits.h"

#include <array>

namespace
{
struct SHitArea
{
    const char* name;
    int32_t bit;
};

// Names are compared exactly, including case: "Left Ear" has a capital E, "Left leg" a small l.
// Each area has its own bit, from 0x2 up to 0x200; 0x1 is left out because HitAreaMask sets it
// itself. A new row needs the array size raised too.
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

int32_t Truncated(float value) { return NQuilm::TruncateToInt(double(value)); }
// Keeps three decimals of a small value in an integer: 0.5 becomes 500.
int32_t Thousandths(float value) { return NQuilm::ScaleToInt(value, 1000.0f); }
} // namespace

// Organ n sets bit n - 1, so organs 1 and 3 give 0x5. Numbers outside 1 to 32 are skipped, since
// shifting by them would be undefined; duplicates change nothing, and an empty list gives 0.
int32_t CQuilmConnection::OrganMask(const std::vector<int32_t>& organs)
{
    uint32_t mask = 0;
    for (const int32_t organ : organs)
        if (organ >= 1 && organ <= 32)
            mask |= 1u << uint32_t(organ - 1);
    // The mask is built unsigned because organ 32 sets the top bit; the result is then negative as
    // an int32_t, with the same bits.
    return int32_t(mask);
}

int32_t CQuilmConnection::HitAreaMask(const std::vector<std::string>& hitAreas)
{
    // The lowest bit is set for every hit, also when the list is empty or holds no known name.
    // "Head" and "Neck" together give 0x1 | 0x2 | 0x10 = 0x13.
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
    // Held from the state check to the end of the add, so that both see the same connection state.
    const SLockedScope scope(m_lock);
    if (m_state != STATE_CONNECTED)
        return;
    // The order differs from this method's parameters: species comes before the animal's position,
    // and the distance after both masks. Nearly all are plain integers, so a swapped pair would
    // still compile.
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
    // The individual and the state go between the two positions, unlike in the parameter list
    // above.
    m_session->AddEventAnimalState(Truncated(player.x), Truncated(player.y), Truncated(player.z), individual,
                                   state, Truncated(animal.x), Truncated(animal.y), Truncated(animal.z));
    DebugPrintf("CQuilmConnection: animal state queued, individual %d, state %d\n", individual, state);
}

// Takes the position as integers already, so unlike its neighbours it converts nothing and passes
// its arguments on in the same order.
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

// The array parameter is really a pointer: the caller must supply 11 floats, as the length is not
// checked.
void CQuilmConnection::QueueTrophy(int32_t individual, const float values[11])
{
    const SLockedScope scope(m_lock);
    if (m_state != STATE_CONNECTED)
        return;
    // The index order is a contract with the caller. Values 0 to 3 are point counts and lose their
    // fraction; values 4 to 10 are measurements and go out in thousandths, so 0.125 becomes 125.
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

void CQuilmConnection::QueuePhotoSnapshot(const std::string& path, const CVector3f& player,
                                          const CVector3f& viewDirection, int32_t weather, int32_t time,
                                          int32_t fov, const CQuilmPhotoAnimalList* animals)
{
    // The lambda captures the arguments by reference, so it must have run by the time this method
    // returns. Its answer is not used here.
    IfConnected([&](CQuilmSession& session) {
        // Direction components between -1 and 1 would nearly all truncate to 0, hence the
        // thousandths: (0.6, 0, 0.8) goes out as 600, 0, 800. The animals pointer is passed on
        // unchecked.
        session.AddEventSnapshot(path, Truncated(player.x), Truncated(player.y), Truncated(player.z),
                                 Thousandths(viewDirection.x), Thousandths(viewDirection.y),
                                 Thousandths(viewDirection.z), weather, time, fov, animals);
        return true;
    });
}

void CQuilmConnection::QueueAnimalViewed(const CVector3f& player, int32_t location, int32_t individual,
                                         const CVector3f& animal, float fractionSeen, float secondsViewed)
{
    IfConnected([&](CQuilmSession& session) {
        // The fraction goes out in percent and the time in milliseconds: 0.25 seen for 1.5 seconds
        // becomes 25 and 1500.
        session.AddEventAnimalViewed(Truncated(player.x), Truncated(player.y), Truncated(player.z), location,
                                     individual, Truncated(animal.x), Truncated(animal.y), Truncated(animal.z),
                                     NQuilm::ScaleToInt(fractionSeen, 100.0f), Thousandths(secondsViewed));
        return true;
    });
}

void CQuilmConnection::QueueTrack(const CVector3f& player, int32_t location, int32_t individual,
                                  const CVector3f& track, int32_t trackType)
{
    IfConnected([&](CQuilmSession& session) {
        // Location and individual stand between the player's position and the track's, as in the
        // viewed record above.
        session.AddEventTrack(Truncated(player.x), Truncated(player.y), Truncated(player.z), location, individual,
                              Truncated(track.x), Truncated(track.y), Truncated(track.z), trackType);
        return true;
    });
}

// True means the message was put in the session's queue, not that it was delivered.
bool CQuilmConnection::QueueChatMessage(const std::string& destination, int32_t type, const std::string& text)
{
    return IfConnected([&](CQuilmSession& session) {
        // The session wants the type first, then the destination.
        session.AddEventMessage(type, destination, text);
        return true;
    });
}

void CQuilmConnection::QueuePlayerReason(const CVector3f& player, int32_t reason)
{
    IfConnected([&](CQuilmSession& session) {
        session.AddEventPlayerReason(Truncated(player.x), Truncated(player.y), Truncated(player.z), reason);
        return true;
    });
}

void CQuilmConnection::QueuePlayerPosition(const CVector3f& player)
{
    IfConnected([&](CQuilmSession& session) {
        // This record and the exit one below carry the same three numbers; only the session method
        // called tells them apart, so the two must not be swapped.
        session.AddEventPosition18(Truncated(player.x), Truncated(player.y), Truncated(player.z));
        return true;
    });
}

void CQuilmConnection::QueuePlayerPositionExit(const CVector3f& player)
{
    IfConnected([&](CQuilmSession& session) {
        session.AddEventPosition19(Truncated(player.x), Truncated(player.y), Truncated(player.z));
        return true;
    });
}

void CQuilmConnection::QueueShot(const CVector3f& player, const CVector3f& viewDirection, int32_t pose,
                                 int32_t location, int32_t weaponId, int32_t ammunitionId, int32_t scopeId,
                                 int32_t distanceCms, int32_t shotId)
{
    IfConnected([&](CQuilmSession& session) {
        // The position is truncated but the view direction scaled, as for a snapshot; the distance
        // is already in whole centimetres.
        session.AddEventShot(Truncated(player.x), Truncated(player.y), Truncated(player.z),
                             Thousandths(viewDirection.x), Thousandths(viewDirection.y),
                             Thousandths(viewDirection.z), pose, location, weaponId, ammunitionId, scopeId,
                             distanceCms, shotId);
        return true;
    });
}

void CQuilmConnection::QueueShotsAndItems(const CQuilmShotList* shots)
{
    IfConnected([&](CQuilmSession& session) {
        // The list is passed on as a pointer and not checked here, null included.
        session.AddEventItems(shots);
        return true;
    });
}

void CQuilmClient::ReportAnimalHit(const CVector3f& player, int32_t stance, int32_t hidingPlace,
                                   int32_t individual, const CVector3f& animal, int32_t species,
                                   int32_t distanceCms, int32_t weaponId, int32_t ammunitionId, int32_t scopeId,
                                   const std::vector<int32_t>& organs, const std::vector<std::string>& hitAreas,
                                   int32_t animalState, bool hasLicense, int32_t shotId)
{
    if (!m_eventReportingEnabled || !m_connection)
        return;
    m_connection->QueueAnimalHit(player, stance, hidingPlace, individual, animal, species, distanceCms, weaponId,
                                 ammunitionId, scopeId, organs, hitAreas, animalState, hasLicense, shotId);
    // Counted once a connection object exists, even if QueueAnimalHit dropped the record because
    // the state was not connected.
    ++m_statistics.shotsHit;
}

void CQuilmClient::ReportShot(const CVector3f& player, const CVector3f& viewDirection, int32_t pose,
                              int32_t location, int32_t weaponId, int32_t ammunitionId, int32_t scopeId,
                              int32_t distanceCms, int32_t shotId)
{
    // The weapon counts each shot fired itself.
    if (!m_eventReportingEnabled || !m_connection)
        return;
    m_connection->QueueShot(player, viewDirection, pose, location, weaponId, ammunitionId, scopeId, distanceCms,
                            shotId);
}

void CQuilmClient::ReportAnimalViewed(const CVector3f& player, int32_t location, int32_t individual,
                                      const CVector3f& animal, float fractionSeen, float secondsViewed)
{
    if (!m_eventReportingEnabled || !m_connection)
        return;
    m_connection->QueueAnimalViewed(player, location, individual, animal, fractionSeen, secondsViewed);
    // Counts reports, not animals: the same individual reported twice adds two.
    ++m_statistics.animalsSpotted;
}

void CQuilmClient::ReportTrophy(int32_t individual, const float values[11])
{
    if (!m_eventReportingEnabled || !m_connection)
        return;
    m_connection->QueueTrophy(individual, values);
}

void CQuilmClient::ReportTimeTaken(int32_t individual, float seconds)
{
    if (!m_eventReportingEnabled)
        return;
    // Unlike the other reports, a missing connection does not end the method: the tracked animal
    // is still counted below, and only the record is left out.
    if (m_connection)
        m_connection->IfConnected([&](CQuilmSession& session) {
            // Whole seconds only: 59.9 is sent as 59.
            session.AddEventTimeTaken(individual, Truncated(seconds));
            return true;
        });
    ++m_statistics.animalsTracked;
}

void CQuilmClient::ReportMiniGameScore(int32_t gameId, int32_t score)
{
    if (!m_eventReportingEnabled || !m_connection)
        return;
    // There is no Queue method for this record, so the client adds it to the session itself;
    // IfConnected still makes the connection check.
    m_connection->IfConnected([&](CQuilmSession& session) {
        session.AddEventMiniGameScore(gameId, score);
        return true;
    });
}

void CQuilmClient::ReportItemQuantity(const std::string& item, const std::string& parentItem, int32_t quantity)
{
    if (!m_eventReportingEnabled || !m_connection)
        return;
    m_connection->IfConnected([&](CQuilmSession& session) {
        session.AddEventItemQuantity(item, parentItem, quantity);
        return true;
    });
}

// Shares the switch of the event reports: with reporting off, no chat goes out either.
void CQuilmClient::SendChatStatus(const std::string& destination, const std::string& text, int32_t type)
{
    if (!m_eventReportingEnabled || !m_connection)
        return;
    // Type and text change places here. The result is ignored, so the caller does not learn of a
    // dropped message.
    m_connection->QueueChatMessage(destination, type, text);
}
