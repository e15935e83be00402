/*
 * Turns field names into 32-bit hashes and holds them as constants that other code can share. Each
 * constant gets its value from MaterialKey during dynamic initialisation, in the order written
 * here. A static initialiser in another unit must not read them, because the order between units
 * is not fixed and it could still see 0.
 */
#include "Physics/GameMaterialKeys.h"

#include "Base/Hash.h"

#include <cstring>

namespace NGameMaterialKeys
{
namespace
{
// The same hash as MakeKeyFromString, without its profiler scope: these run
// during static initialisation, before any heap or profiler exists.
uint32_t MaterialKey(const char* text) { return HashLittle(text, std::strlen(text), 0); }
} // namespace

// The bytes are hashed without the terminator and with seed 0, so changing the spelling or case of
// a string gives a different key.
const uint32_t kUid = MaterialKey("uid");
const uint32_t kName = MaterialKey("name");
const uint32_t kDensity = MaterialKey("density");
const uint32_t kElasticity = MaterialKey("elasticity");
const uint32_t kFriction = MaterialKey("friction");
const uint32_t kDamping = MaterialKey("damping");
const uint32_t kTransparency = MaterialKey("transparency");
const uint32_t kConductivityHeat = MaterialKey("conductivity_heat");
const uint32_t kConductivityElectricity = MaterialKey("conductivity_electricity");
const uint32_t kDirtColorFactor = MaterialKey("dirt_color_factor");
const uint32_t kDirtOpacity = MaterialKey("dirt_opacity");
const uint32_t kDirtHeight = MaterialKey("dirt_height");
const uint32_t kSkidmarkColor = MaterialKey("skidmark_color");
const uint32_t kBulletCollideFactor = MaterialKey("bullet_collide_factor");
const uint32_t kPlayEffectFactor = MaterialKey("play_effect_factor");
const uint32_t kInflictDmgWhenPass = MaterialKey("inflict_dmg_when_pass");
const uint32_t kUseHitmapLookup = MaterialKey("use_hitmap_lookup");
const uint32_t kRicochetAngle = MaterialKey("ricochet_angle");
} // namespace NGameMaterialKeys
