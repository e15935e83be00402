#pragma once
#include "Base/AppSystem.h"

// The physics layer's view of a game object; the world implements it.
class IPfxGameObject;

// One contact as the physics layer's collision listener records it.
struct SPfxContact
{
    IPfxGameObject* objectA = nullptr; // may be null
    IPfxGameObject* objectB = nullptr; // may be null
    void* bodyA = nullptr;
    void* bodyB = nullptr;
    float point[4] = {};
    float normal[4] = {}; // the fourth component is the signed distance
    float speed = 0.0f;   // separating speed
    int kindA = 0;        // 0 none, 1, 2 or 4
    int kindB = 0;
    float value2 = 0.0f;  // passed with kind 2
    float value4A = 0.0f; // passed with kind 4 to A
    float value4B = 0.0f; // passed with kind 4 to B
};

// What one of an object's collision operations receives besides the value.
struct SCollisionEvent
{
    float point[4] = {};
    float normal[4] = {};
    void* ownBody = nullptr;
    void* otherBody = nullptr;
    IPfxGameObject* other = nullptr;
};

// Turns the physics layer's contacts into collision calls on game objects.
class CObjectCollisionHandler : public CSingle<CObjectCollisionHandler>
{
public:
    // The world's side: its run-time kind test and the three collision
    // operations of its objects (0: impact with the speed, 1: with value 2,
    // 2: with value 4).
    struct SObjectOperations
    {
        bool (*isCharacter)(IPfxGameObject& object) = nullptr;
        void (*collide)(IPfxGameObject& object, int operation, const SCollisionEvent& event,
                        float value) = nullptr;
    };
    CObjectCollisionHandler();
    explicit CObjectCollisionHandler(const SObjectOperations& operations);

    // Creates the handler when none exists; it lives until the process ends.
    static void CreateInstance(const SObjectOperations& operations);

    virtual void HandleCollision(const SPfxContact& contact);
    bool IsHandled() const { return m_handled; }

private:
    bool SendCollision(IPfxGameObject& object, int kind, float value, const SCollisionEvent& event) const;

    SObjectOperations m_operations;
    bool m_handled = false;
};
