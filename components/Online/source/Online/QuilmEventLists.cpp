/*
 * Builds the JSON arrays that statistics records carry, one object per shot or photographed
 * animal. Each constructor appends the first entry through the same Append that later calls use,
 * so a list holds at least one item once constructed. The running count serves as both the size
 * and the index of the next free slot.
 */
#include "Online/QuilmEventLists.h"

CQuilmShotList::CQuilmShotList(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t hit,
                               int32_t weaponId, int32_t ammunitionId, int32_t scopeId, int32_t distanceCms,
                               int32_t pose)
{
    Append(playerX, playerY, playerZ, hit, weaponId, ammunitionId, scopeId, distanceCms, pose);
}

void CQuilmShotList::Append(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t hit, int32_t weaponId,
                            int32_t ammunitionId, int32_t scopeId, int32_t distanceCms, int32_t pose)
{
    // Indexing one past the end makes the JSON array grow by a null element, which turns into an
    // object at the first named assignment. The count has to match the array size: too low
    // overwrites an entry, too high leaves nulls between.
    Json::Value& shot = m_items[static_cast<Json::ArrayIndex>(m_count)];
    shot["player_x"] = playerX;
    shot["player_y"] = playerY;
    shot["player_z"] = playerZ;
    shot["hit"] = hit;
    shot["weapon_id"] = weaponId;
    shot["ammunition_id"] = ammunitionId;
    shot["scope_id"] = scopeId;
    shot["distance_cms"] = distanceCms;
    shot["pose"] = pose;
    ++m_count;
}

CQuilmPhotoAnimalList::CQuilmPhotoAnimalList(int32_t id, int32_t x, int32_t y, int32_t z, bool dead,
                                             bool spotted, int32_t state)
{
    Append(id, x, y, z, dead, spotted, state);
}

void CQuilmPhotoAnimalList::Append(int32_t id, int32_t x, int32_t y, int32_t z, bool dead, bool spotted,
                                   int32_t state)
{
    Json::Value& animal = m_items[static_cast<Json::ArrayIndex>(m_count)];
    animal["id"] = id;
    animal["x"] = x;
    animal["y"] = y;
    animal["z"] = z;
    // Integers on the wire, not JSON booleans.
    animal["dead"] = dead ? 1 : 0;
    animal["spotted"] = spotted ? 1 : 0;
    animal["state"] = state;
    ++m_count;
}
