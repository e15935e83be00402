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

// A second session: its scenario expedition offers the sample scenario,
// whose package the stand-in serves from data/quilm/files/.
inline constexpr char kSampleScenarioSessionId[] = "7c1e4d2a-3b5f-4e60-8a91-2d3c4b5a6f70";
inline constexpr char kSampleScenarioName[] = "sample_hunt";
// The friend who writes in the sample session, and its notice's picture.
inline constexpr char kSampleFriendName[] = "ann";
inline constexpr char kSampleNoticePicture[] = "notice_welcome.jpg";

// The data of the stand-in service (data/quilm/service.json): per session
// its "connect" sections, and the updates that its sent heartbeats hand out,
// one list per heartbeat in order. The scenario session names the package
// by its CRC-32; "{port}" in its address is the stand-in's port.
Json::Value BuildSampleServiceData(uint32_t scenarioCrc = 0);
bool WriteSampleServiceData(const std::string& folder, std::string& error);

// The sample scenario's package (its location, settings, populations and
// inventory), built from the data folder's own populations and inventory
// files; false, with the reason, when they are missing.
bool BuildSampleScenarioPackage(const std::string& folder, std::string& package, std::string& error);
} // namespace NSampleData
