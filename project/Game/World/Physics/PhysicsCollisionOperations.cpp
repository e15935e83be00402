/*
 * Connects the generic collision handler to physics objects through two plain functions. The
 * handler passes an object, an operation number and an event; the object is cast to the physics
 * class and the matching collision method is called.
 */
#include "Game/World/Physics/PhysicsCollisionOperations.h"

#include "Game/World/Physics/PhysicsGameObject.h"

namespace
{
bool IsCharacterObject(IPfxGameObject& object)
{
    const auto* physics = dynamic_cast<CPhysicsGameObject*>(&object);
    return physics && physics->GetCharacterBase();
}

void CollidePhysicsObject(IPfxGameObject& object, int operation, const SCollisionEvent& event, float value)
{
    auto* physics = dynamic_cast<CPhysicsGameObject*>(&object);
    // Objects of other classes are ignored.
    if (!physics)
        return;
    SPhysicsContactPoint contact;
    contact.point = CVector3f(event.point[0], event.point[1], event.point[2]);
    contact.normal = CVector3f(event.normal[0], event.normal[1], event.normal[2]);
    // The one value serves as both the relative speed and the strength passed below.
    contact.relativeSpeed = value;
    switch (operation)
    {
    case 0:
        // The other object arrives as null when it is absent or not a physics object.
        physics->OnCollisionImpact(contact, value, 0.0f, 0.0f,
                                   dynamic_cast<CPhysicsGameObject*>(event.other));
        break;
    case 1:
        physics->OnCollisionSlide(contact, value, 0.0f, 0.0f, 0u);
        break;
    case 2:
        physics->OnCollisionRoll(contact, value, 0.0f, 0.0f, 0u);
        break;
    default:
        break;
    }
}
} // namespace

CObjectCollisionHandler::SObjectOperations GetPhysicsObjectCollisionOperations()
{
    CObjectCollisionHandler::SObjectOperations operations;
    operations.isCharacter = &IsCharacterObject;
    operations.collide = &CollidePhysicsObject;
    return operations;
}
