/*
 * Turns one recorded contact into at most two collision calls, one for each object. A contact that
 * has only object B is first rewritten from B's side, so the later steps can rely on A being set.
 * If A is a character, just the other object is told; otherwise A is told first, and B follows
 * only when A's kind has an operation. The calls go through the function pointers given at
 * construction.
 */
#include "GameSystem/World/ObjectCollisionHandler.h"

#include <memory>
#include <utility>

namespace
{
// The operation each contact kind calls, or -1.
int OperationOfKind(int kind)
{
    // Kinds are compared whole, not as bits: 3 gives -1, not operations 0 and 1.
    switch (kind)
    {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    default:
        return -1;
    }
}

float ValueOfKind(const SPfxContact& contact, int kind, float value4)
{
    // The caller passes the value4 of the side it is sending to.
    return kind == 1 ? contact.speed : kind == 2 ? contact.value2 : value4;
}

// Leaves the fourth component alone, since it holds the distance.
void NegateNormal(float normal[4])
{
    for (int i = 0; i < 3; ++i)
        normal[i] = -normal[i];
}

SCollisionEvent MakeCollisionEvent(const SPfxContact& contact, void* ownBody, void* otherBody,
                                   IPfxGameObject* other)
{
    SCollisionEvent event;
    for (int i = 0; i < 4; ++i)
    {
        event.point[i] = contact.point[i];
        event.normal[i] = contact.normal[i];
    }
    event.ownBody = ownBody;
    event.otherBody = otherBody;
    event.other = other;
    return event;
}

} // namespace

CObjectCollisionHandler::CObjectCollisionHandler() = default;
CObjectCollisionHandler::CObjectCollisionHandler(const SObjectOperations& operations)
    : m_operations(operations)
{
}

// True when the object had an operation for its kind.
bool CObjectCollisionHandler::SendCollision(IPfxGameObject& object, int kind, float value,
                                            const SCollisionEvent& event) const
{
    const int operation = OperationOfKind(kind);
    if (operation < 0)
        return false;
    // A missing callback still counts as sent, so the other side gets its turn.
    if (m_operations.collide)
        m_operations.collide(object, operation, event, value);
    return true;
}

void CObjectCollisionHandler::CreateInstance(const SObjectOperations& operations)
{
    static std::unique_ptr<CObjectCollisionHandler> handler;
    // The first handler stays; later operations are ignored.
    if (GetInstance())
        return;
    handler = std::make_unique<CObjectCollisionHandler>(operations);
    SetInstance(handler.get());
}

void CObjectCollisionHandler::HandleCollision(const SPfxContact& recorded)
{
    SPfxContact contact = recorded;
    if (!contact.objectA)
    {
        if (!contact.objectB)
            return;
        // Seen from B: everything about the two sides changes places, and the
        // point moves to B's surface.
        std::swap(contact.objectA, contact.objectB);
        std::swap(contact.bodyA, contact.bodyB);
        std::swap(contact.kindA, contact.kindB);
        std::swap(contact.value4A, contact.value4B);
        // Needs the normal before it is negated. With point x 0, normal (1, 0, 0) and distance
        // -0.1, the point moves to x -0.1 and the normal becomes (-1, 0, 0).
        for (int i = 0; i < 3; ++i)
            contact.point[i] += contact.normal[i] * contact.normal[3];
        NegateNormal(contact.normal);
    }
    IPfxGameObject& a = *contact.objectA;
    IPfxGameObject* b = contact.objectB;

    // The other object gets operation 0 with the speed whatever the kinds say, and m_handled keeps
    // its earlier value.
    if (b && m_operations.isCharacter && m_operations.isCharacter(a))
    {
        SPfxContact reversed = contact;
        NegateNormal(reversed.normal);
        SendCollision(*b, 1, contact.speed, MakeCollisionEvent(reversed, contact.bodyB, contact.bodyA, &a));
        return;
    }

    if (contact.kindA == 0 && contact.kindB == 0)
        return;
    m_handled = false;
    if (!SendCollision(a, contact.kindA, ValueOfKind(contact, contact.kindA, contact.value4A),
                       MakeCollisionEvent(contact, contact.bodyA, contact.bodyB, b)))
        return;
    // Depends on A alone; B's result is not looked at.
    m_handled = true;
    NegateNormal(contact.normal);
    if (b)
        SendCollision(*b, contact.kindB, ValueOfKind(contact, contact.kindB, contact.value4B),
                      MakeCollisionEvent(contact, contact.bodyB, contact.bodyA, &a));
}
