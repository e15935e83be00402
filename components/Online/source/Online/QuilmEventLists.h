#pragma once
#include <json/value.h>

#include <cstdint>

// The item lists that some statistics records carry, built by the event
// reporting front end with their first entry and appended to.

// The shots of a hunt, the "items" of record 20.
class CQuilmShotList
{
public:
    CQuilmShotList(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t hit, int32_t weaponId,
                   int32_t ammunitionId, int32_t scopeId, int32_t distanceCms, int32_t pose);
    void Append(int32_t playerX, int32_t playerY, int32_t playerZ, int32_t hit, int32_t weaponId,
                int32_t ammunitionId, int32_t scopeId, int32_t distanceCms, int32_t pose);

    const Json::Value& GetItems() const { return m_items; }
    int32_t GetCount() const { return m_count; }

private:
    Json::Value m_items{Json::arrayValue};
    int32_t m_count = 0;
};

// The animals in a photo, the "items" of record 4.
class CQuilmPhotoAnimalList
{
public:
    CQuilmPhotoAnimalList(int32_t id, int32_t x, int32_t y, int32_t z, bool dead, bool spotted,
                          int32_t state);
    void Append(int32_t id, int32_t x, int32_t y, int32_t z, bool dead, bool spotted, int32_t state);

    const Json::Value& GetItems() const { return m_items; }
    int32_t GetCount() const { return m_count; }

private:
    Json::Value m_items{Json::arrayValue};
    int32_t m_count = 0;
};
