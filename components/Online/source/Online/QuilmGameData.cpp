/*
 * Turns the session's expedition JSON into plain structs, and those into the float values a game
 * start uses. ReadExpedition copies what it needs, so its result stays usable after the session
 * changes. No lock is taken here; the caller has to hold the one guarding the session.
 * MakeExpeditionStart works on the struct alone and needs no session.
 */
#include "Online/QuilmGameData.h"

#include "Online/QuilmJson.h"
#include "Online/QuilmKeys.h"
#include "Online/QuilmSession.h"

namespace NQuilmGameData
{
namespace
{
int32_t ExpeditionInt(const Json::Value& value, const char* key)
{
    return NQuilm::AsInt(NQuilm::Member(value, key));
}

SQuilmScenarioEntry ReadScenarioEntry(const Json::Value& value)
{
    SQuilmScenarioEntry entry;
    // Read as unsigned because a CRC-32 uses all 32 bits, and values above 2147483647 do not fit
    // an int32_t.
    entry.checksum = NQuilm::AsUInt(NQuilm::Member(value, NQuilm::kCrc32));
    entry.id = NQuilm::AsText(NQuilm::Member(value, NQuilm::kId));
    entry.url = NQuilm::AsText(NQuilm::Member(value, NQuilm::kUrl));
    entry.x = ExpeditionInt(value, NQuilm::kX);
    entry.y = ExpeditionInt(value, NQuilm::kY);
    entry.z = ExpeditionInt(value, NQuilm::kZ);
    return entry;
}
} // namespace

SQuilmExpedition ReadExpedition(const CQuilmSession& session)
{
    const CQuilmExpedition& store = session.GetExpedition();
    const Json::Value& value = store.GetValue();
    SQuilmExpedition expedition;
    expedition.expeditionId = ExpeditionInt(value, NQuilm::kExpeditionId);
    expedition.lodge = ExpeditionInt(value, NQuilm::kLodge);
    expedition.x = ExpeditionInt(value, NQuilm::kX);
    expedition.y = ExpeditionInt(value, NQuilm::kY);
    expedition.z = ExpeditionInt(value, NQuilm::kZ);
    expedition.dirX = ExpeditionInt(value, NQuilm::kDirX);
    expedition.dirY = ExpeditionInt(value, NQuilm::kDirY);
    expedition.dirZ = ExpeditionInt(value, NQuilm::kDirZ);
    expedition.startTime = ExpeditionInt(value, NQuilm::kStartTime);
    expedition.endTime = ExpeditionInt(value, NQuilm::kEndTime);
    expedition.weather = ExpeditionInt(value, NQuilm::kWeather);
    expedition.mode = ExpeditionInt(value, NQuilm::kMode);
    // A missing mode reads as 0 and ends here, with no scenarios even if the section has tutorial
    // data. Any other value, not just MODE_SCENARIO, goes on to read the tutorial and its files.
    if (expedition.mode == SQuilmExpedition::MODE_NORMAL)
    {
        expedition.tutorial = -1;
        return expedition;
    }
    expedition.tutorial = ExpeditionInt(value, NQuilm::kTutorial);
    for (int32_t i = 0; i < store.GetTutorialDataCount(); ++i)
        if (const Json::Value* element = store.TutorialData(i))
            expedition.scenarios.push_back(ReadScenarioEntry(*element));
    return expedition;
}

SQuilmExpeditionStart MakeExpeditionStart(const SQuilmExpedition& expedition)
{
    SQuilmExpeditionStart start;
    start.position = CVector3f(float(expedition.x), float(expedition.y), float(expedition.z));
    // Thousandths become fractions: (600, 0, 800) gives (0.6, 0, 0.8). Nothing is normalised here,
    // so the length is 1 only if the sent values make it so.
    start.direction = CVector3f(float(expedition.dirX) / 1000.0f, float(expedition.dirY) / 1000.0f,
                                float(expedition.dirZ) / 1000.0f);
    start.startTime = float(expedition.startTime);
    start.weather = float(expedition.weather);
    // Integer division drops the lodge part: 203 gives reserve 2.
    start.reserve = expedition.lodge / 100;
    start.mode = expedition.mode;
    return start;
}

int32_t PocketSlots(const CQuilmSession& session) { return session.GetGlobal().SlotDelta(); }

void PlayerTextures(const CQuilmSession& session, int32_t& hand, int32_t& body)
{
    hand = session.GetGlobal().HandTexture();
    body = session.GetGlobal().BodyTexture();
}
} // namespace NQuilmGameData
