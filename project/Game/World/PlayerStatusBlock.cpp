/*
 * Keeps one global status block that describes the player and the world. InitStatusBlock puts it
 * back to its idle values, and each UpdateStatusBlock then overwrites it in place, with
 * UpdatePlayerPart filling the player's share. The block also serves as memory between updates:
 * its stored position gives the next velocity, and its stored build number tells whether the build
 * source still has to be asked.
 */
#include "Game/World/PlayerStatusBlock.h"

#include <cmath>

namespace
{
// Constant-initialised: in place before any code of the program runs.
SPlayerStatusBlock g_statusBlock = {SPlayerStatusBlock::kSignature1,
                                    SPlayerStatusBlock::kSignature2,
                                    0.0f,
                                    {0.0f, 0.0f, 0.0f},
                                    0.0f,
                                    {0.0f, 0.0f, 0.0f},
                                    -1,
                                    0,
                                    0,
                                    {0, 0},
                                    0,
                                    0.0f,
                                    1,
                                    {0, 0, 0},
                                    0,
                                    0,
                                    0.0f,
                                    0,
                                    0,
                                    {0, 0, 0},
                                    0,
                                    -1};
TBuildVersionSource g_buildSource = nullptr;

void UpdatePlayerPart(SPlayerStatusBlock& block, const SPlayerStatusInput& player, float frameTime)
{
    // A zero or negative frame time gives velocity 0 instead of a division by zero.
    const float inverse = frameTime > 0.0f ? 1.0f / frameTime : 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        // The old position must be read before the next line replaces it. Moving 0.5 in a frame of
        // 0.02 s gives a velocity of 25.
        const float moved = player.position[axis] - block.position[axis];
        block.position[axis] = player.position[axis];
        block.velocity[axis] = moved * inverse;
    }
    // Heading in radians: forward (0, 0, -1) gives 0 and forward (1, 0, 0) gives pi/2.
    block.heading = std::atan2(player.forward[0], -player.forward[2]);
    block.player_flags = player.playerFlags;
    block.aiming = player.aiming ? 1 : 0;
    block.reloading = player.reloading ? 1 : 0;
    block.stance = player.stance;
    // The cast cuts off the fraction, so a blend of 0.99 still reads 0 and only 1.0 reads 1.
    block.sniper_view = static_cast<int32_t>(player.sniperViewBlend);
    block.in_tree_stand = player.inTreeStand ? 1 : 0;
    if (player.itemId < 0)
    {
        block.item_id = -1;
        block.item_count = 0;
        return;
    }
    block.item_id = player.itemId;
    block.item_count = player.itemCount;
    block.ammo_count = player.itemIsWeapon ? player.weaponAmmoCount : 0;
}
} // namespace

SPlayerStatusBlock& GetPlayerStatusBlock() { return g_statusBlock; }

void InitStatusBlock()
{
    SPlayerStatusBlock& block = g_statusBlock;
    // This zeroes the signatures too, so they are written again below, with the fields whose idle
    // value is not zero.
    block = SPlayerStatusBlock{};
    block.signature_1 = SPlayerStatusBlock::kSignature1;
    block.signature_2 = SPlayerStatusBlock::kSignature2;
    block.item_id = -1;
    block.not_running = 1;
    block.build = -1;
}

void SetStatusBlockBuildSource(TBuildVersionSource source) { g_buildSource = source; }

void UpdateStatusBlock(const SPlayerStatusInput* player, const SWorldStatusInput& world)
{
    SPlayerStatusBlock& block = g_statusBlock;
    // -1 means not known yet: the source is asked on each update until it returns something else.
    if (block.build == -1 && g_buildSource)
        block.build = g_buildSource();
    // Without a player the block keeps the last player values, while the world values below still
    // change.
    if (player)
        UpdatePlayerPart(block, *player, world.frameTime);
    block.time_of_day = world.timeOfDay;
    block.weather_1 = world.weather1;
    block.not_running = world.running ? 0 : 1;
    block.weather_2 = world.weather2;
}
