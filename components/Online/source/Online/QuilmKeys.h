/*
 * Holds the strings that the client and the online service must agree on, as named compile-time
 * constants. A macro list is expanded twice, once into a char array per member name and once into
 * kMemberNames, so the constants and the array cannot drift apart. The item-list columns are
 * declared singly and then gathered in kItemColumns, whose order is the column order and whose
 * last entry is a terminator rather than a column. LoadRow passes the column constants as plain C
 * strings to look up the cells of a row. Nothing here is computed at run time, so the constants
 * are ready even during the static initialisation of other files.
 */
#pragma once

// The vocabulary of the online service protocol: member and parameter names,
// protocol constants, the item-list columns, service and method names. Code
// passes these where a name goes on the wire, so that a name is spelled once.
// Names compare byte for byte; case matters ("Target_ver").
namespace NQuilm
{
// Member and parameter names, in the order the protocol lists them.
#define QUILM_MEMBER_NAMES(X)                                                                                \
    X(kQuestionMark, "?")                                                                                    \
    X(kAmpersand, "&")                                                                                       \
    X(kErr, "err")                                                                                           \
    X(kDebug, "debug")                                                                                       \
    X(kEmail, "email")                                                                                       \
    X(kPassword, "password")                                                                                 \
    X(kSessionId, "session_id")                                                                              \
    X(kUsercellIndex, "usercell_index")                                                                      \
    X(kUsercellRpcUri, "usercell_rpc_uri")                                                                   \
    X(kNamespace, "namespace")                                                                               \
    X(kNamespaceId, "namespace_id")                                                                          \
    X(kLabel, "label")                                                                                       \
    X(kFilename, "filename")                                                                                 \
    X(kSize, "size")                                                                                         \
    X(kData, "data")                                                                                         \
    X(kAssetId, "asset_id")                                                                                  \
    X(kAssets, "assets")                                                                                     \
    X(kId, "id")                                                                                             \
    X(kUrl, "url")                                                                                           \
    X(kTime, "time")                                                                                         \
    X(kAssetUserId, "asset_user_id")                                                                         \
    X(kMimeType, "mime_type")                                                                                \
    X(kMd5, "md5")                                                                                           \
    X(kCreated, "created")                                                                                   \
    X(kModified, "modified")                                                                                 \
    X(kBinaryUrl, "binary_url")                                                                              \
    X(kKeyName, "key_name")                                                                                  \
    X(kParameter, "parameter")                                                                               \
    X(kValue, "value")                                                                                       \
    X(kParameterName, "parameter_name")                                                                      \
    X(kType, "type")                                                                                         \
    X(kXpos, "xpos")                                                                                         \
    X(kYpos, "ypos")                                                                                         \
    X(kZpos, "zpos")                                                                                         \
    X(kAccount, "account")                                                                                   \
    X(kInventory, "inventory")                                                                               \
    X(kMissions, "missions")                                                                                 \
    X(kExpedition, "expedition")                                                                             \
    X(kAppname, "appname")                                                                                   \
    X(kPackage, "package")                                                                                   \
    X(kVersion, "version")                                                                                   \
    X(kCurrentVersion, "current_version")                                                                    \
    X(kTimestamp, "timestamp")                                                                               \
    X(kTorrentUrl, "torrent_url")                                                                            \
    X(kHttpUrl, "http_url")                                                                                  \
    X(kExecutable, "executable")                                                                             \
    X(kTargetVer, "Target_ver")                                                                              \
    X(kExpeditionId, "expedition_id")                                                                        \
    X(kLodgeIndex, "lodge_index")                                                                            \
    X(kLodge, "lodge")                                                                                       \
    X(kStartPosX, "start_pos_x")                                                                             \
    X(kStartPosY, "start_pos_y")                                                                             \
    X(kStartPosZ, "start_pos_z")                                                                             \
    X(kTimeOfDay, "time_of_day")                                                                             \
    X(kWeatherType, "weather_type")                                                                          \
    X(kWeather, "weather")                                                                                   \
    X(kEvents, "events")                                                                                     \
    X(kUpdates, "updates")                                                                                   \
    X(kUpdate, "update")                                                                                     \
    X(kMission, "mission")                                                                                   \
    X(kObjective, "objective")                                                                               \
    X(kObjectives, "objectives")                                                                             \
    X(kText, "text")                                                                                         \
    X(kColour, "colour")                                                                                     \
    X(kDestination, "destination")                                                                           \
    X(kSpawn, "spawn")                                                                                       \
    X(kSpawnLicenses, "spawn_licenses")                                                                      \
    X(kSpecies, "species")                                                                                   \
    X(kX, "x")                                                                                               \
    X(kY, "y")                                                                                               \
    X(kZ, "z")                                                                                               \
    X(kDirX, "dir_x")                                                                                        \
    X(kDirY, "dir_y")                                                                                        \
    X(kDirZ, "dir_z")                                                                                        \
    X(kNumber, "number")                                                                                     \
    X(kGender, "gender")                                                                                     \
    X(kTitle, "title")                                                                                       \
    X(kShortDescription, "short_description")                                                                \
    X(kCompleted, "completed")                                                                               \
    X(kFirstname, "firstname")                                                                               \
    X(kHandle, "handle")                                                                                     \
    X(kHostname, "hostname")                                                                                 \
    X(kLastname, "lastname")                                                                                 \
    X(kMiddlename, "middlename")                                                                             \
    X(kNpc, "npc")                                                                                           \
    X(kUserId, "user_id")                                                                                    \
    X(kWeapon, "weapon")                                                                                     \
    X(kTracking, "tracking")                                                                                 \
    X(kSpotting, "spotting")                                                                                 \
    X(kSkills, "skills")                                                                                     \
    X(kDisruptive, "disruptive")                                                                             \
    X(kStartTime, "start_time")                                                                              \
    X(kEndTime, "end_time")                                                                                  \
    X(kPopulationId, "population_id")                                                                        \
    X(kRadius, "radius")                                                                                     \
    X(kSpawnMapId, "spawn_map_id")                                                                           \
    X(kHasLicense, "has_license")                                                                            \
    X(kGroup, "group")                                                                                       \
    X(kMaleCount, "male_count")                                                                              \
    X(kFemaleCount, "female_count")                                                                          \
    X(kDistanceTravelled, "distance_travelled")                                                              \
    X(kShotsFired, "shots_fired")                                                                            \
    X(kShotsHit, "shots_hit")                                                                                \
    X(kAnimalsKilled, "animals_killed")                                                                      \
    X(kAnimalsSpotted, "animals_spotted")                                                                    \
    X(kAnimalsTracked, "animals_tracked")                                                                    \
    X(kClientVersion, "client_version")                                                                      \
    X(kInterestX, "interest_x")                                                                              \
    X(kInterestZ, "interest_z")                                                                              \
    X(kInterestTime, "interest_time")                                                                        \
    X(kSlotDelta, "slot_delta")                                                                              \
    X(kSmell, "smell")                                                                                       \
    X(kHearing, "hearing")                                                                                   \
    X(kVision, "vision")                                                                                     \
    X(kGlobal, "global")                                                                                     \
    X(kFeatureGroup, "feature_group")                                                                        \
    X(kHandTexture, "hand_texture")                                                                          \
    X(kBodyTexture, "body_texture")                                                                          \
    X(kMinFeature, "min_feature")                                                                            \
    X(kMaxFeature, "max_feature")                                                                            \
    X(kMinWeight, "min_weight")                                                                              \
    X(kMaxWeight, "max_weight")                                                                              \
    X(kTextureId, "texture_id")                                                                              \
    X(kWoundedState, "wounded_state")                                                                        \
    X(kPose, "pose")                                                                                         \
    X(kTimer, "timer")                                                                                       \
    X(kActive, "active")                                                                                     \
    X(kHardware, "hardware")                                                                                 \
    X(kCompatible, "compatible")                                                                             \
    X(kErrorreport, "errorreport")                                                                           \
    X(kLogreport, "logreport")                                                                               \
    X(kMinidump, "minidump")                                                                                 \
    X(kMessage, "message")                                                                                   \
    X(kScore, "score")                                                                                       \
    X(kIndividual, "individual")                                                                             \
    X(kTrophyShot, "trophy_shot")                                                                            \
    X(kMode, "mode")                                                                                         \
    X(kTutorial, "tutorial")                                                                                 \
    X(kCrc32, "crc32")                                                                                       \
    X(kTutorialData, "tutorial_data")                                                                        \
    X(kHash, "hash")

// Declares an array rather than a pointer, so sizeof gives the text's length plus one for the
// terminator: kErr is a char[4]. `inline` lets many source files include this header while each
// name stays a single object. Compare texts, not addresses: kType and kColumnType both read "type"
// but are different objects.
#define QUILM_DEFINE_NAME(identifier, text) inline constexpr char identifier[] = text;
// A new name needs one entry in the list above: this expansion declares its constant and the next
// one puts it in kMemberNames at the same position. Reusing an identifier fails to compile as a
// redefinition, but a text repeated under a second identifier compiles and appears in kMemberNames
// twice. kMemberNames has no terminator, unlike kItemColumns, so walk it by its array size. The
// list macro is undefined afterwards, so files that include this header cannot expand it again.
QUILM_MEMBER_NAMES(QUILM_DEFINE_NAME)
#undef QUILM_DEFINE_NAME

#define QUILM_LIST_NAME(identifier, text) identifier,
inline constexpr const char* kMemberNames[] = {QUILM_MEMBER_NAMES(QUILM_LIST_NAME)};
#undef QUILM_LIST_NAME
#undef QUILM_MEMBER_NAMES

// Protocol constants.
inline constexpr char kHttpScheme[] = "http://";
// The two schemes part at the fifth character, ':' against 's', so neither is a prefix of the
// other and prefix tests may run in either order. Their lengths differ, though: 7 characters to
// skip for http, 8 for https.
inline constexpr char kHttpsScheme[] = "https://";
// This and the next two path pieces have no slash at either end, so code that joins them into a
// path has to supply the separators.
inline constexpr char kPathJson[] = "json";
// The hyphens and the zero padding belong to the text; "rgc-1-0" would be a different string.
inline constexpr char kPathProtocolVersion[] = "rgc-01-00";
inline constexpr char kPathSid[] = "sid";
// The session id that stands for no session; compared as a whole string.
inline constexpr char kQuilmNoSession[] = "00000000-0000-000";
// It has a scheme of its own, so an address that starts with it matches neither kHttpScheme nor
// kHttpsScheme. Compare only the first 14 characters of an address with it; a whole-string
// comparison would miss an address that goes on after "tervok".
inline constexpr char kBuiltInAddressPrefix[] = "quilm://tervok";
// The registered type is spelled "jpeg", so it cannot be formed by putting "image/" before a
// ".jpg" file extension.
inline constexpr char kMimeJpeg[] = "image/jpeg";
inline constexpr char kMimePng[] = "image/png";
inline constexpr char kClientName[] = "Tervok_GameClient";
// The colons are part of one string, and the upper case matters because names are compared byte
// for byte.
inline constexpr char kGalleryNamespace[] = "ASSETS:TERVOK:GALLERY";
// Terminator of kItemColumns. A loop over the columns stops at this text, so it must differ from
// the name of every real column; its upper case keeps it apart from the lower-case column names.
inline constexpr char kEndOfHeaders[] = "END_OF_HEADERS";

// The item list's columns in column order, ended by kEndOfHeaders.
inline constexpr char kColumnSlot[] = "slot";
// The key by which the inventory table finds a row for FindByGuid, AddUnits and SetSlot. If two
// rows carry the same guid, FindByGuid returns the later one. The cell is read as text, so a guid
// sent as a JSON number becomes an empty string in the item record.
inline constexpr char kColumnGuid[] = "guid";
// Read as a JSON integer, so 42 gives 42 while the quoted string "42" gives 0.
inline constexpr char kColumnItemId[] = "item_id";
// Stands at position 3 of kItemColumns, between item_id and type. Taking it out would move type
// from 4 to 3 and each later entry down by one.
inline constexpr char kColumnCat[] = "cat";
// Decides what LoadRow does with a row: 1 reads ammo_type and scope_interface, 2 reads
// scope_interface, 3 reads ammo_type and the three factors, and 7 to 11 keep the row out of the
// game's items. The text equals that of kType, so a change to the wire name has to be made in
// both.
inline constexpr char kColumnType[] = "type";
// Read as text; a cell that is not a JSON string gives an item with an empty name, and the item is
// still added.
inline constexpr char kColumnName[] = "name";
// LoadRow copies the count once, when the list is loaded, while AddUnits changes the cell in the
// table. With a cell of 20, a delta of -1 leaves 19; with no cell, the count starts from 0.
inline constexpr char kColumnUnits[] = "units";
// LoadRow reads this for types 1 and 2 only. For other types a value in the cell is ignored and
// the record's field keeps its initial state.
inline constexpr char kColumnScopeInterface[] = "scope_interface";
// Read for types 1 and 3. On a type-1 row it is just a field of the item; on a type-3 row it also
// names the ammunition type to which that row's factors are applied.
inline constexpr char kColumnAmmoType[] = "ammo_type";
// This and the next two columns hold whole hundredths, which LoadRow divides by 100: 125 becomes
// 1.25. A fraction such as 1.25 on the wire is not a JSON integer and reads as 0, and so does a
// missing cell.
inline constexpr char kColumnVelocityFalloff[] = "velocity_falloff";
inline constexpr char kColumnPenetrationFactor[] = "penetration_factor";
inline constexpr char kColumnWoundingFactor[] = "wounding_factor";
// Read into the item record for each row, before the type is looked at, unlike the ammunition and
// scope columns.
inline constexpr char kColumnData1[] = "data1";
// data2 to data4 hold positions 13 to 15 of kItemColumns, straight after data1 at 12. A column
// added among them would shift those that follow.
inline constexpr char kColumnData2[] = "data2";
inline constexpr char kColumnData3[] = "data3";
inline constexpr char kColumnData4[] = "data4";
// The last real column, at position 16; the entry after it in kItemColumns is the terminator.
inline constexpr char kColumnIndex[] = "index";
// Position gives the column index, counted from 0: slot is 0, type is 4, index is 16. The array
// has 18 entries for 17 columns, so a range-based loop or a count taken from sizeof also includes
// kEndOfHeaders unless the code leaves it out. Add a column before the terminator, since a loop
// that stops there would not see anything placed after it.
inline constexpr const char* kItemColumns[] = {
    kColumnSlot,
    kColumnGuid,
    kColumnItemId,
    kColumnCat,
    kColumnType,
    kColumnName,
    kColumnUnits,
    kColumnScopeInterface,
    kColumnAmmoType,
    kColumnVelocityFalloff,
    kColumnPenetrationFactor,
    kColumnWoundingFactor,
    kColumnData1,
    kColumnData2,
    kColumnData3,
    kColumnData4,
    kColumnIndex,
    kEndOfHeaders,
};

// Service names; no request of the client names them.
inline constexpr char kServiceDebug[] = "QuilmDebug";
// The service names start with a capital and the method names below with a small letter, so no
// text belongs to both groups.
inline constexpr char kServiceCoreSessions[] = "QuilmCoreSessions";
inline constexpr char kServiceAssets[] = "QuilmAssets";
inline constexpr char kServiceNamespaces[] = "QuilmNamespaces";
inline constexpr char kServiceRegistry[] = "QuilmRegistry";
inline constexpr char kServiceLauncher[] = "QuilmLauncher";

// Method names, in the protocol's order.
inline constexpr char kMethodPing[] = "ping";
inline constexpr char kMethodAuthenticate[] = "authenticate";
// Match method names as whole strings: "get" is a prefix of "getKey", which is itself a prefix of
// "getKeyValueInt", "getKeyValueString" and "getKeyStructure". A prefix test would take one method
// for another.
inline constexpr char kMethodGet[] = "get";
inline constexpr char kMethodAdd[] = "add";
inline constexpr char kMethodLs[] = "ls";
inline constexpr char kMethodExport[] = "export";
// Also the beginning of "createKeyParameter", so a comparison must run to the end of the string.
inline constexpr char kMethodCreateKey[] = "createKey";
inline constexpr char kMethodDeleteKey[] = "deleteKey";
inline constexpr char kMethodGetKey[] = "getKey";
// The Int and String forms are separate names on the wire, here and for the setKeyValue pair
// below, so the caller has to pick one by name; no shared "getKeyValue" constant exists.
inline constexpr char kMethodGetKeyValueInt[] = "getKeyValueInt";
inline constexpr char kMethodGetKeyValueString[] = "getKeyValueString";
inline constexpr char kMethodSetKeyValueInt[] = "setKeyValueInt";
inline constexpr char kMethodSetKeyValueString[] = "setKeyValueString";
inline constexpr char kMethodCreateKeyParameter[] = "createKeyParameter";
inline constexpr char kMethodGetKeyStructure[] = "getKeyStructure";
inline constexpr char kMethodConnect[] = "connect";
// Contains "connect" as its tail, so a substring search for kMethodConnect would find this name
// too.
inline constexpr char kMethodDisconnect[] = "disconnect";
inline constexpr char kMethodHeartbeat[] = "heartbeat";
// The spelling with "s" is part of the wire name, as is the "u" in kColour's "colour"; changing
// either to the American form would give a different name.
inline constexpr char kMethodInitialise[] = "initialise";
// All lower case on the wire although the identifier has a capital A, and the same holds for
// "filecheck". Others, such as "createKey", keep the inner capital, so the text cannot be worked
// out from the identifier.
inline constexpr char kMethodPingArray[] = "pingarray";
inline constexpr char kMethodPatch[] = "patch";
inline constexpr char kMethodFileCheck[] = "filecheck";
// Method names of several words use inner capitals, while member names such as "client_version"
// use underscores. This one is also distinct from the separate member names "compatible" and
// "hardware".
inline constexpr char kMethodCompatibleHardware[] = "compatibleHardware";
// Not to be confused with the member name kErrorreport, "errorreport", which has the words in the
// other order and no capital.
inline constexpr char kMethodReportError[] = "reportError";
inline constexpr char kMethodUploadPhoto[] = "uploadPhoto";

// RFC 4648's standard alphabet, for the photo upload's "data".
inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
} // namespace NQuilm
