#pragma once
#include <json/value.h>

#include <cstdint>
#include <string>

namespace NSampleData
{
// The session the local stand-in of the online service knows.
inline constexpr char kSampleSessionId[] = "5a3c9e2b-7d41-4f08-9b6e-0c1d2e3f4a5b";
// Class ids of the sample rifle and its rounds, as the items file has them.
constexpr int32_t kSampleRifleClassId = 20;
constexpr int32_t kSampleRifleAmmunitionClassId = 40;
constexpr int32_t kSampleUserId = 4242;

// The data of the stand-in service (data/quilm/service.json): per session
// its "connect" sections, and the updates that its sent heartbeats hand out,
// one list per heartbeat in order.
Json::Value BuildSampleServiceData();
bool WriteSampleServiceData(const std::string& folder, std::string& error);
} // namespace NSampleData
