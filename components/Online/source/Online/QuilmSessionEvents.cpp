/*
 * Builds the statistics records of a session and queues the photos that go with some of them. A
 * public method passes its event code and a lambda to AddEvent, which locks the event mutex, opens
 * the next element of the JSON array and lets the lambda write the members. Photos take a second
 * path: NextPhotoHash draws a number from the shared counter and hashes it with the path, and
 * QueuePhoto hands the request to the transport. Item quantity and slot changes also update the
 * session's inventory under the same mutex, so the stores and the queue move together.
 */
#include "Base/Hash.h"
#include "Online/QuilmEventLists.h"
#include "Online/QuilmKeys.h"
#include "Online/QuilmRequest.h"
#include "Online/QuilmSession.h"

// Every record is an object with its "event" code and the members of its
// kind, appended at the end of the queue under the event mutex.
template <class Fill> void CQuilmSession::AddEvent(int32_t code, Fill fill)
{
    // Held until the record is complete, so another thread that takes the mutex cannot see a
    // half-written record or claim the same index. The fill runs under this lock and should stay
    // short.
    NPlatform::CScopedLock lock(m_eventMutex);
    // Indexing one past the end makes the JSON array grow by a null element, which turns into an
    // object at the first member written. With 3 records queued, index 3 creates the fourth. This
    // works as long as m_eventCount equals the array's size, so code that empties or replaces the
    // queue has to set both.
    Json::Value& record = m_events[static_cast<Json::ArrayIndex>(m_eventCount)];
    record["event"] = code;
    fill(record);
    // Raised only after the fill, still under the lock, so the count covers finished records.
    ++m_eventCount;
}

namespace
{
// The "player_" names keep the player's place apart from the plain x, y and z of SetPosition, so
// one record can hold both.
void SetPlayerPosition(Json::Value& record, int32_t playerX, int32_t playerY, int32_t playerZ)
{
    record["player_x"] = playerX;
    record["player_y"] = playerY;
    record["player_z"] = playerZ;
}

void SetPosition(Json::Value& record, int32_t x, int32_t y, int32_t z)
{
    record[NQuilm::kX] = x;
    record[NQuilm::kY] = y;
    record[NQuilm::kZ] = z;
}

void SetView(Json::Value& record, int32_t viewX, int32_t viewY, int32_t viewZ)
{
    record["view_x"] = viewX;
    record["view_y"] = viewY;
    record["view_z"] = viewZ;
}
} // namespace

void CQuilmSession::AddEventAnimalHit(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t pose,
                                      int32_t location, int32_t objectType, int32_t individual,
                                      int32_t species, int32_t x, int32_t y, int32_t z, int32_t weaponId,
                                      int32_t ammunitionId, int32_t scopeId, int32_t organ1, int32_t organ2,
                                      int32_t distanceCms, int32_t animalState, bool hasLicense,
                                      int32_t shotId)
{
    // Capturing by reference is sound here because AddEvent runs the lambda before it returns and
    // does not store it. A fill that was kept for later would read dead parameters.
    AddEvent(1, [&](Json::Value& record) {
        SetPlayerPosition(record, playerX, playerY, playerZ);
        record[NQuilm::kPose] = pose;
        record["location"] = location;
        record["object_type"] = objectType;
        record[NQuilm::kIndividual] = individual;
        record[NQuilm::kSpecies] = species;
        SetPosition(record, x, y, z);
        record["weapon_id"] = weaponId;
        record["ammunition_id"] = ammunitionId;
        record["scope_id"] = scopeId;
        record["organ1"] = organ1;
        record["organ2"] = organ2;
        record["distance_cms"] = distanceCms;
        record["animal_state"] = animalState;
        // Stored as a JSON true or false, while the other members of this record are integers.
        record[NQuilm::kHasLicense] = hasLicense;
        record["shot_id"] = shotId;
    });
}

void CQuilmSession::AddEventAnimalState(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t individual,
                                        int32_t state, int32_t x, int32_t y, int32_t z)
{
    AddEvent(2, [&](Json::Value& record) {
        SetPlayerPosition(record, playerX, playerY, playerZ);
        record[NQuilm::kIndividual] = individual;
        record["state"] = state;
        SetPosition(record, x, y, z);
    });
}

void CQuilmSession::AddEventConfirmKill(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t individual)
{
    AddEvent(3, [&](Json::Value& record) {
        SetPlayerPosition(record, playerX, playerY, playerZ);
        record[NQuilm::kIndividual] = individual;
    });
}

void CQuilmSession::AddEventSnapshot(std::string path, int32_t playerX, int32_t playerY, int32_t playerZ,
                                     int32_t viewX, int32_t viewY, int32_t viewZ, int32_t weather,
                                     int32_t time, int32_t fov, const CQuilmPhotoAnimalList* items)
{
    // Drawn once, before the record is made, because the record and the upload request must carry
    // the same value to be matched. A second call would advance the counter and give another hash.
    const int32_t hash = NextPhotoHash(path);
    AddEvent(4, [&](Json::Value& record) {
        SetPlayerPosition(record, playerX, playerY, playerZ);
        SetView(record, viewX, viewY, viewZ);
        record[NQuilm::kWeather] = weather;
        record[NQuilm::kTime] = time;
        record["fov"] = fov;
        // Without a list the record has no "items" member at all, rather than an empty array.
        if (items)
            record["items"] = items->GetItems();
        record[NQuilm::kHash] = hash;
    });
    // The upload is queued after AddEvent has released the mutex, so the record is already in the
    // queue when the photo is handed over.
    CQuilmRequest request(*this);
    request.AddIntParam("hash", hash);
    // Type 1 marks a snapshot that has a matching record; UploadAnimalPhoto sends type 2 and names
    // the animal in the request itself, as no record does it there.
    request.AddIntParam("type", 1);
    QueuePhoto(path, request);
}

void CQuilmSession::UploadAnimalPhoto(const std::string& path, int32_t individual)
{
    CQuilmRequest request(*this);
    // Draws from the same counter as the snapshots, so the two kinds of photo never share a
    // number. Every call uses one up, even when QueuePhoto then drops the request.
    request.AddIntParam("hash", NextPhotoHash(path));
    request.AddIntParam("type", 2);
    request.AddIntParam("individual", individual);
    QueuePhoto(path, request);
}

int32_t CQuilmSession::NextPhotoHash(const std::string& path)
{
    // The counter makes the name differ when the same path is photographed again: "a.jpg" as the
    // first photo gives "a.jpg_0", and as the third "a.jpg_2".
    int32_t photo = 0;
    {
        // Covers only the read and increment, so two threads cannot get the same number; the
        // hashing below works on local data and needs no lock.
        NPlatform::CScopedLock lock(m_eventMutex);
        photo = m_photoCounter++;
    }
    const std::string name = path + "_" + std::to_string(photo);
    // The cast keeps the 32 bits but makes the value signed, so a hash with its top bit set is
    // sent as a negative number.
    return static_cast<int32_t>(HashLittle(name.data(), name.size(), 0));
}

// A session without a service keeps its records only.
void CQuilmSession::QueuePhoto(const std::string& path, CQuilmRequest& request)
{
    // By this point the snapshot's record is queued and its photo number spent; only the upload is
    // left out.
    if (GetHost().empty())
        return;
    QueueUpload(GetUserId(), path, request);
}

bool CQuilmSession::DownloadFile(const std::string& url, const std::string& path)
{
    // The mutex stays locked for the whole transfer. Any thread that adds a record or draws a
    // photo number stops until the download ends, so a long one can hold up the caller of an
    // AddEvent method.
    NPlatform::CScopedLock lock(m_eventMutex);
    return DownloadToFile(url, path);
}

void CQuilmSession::AddEventItemQuantity(std::string item, std::string parentItem, int32_t quantity)
{
    // Taken before the inventory changes, so that the new units and their record form one step for
    // other holders of the mutex. AddEvent locks it again on this thread, so the critical section
    // has to allow nested locking by its owner.
    NPlatform::CScopedLock lock(m_eventMutex);
    // The quantity is a change, not a total: it is added to the units held, and the record carries
    // the same number.
    m_inventory.AddUnits(item, quantity);
    AddEvent(6, [&](Json::Value& record) {
        record["item"] = item;
        record["parent_item"] = parentItem;
        record["quantity"] = quantity;
    });
}

void CQuilmSession::AddEventAnimalData(int32_t individual, int32_t species, int32_t population, int32_t x,
                                       int32_t y, int32_t z, int32_t special, int32_t texture, int32_t gender,
                                       int32_t feature, int32_t weightGrams)
{
    AddEvent(7, [&](Json::Value& record) {
        record[NQuilm::kIndividual] = individual;
        record[NQuilm::kSpecies] = species;
        record["population"] = population;
        SetPosition(record, x, y, z);
        record["special"] = special;
        record["texture"] = texture;
        record[NQuilm::kGender] = gender;
        record["feature"] = feature;
        record["weight_grams"] = weightGrams;
    });
}

void CQuilmSession::AddEventItemSlot(std::string item, int32_t slot)
{
    // Nested with the lock in AddEvent, as in AddEventItemQuantity, to keep the slot change and
    // its record together.
    NPlatform::CScopedLock lock(m_eventMutex);
    m_inventory.SetSlot(item, slot);
    AddEvent(8, [&](Json::Value& record) {
        record["item"] = item;
        record["slot"] = slot;
    });
}

void CQuilmSession::AddEventItemValue(std::string item, int32_t index, int32_t value)
{
    // Unlike the quantity and slot events, this one leaves the inventory as it is and only writes
    // a record.
    AddEvent(9, [&](Json::Value& record) {
        record["item"] = item;
        record["index"] = index;
        record[NQuilm::kValue] = value;
    });
}

void CQuilmSession::AddEventAnimalViewed(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t location,
                                         int32_t individual, int32_t x, int32_t y, int32_t z,
                                         int32_t percentage, int32_t millisecondsViewed)
{
    AddEvent(11, [&](Json::Value& record) {
        SetPlayerPosition(record, playerX, playerY, playerZ);
        record["location"] = location;
        record[NQuilm::kIndividual] = individual;
        SetPosition(record, x, y, z);
        record["percentage"] = percentage;
        record["milliseconds_viewed"] = millisecondsViewed;
    });
}

void CQuilmSession::AddEventTrack(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t location,
                                  int32_t individual, int32_t x, int32_t y, int32_t z, int32_t trackType)
{
    AddEvent(12, [&](Json::Value& record) {
        SetPlayerPosition(record, playerX, playerY, playerZ);
        record["location"] = location;
        record[NQuilm::kIndividual] = individual;
        SetPosition(record, x, y, z);
        record["track_type"] = trackType;
    });
}

void CQuilmSession::AddEventTimeTaken(int32_t individual, int32_t timeTaken)
{
    AddEvent(13, [&](Json::Value& record) {
        record[NQuilm::kIndividual] = individual;
        record["time_taken"] = timeTaken;
    });
}

void CQuilmSession::AddEventMessage(int32_t type, std::string destination, std::string message)
{
    AddEvent(15, [&](Json::Value& record) {
        record[NQuilm::kType] = type;
        record[NQuilm::kDestination] = destination;
        record[NQuilm::kMessage] = message;
    });
}

void CQuilmSession::AddEventPlayerReason(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t reason)
{
    AddEvent(16, [&](Json::Value& record) {
        SetPlayerPosition(record, playerX, playerY, playerZ);
        record["reason"] = reason;
    });
}

void CQuilmSession::AddEventMiniGameScore(int32_t gameId, int32_t score)
{
    AddEvent(17, [&](Json::Value& record) {
        record["game_id"] = gameId;
        record[NQuilm::kScore] = score;
    });
}

void CQuilmSession::AddEventPosition18(int32_t playerX, int32_t playerY, int32_t playerZ)
{
    // Codes 18 and 19 carry the same members, so the event code is the only thing that tells the
    // two records apart.
    AddEvent(18, [&](Json::Value& record) { SetPlayerPosition(record, playerX, playerY, playerZ); });
}

void CQuilmSession::AddEventPosition19(int32_t playerX, int32_t playerY, int32_t playerZ)
{
    AddEvent(19, [&](Json::Value& record) { SetPlayerPosition(record, playerX, playerY, playerZ); });
}

void CQuilmSession::AddEventItems(const CQuilmShotList* items)
{
    AddEvent(20, [&](Json::Value& record) {
        // With a null list the record is still queued, holding nothing but its event code.
        if (items)
            record["items"] = items->GetItems();
    });
}

void CQuilmSession::AddEventShot(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t viewX,
                                 int32_t viewY, int32_t viewZ, int32_t pose, int32_t location,
                                 int32_t weaponId, int32_t ammunitionId, int32_t scopeId, int32_t distanceCms,
                                 int32_t shotId)
{
    AddEvent(21, [&](Json::Value& record) {
        SetPlayerPosition(record, playerX, playerY, playerZ);
        SetView(record, viewX, viewY, viewZ);
        record[NQuilm::kPose] = pose;
        record["location"] = location;
        record["weapon_id"] = weaponId;
        record["ammunition_id"] = ammunitionId;
        record["scope_id"] = scopeId;
        record["distance_cms"] = distanceCms;
        record["shot_id"] = shotId;
    });
}

void CQuilmSession::AddEventTrophy(int32_t individual, const STrophyFeatures& features)
{
    AddEvent(22, [&](Json::Value& record) {
        record[NQuilm::kIndividual] = individual;
        // The reference points into the record, so the measures land in a nested "features" object
        // beside "individual". The first assignment turns the new null value into that object.
        Json::Value& measures = record["features"];
        measures["left_points"] = features.leftPoints;
        measures["right_points"] = features.rightPoints;
        measures["left_abnormal_points"] = features.leftAbnormalPoints;
        measures["right_abnormal_points"] = features.rightAbnormalPoints;
        measures["left_palm_width"] = features.leftPalmWidth;
        measures["right_palm_width"] = features.rightPalmWidth;
        measures["left_palm_length"] = features.leftPalmLength;
        measures["right_palm_length"] = features.rightPalmLength;
        measures["left_circumference"] = features.leftCircumference;
        measures["right_circumference"] = features.rightCircumference;
        measures["greatest_span"] = features.greatestSpan;
    });
}
