#pragma once
#include <cstddef>
#include <cstdint>

class CInventory;
class CItemManager;
class CPlayer;

// A snapshot of the player and the world that programs outside the process
// find by its signature and read from memory: the layout is fixed.
struct SPlayerStatusBlock
{
    static constexpr uint32_t kSignature1 = 0xfa430a93u;
    static constexpr uint32_t kSignature2 = 0xfa721788u;

    uint32_t signature_1;
    uint32_t signature_2;
    float time_of_day;
    float position[3];
    float heading;
    float velocity[3];
    int32_t item_id;
    uint8_t aiming;
    uint8_t reloading;
    uint8_t pad46[2];
    int32_t item_count;
    float weather_1;
    uint8_t not_running;
    uint8_t pad57[3];
    uint32_t player_flags;
    int32_t ammo_count;
    float weather_2;
    int32_t sniper_view;
    uint8_t in_tree_stand;
    uint8_t pad77[3];
    int32_t stance;
    int32_t build;
};

static_assert(sizeof(SPlayerStatusBlock) == 88);
static_assert(offsetof(SPlayerStatusBlock, signature_1) == 0);
static_assert(offsetof(SPlayerStatusBlock, signature_2) == 4);
static_assert(offsetof(SPlayerStatusBlock, time_of_day) == 8);
static_assert(offsetof(SPlayerStatusBlock, position) == 12);
static_assert(offsetof(SPlayerStatusBlock, heading) == 24);
static_assert(offsetof(SPlayerStatusBlock, velocity) == 28);
static_assert(offsetof(SPlayerStatusBlock, item_id) == 40);
static_assert(offsetof(SPlayerStatusBlock, aiming) == 44);
static_assert(offsetof(SPlayerStatusBlock, reloading) == 45);
static_assert(offsetof(SPlayerStatusBlock, item_count) == 48);
static_assert(offsetof(SPlayerStatusBlock, weather_1) == 52);
static_assert(offsetof(SPlayerStatusBlock, not_running) == 56);
static_assert(offsetof(SPlayerStatusBlock, player_flags) == 60);
static_assert(offsetof(SPlayerStatusBlock, ammo_count) == 64);
static_assert(offsetof(SPlayerStatusBlock, weather_2) == 68);
static_assert(offsetof(SPlayerStatusBlock, sniper_view) == 72);
static_assert(offsetof(SPlayerStatusBlock, in_tree_stand) == 76);
static_assert(offsetof(SPlayerStatusBlock, stance) == 80);
static_assert(offsetof(SPlayerStatusBlock, build) == 84);

// What the player part of the block is taken from; the game fills it from
// its player character once one exists.
struct SPlayerStatusInput
{
    float position[3] = {};
    float forward[3] = {0.0f, 0.0f, 1.0f}; // third row of the world matrix
    uint32_t playerFlags = 0;
    bool aiming = false;
    bool reloading = false;
    int32_t stance = 0;
    float sniperViewBlend = 0.0f;
    bool inTreeStand = false;
    // The first equipped item: -1 without one (or without an item-table entry).
    int32_t itemId = -1;
    int32_t itemCount = 0;
    bool itemIsWeapon = false;
    int32_t weaponAmmoCount = 0;
};

// The world part of the block.
struct SWorldStatusInput
{
    float timeOfDay = 0.0f;
    float weather1 = 0.0f;
    float weather2 = 0.0f;
    bool running = false;
    float frameTime = 0.0f;
};

// The one block of the process, at a fixed place; statically initialised
// with the signatures and start values.
SPlayerStatusBlock& GetPlayerStatusBlock();
void InitStatusBlock();
// The build number, once, on the first update; -1 until then. The game
// installs where it comes from.
using TBuildVersionSource = int32_t (*)();
void SetStatusBlockBuildSource(TBuildVersionSource source);
// Without a player its player fields keep their values.
void UpdateStatusBlock(const SPlayerStatusInput* player, const SWorldStatusInput& world);

// The first equipped item of the inventory's nine slots: its item-table id
// and count, and for a weapon the ammunition count of its weapon number.
void ReadEquippedItemStatus(const CInventory& inventory, const CItemManager* items, SPlayerStatusInput& out);
// The player part from the player and its character; false without a
// character.
bool ReadPlayerStatus(const CPlayer& player, SPlayerStatusInput& out);
