#pragma once
#include "Base/Color.h"

#include <string>

// What the physics layer reads of a material: the ground friction, the wheel
// friction factors (friction, maximum friction and viscosity friction for
// each of four wheel friction types) and the restitution.
struct SPfxMaterial
{
    static constexpr int kWheelFactorCount = 12;

    float friction = 1.0f;
    float wheelFriction[kWheelFactorCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                              1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float restitution = 0.2f;
};

// One surface material of the world's material table; the defaults are the
// material used wherever the table has no entry.
struct SGameMaterial
{
    int uid = -1;
    std::string name = "default";
    float density = 0.0f;
    float damping = 0.0f;
    float transparency = 0.0f;
    float conductivityHeat = 0.0f;
    float conductivityElectricity = 0.0f;
    CColor4f dirtColorFactor{1.0f, 1.0f, 1.0f, 0.0f};
    float dirtOpacity = 0.0f;
    float dirtHeight = 0.0f;
    CColor4f skidmarkColor{1.0f, 1.0f, 1.0f, 0.0f};
    float bulletCollideFactor = 1.0f;
    float playEffectFactor = 1.0f;
    float ricochetAngle = -1.0f;
    bool inflictDamageWhenPass = true;
    bool useHitmapLookup = false;
    SPfxMaterial pfx;
};
