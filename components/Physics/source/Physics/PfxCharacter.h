#pragma once
#include "Base/Vector.h"

class IPfxGameObject;

// What a character's impact on a body reports to its owner.
struct SPfxCharacterContact
{
    CVector3f normal;
    CVector3f position; // world
    float impact = 0.0f;
    IPfxGameObject* other = nullptr;
    bool fixed = false;
};

class IPfxCharacterContactReceiver
{
public:
    virtual ~IPfxCharacterContactReceiver() = default;
    virtual void OnCharacterContact(const SPfxCharacterContact& contact) = 0;
};

// The character's side of its physics: the game character implements it.
class IPfxCharacter
{
public:
    virtual ~IPfxCharacter() = default;
    virtual IPfxGameObject* GetGameObject() = 0;
    // Null when the character takes no contact reports.
    virtual IPfxCharacterContactReceiver* GetContactReceiver() { return nullptr; }
};
