/*
 * Plain value records that carry answers from the NGuiScript functions to the scripts. Their
 * fields start at zero, false or empty, so a default-built record serves as the neutral answer.
 * Lists pair an array of fixed size with a count of the entries in use.
 */
#pragma once
#include <array>
#include <cstdint>
#include <string>

// The records the presentations' scripts receive from the "Tervok" module.
// Each reaches Lua as a copy that Lua owns; writing a field changes only
// that copy.

class CConfirmedKillInfo
{
public:
    int32_t animal_type = 0;
    bool is_male = false;
    std::array<std::string, 5> facts_text;
    std::array<std::string, 5> shot_range_text;
    // The braces matter: without them the integers of a default-built record would be
    // indeterminate.
    std::array<int32_t, 31> bodypart_hit{};
    std::array<int32_t, 64> ragdoll_part_hit{};
};

class CSpottingInfo
{
public:
    std::array<std::string, 5> facts_text;
};

struct SLuaItemInfo
{
    int32_t size_x = 0;
    int32_t size_y = 0;
    int32_t inv_pos = 0;
    int32_t equ_pos = 0;
    int32_t flipped = 0;
    int32_t count = 0;
    std::string name;
    std::string icon;
};

struct SLuaItemInfoList
{
    int32_t count = 0;
    std::array<int32_t, 256> infos{};
};

struct SLuaCategoryInfoList
{
    int32_t count = 0;
    // Scripts reach the first 8 entries of each.
    std::array<int32_t, 9> types{};
    std::array<std::string, 9> infos;
};

struct SLuaMissionInfo
{
    // GetMission fills this record by position from a braced list, so a string field added before
    // it would take its value.
    std::string name;
};

struct SLuaObjectiveInfo
{
    std::string name;
};

struct SLuaNoticeInfo
{
    std::string txt;
};

struct SActionToKeyInfoList
{
    int32_t count = 0;
    // ToActionList takes its limit from this array's size, so changing the 6 changes where lists
    // are cut.
    std::array<std::string, 6> infos;
};

struct SChatFriend
{
    bool afk = false;
    bool online = false;
    bool party_member = false;
    std::string name;
};

struct SChatTextRow
{
    uint32_t color = 0;
    std::string text;
};

struct SServerMessage
{
    uint32_t type = 0;
    std::string text;
    std::string texture_name;
    // One channel per field, 0 to 255. The default is zero in all four, so whoever builds a
    // message must set them.
    uint32_t color_r = 0;
    uint32_t color_g = 0;
    uint32_t color_b = 0;
    uint32_t color_a = 0;
    float timer = 0.0f;
    std::string identifier;
    bool persistant = false;
};

struct SMapIcon
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int32_t type = 0;
};
