#pragma once
#include "Base/Matrix.h"

#include <memory>

class CAreaDamage;
struct SAreaDamageVariation;
struct SForcePulseVariation;

// The world objects an effect starts: a damage volume that lasts while the
// effect plays and a single force pulse. The objects sit above the effects;
// the game's side is made where the game is put together.
class IEffectWorldObjects
{
public:
    virtual ~IEffectWorldObjects() = default;
    // A damage volume with the variation's settings at the transform (none:
    // where it stands), enabled and in the world's update list.
    virtual std::shared_ptr<CAreaDamage> StartAreaDamage(const SAreaDamageVariation& variation,
                                                         const CMatrix4f* transform) = 0;
    virtual void MoveAreaDamage(CAreaDamage& damage, const CMatrix4f& transform) = 0;
    // Takes the volume out of the world's update list.
    virtual void StopAreaDamage(const std::shared_ptr<CAreaDamage>& damage) = 0;
    virtual void FireForcePulse(const SForcePulseVariation& variation, const CMatrix4f* transform) = 0;
};

IEffectWorldObjects& GetGameEffectWorldObjects();
