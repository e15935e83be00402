#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

class CQuilmSession;

// One scenario file of a scenario expedition.
struct SQuilmScenarioEntry
{
    uint32_t checksum = 0;
    std::string id;
    std::string url;
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

// The expedition as the service sends it: whole world units, the direction
// in thousandths, times in minutes of the day.
struct SQuilmExpedition
{
    enum EMode : int32_t
    {
        MODE_NORMAL = 0,
        MODE_SCENARIO = 1,
    };
    int32_t expeditionId = 0;
    // Reserve x 100 + the lodge within it.
    int32_t lodge = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t dirX = 0;
    int32_t dirY = 0;
    int32_t dirZ = 0;
    int32_t startTime = 0;
    int32_t endTime = 0;
    // 0..10.
    int32_t weather = 0;
    int32_t mode = MODE_NORMAL;
    // -1 in a normal expedition.
    int32_t tutorial = -1;
    // A scenario expedition's files, in order; none otherwise.
    std::vector<SQuilmScenarioEntry> scenarios;
};

// Where and when the game starts the player.
struct SQuilmExpeditionStart
{
    CVector3f position;
    // A unit vector.
    CVector3f direction;
    float startTime = 0.0f;
    float weather = 0.0f;
    int32_t reserve = 0;
    int32_t mode = SQuilmExpedition::MODE_NORMAL;
};

namespace NQuilmGameData
{
// The session's expedition section; missing members read as 0.
SQuilmExpedition ReadExpedition(const CQuilmSession& session);
SQuilmExpeditionStart MakeExpeditionStart(const SQuilmExpedition& expedition);
// The global values the getters answer with.
int32_t PocketSlots(const CQuilmSession& session);
void PlayerTextures(const CQuilmSession& session, int32_t& hand, int32_t& body);
} // namespace NQuilmGameData
