/*
 * Declares the hashed field names so that every unit that includes them shares one definition. The
 * values are not known at compile time, so they cannot serve as case labels, and another unit's
 * static initialiser may still read 0.
 */
#pragma once
#include <cstdint>

// Keys of the fields of the "game_materials" table, hashed once at start-up.
namespace NGameMaterialKeys
{
extern const uint32_t kUid;
extern const uint32_t kName;
extern const uint32_t kDensity;
extern const uint32_t kElasticity;
extern const uint32_t kFriction;
extern const uint32_t kDamping;
extern const uint32_t kTransparency;
extern const uint32_t kConductivityHeat;
extern const uint32_t kConductivityElectricity;
extern const uint32_t kDirtColorFactor;
extern const uint32_t kDirtOpacity;
extern const uint32_t kDirtHeight;
extern const uint32_t kSkidmarkColor;
extern const uint32_t kBulletCollideFactor;
extern const uint32_t kPlayEffectFactor;
extern const uint32_t kInflictDmgWhenPass;
extern const uint32_t kUseHitmapLookup;
extern const uint32_t kRicochetAngle;
} // namespace NGameMaterialKeys
