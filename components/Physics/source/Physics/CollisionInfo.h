#pragma once
#include <cstdint>

class IPfxGameObject;

// One collision record, as the collision listener writes it and the game
// reads it once a frame. Copied by value.
struct SCollisionInfo
{
    IPfxGameObject* ownerA = nullptr; // null without an instance or owner
    IPfxGameObject* ownerB = nullptr;
    uint32_t materialA = 0;
    uint32_t materialB = 0;
    float position[4] = {}; // world position
    float normal[4] = {};   // from B to A; the fourth component is the separating distance
    float strength = 0.0f;
    int32_t kindA = 0; // EContactKind
    int32_t kindB = 0;
    float slideSpeed = 0.0f;
    float speedA = 0.0f;
    float speedB = 0.0f;
};

enum EContactKind : int32_t
{
    E_CONTACT_NONE = 0,
    E_CONTACT_IMPACT = 1,
    E_CONTACT_SLIDE = 2,
    E_CONTACT_ROLL = 4,
};
