/*
 * Turns contacts on a body's morph mesh into dents in two stages. During the physics step
 * OnContactAdded computes a strength, finds the triangle struck and queues both through
 * RecordContact. Later ApplyRecordedContacts empties the queue, deforms the mesh under the world's
 * write lock and copies the morph values into the model's deform data. The queue is the state
 * shared between the two stages and has its own mutex. The model is held by plain pointer and must
 * outlive the listener's use of it.
 */
#include "Game/World/Physics/DeformableCollisionListener.h"

#include "Base/Debug.h"
#include "Graphics/MetaDataDeform.h"
#include "Physics/HavokCollisionListener.h"
#include "Physics/MorphMeshShape.h"
#include "Physics/PfxMoppComposer.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsJoints.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>

namespace
{
// The kit's bounding-volume wrapper; the layer makes no such shape, so it is passed over.
constexpr int kDentBoundingVolumeKind = 26;

const NPlatform::CPhysicsShape* BodyShapeOf(const CPfxRigidBody& body)
{
    // A body may have no native body yet or any more; null then passes through the callers' shape
    // checks.
    const auto& native = body.GetRigidBody();
    return native ? native->GetShape().get() : nullptr;
}

// The morph mesh the body collides with, looked through the wrappers contacts see.
hkMorphMeshShape* ContactMeshOf(const CPfxRigidBody& body)
{
    const NPlatform::CPhysicsShape* shape =
        LookThroughShapeWrappers(BodyShapeOf(body), {kDentBoundingVolumeKind, E_KIT_SHAPE_MOPP});
    // The kind is checked before the conversion, so other shapes give null.
    return shape && GetPfxKitShapeType(*shape) == E_KIT_SHAPE_TRIANGLE_COLLECTION
               ? hkMorphMeshShape::FromShape(shape)
               : nullptr;
}

const NPlatform::CPhysicsBody* AsBody(const NPlatform::CPhysicsObject* object)
{
    // The kind check is what makes the static_cast below valid, since contacts may also name
    // objects that are not bodies.
    if (!object || object->GetKind() != NPlatform::CPhysicsObject::EKind::Body)
        return nullptr;
    return static_cast<const NPlatform::CPhysicsBody*>(object);
}
} // namespace

void SModelDeformData::Reset(size_t count)
{
    values.assign(count, 0.0f);
    changed = true;
    if (weights)
        weights->ResizeWeights(uint32_t(count));
}

void SModelDeformData::Set(size_t index, float value)
{
    // The index is not checked here; callers must stay below the count given to Reset.
    values[index] = value;
    changed = true;
    if (weights)
        weights->SetWeight(uint32_t(index), value);
}

bool CDeformableCollisionListener::IsApplicable(const std::shared_ptr<CPfxRigidBody>& body,
                                                IDeformableModel* model)
{
    if (!body || !model)
        return false;
    // The model must have deform data with the denting flag on; without it the shape is not looked
    // at.
    const SModelDeformData* deform = model->GetDeformData();
    if (!deform || !deform->IsDentingOn())
        return false;
    const NPlatform::CPhysicsShape* shape = LookThroughShapeWrappers(
        BodyShapeOf(*body), {kDentBoundingVolumeKind, E_KIT_SHAPE_MOPP, E_KIT_SHAPE_TRANSFORM});
    return shape && hkMorphMeshShape::FromShape(shape) &&
           GetPfxKitShapeType(*shape) == E_KIT_SHAPE_TRIANGLE_COLLECTION;
}

float CDeformableCollisionListener::ContactStrength(float impulse)
{
    // An impulse of 10 or less gives 0, 460 gives 0.5, and 910 or more gives 1.
    return std::clamp((impulse - kImpulseThreshold) * kImpulseScale, 0.0f, 1.0f);
}

CDeformableCollisionListener::CDeformableCollisionListener(std::shared_ptr<CPfxRigidBody> body,
                                                           IDeformableModel* model)
    : m_body(std::move(body)), m_model(model)
{
    if (!m_body || !m_model)
        return;
    hkMorphMeshShape* mesh = ContactMeshOf(*m_body);
    if (SModelDeformData* deform = m_model->GetDeformData())
    {
        // One amount per mesh vertex, all 0. Without a mesh the list is emptied, so no old amounts
        // remain.
        deform->Reset(mesh ? size_t(mesh->GetNumVertices()) : 0u);
    }
    const auto& native = m_body->GetRigidBody();
    if (mesh && native)
    {
        m_body->GetSystem().GetWorld().AddContactListener(*native, this);
        // Remembers that the listener was added, so the destructor removes it only in that case.
        m_listening = true;
    }
}

CDeformableCollisionListener::~CDeformableCollisionListener()
{
    // The shared pointer to the body keeps it, and the way to its world, reachable until this is
    // done.
    if (m_listening)
        m_body->GetSystem().GetWorld().RemoveContactListener(*m_body->GetRigidBody(), this);
}

bool CDeformableCollisionListener::OnContactAdded(const NPlatform::SPhysicsContact& contact, float& friction,
                                                  float& restitution)
{
    (void)friction;
    (void)restitution;
    const NPlatform::CPhysicsBody* own = m_body->GetRigidBody().get();
    const NPlatform::CPhysicsBody* a = AsBody(contact.a);
    const NPlatform::CPhysicsBody* b = AsBody(contact.b);
    // The listened body can be on either side of the contact. Returning true below keeps the
    // contact point for the simulation, whether or not it is recorded.
    const NPlatform::CPhysicsBody* listened = a == own ? a : b;
    if (!listened || listened != own)
        return true;
    SRecordedContact recorded;
    recorded.strength =
        std::clamp((EstimateContactImpulse(a, b, contact) - m_impulseThreshold) * m_impulseScale, 0.0f, 1.0f);
    // Stored in body space, so the point still fits the mesh if the body moves before the dent is
    // made.
    const NPlatform::SPhysicsVector local = NPlatform::ToBodySpace(*listened, contact.position);
    recorded.localPoint = CVector3f(local.x, local.y, local.z);
    // The key is found under the world lock the step holds, so no dent moves the mesh meanwhile.
    hkMorphMeshShape* mesh = ContactMeshOf(*m_body);
    // Without a triangle near the point there is nothing to dent later, so the contact is not
    // queued.
    if (!mesh || !mesh->FindKeyNear(local, recorded.shapeKey))
        return true;
    RecordContact(recorded);
    return true;
}

void CDeformableCollisionListener::RecordContact(const SRecordedContact& contact)
{
    {
        // The lock ends with this block, before the callback runs, so the callback can call
        // GetRecorded without locking the same mutex twice.
        std::lock_guard<std::mutex> guard(m_recordedLock);
        m_recorded.push_back(contact);
    }
    if (m_onRecorded)
        m_onRecorded();
}

std::vector<CDeformableCollisionListener::SRecordedContact> CDeformableCollisionListener::GetRecorded() const
{
    std::lock_guard<std::mutex> guard(m_recordedLock);
    return m_recorded;
}

void CDeformableCollisionListener::ApplyRecordedContacts()
{
    std::vector<SRecordedContact> recorded;
    {
        std::lock_guard<std::mutex> guard(m_recordedLock);
        // Swapping keeps the lock short and lets new contacts queue up while these are worked on.
        // It comes before the checks below, so contacts that cannot be applied are dropped rather
        // than piling up.
        recorded.swap(m_recorded);
    }
    if (!m_body || !m_model)
        return;
    SModelDeformData* deform = m_model->GetDeformData();
    hkMorphMeshShape* mesh = ContactMeshOf(*m_body);
    if (!deform || !deform->IsDentingOn() || !mesh || recorded.empty())
        return;
    // The mesh is the one the world collides with: queries wait while it moves.
    NPlatform::CPhysicsWorld& world = m_body->GetSystem().GetWorld();
    // Held until the function returns, so it covers both the dents and the reading back of the
    // morph values.
    NPlatform::CPhysicsWorld::CWriteLock lock(world);
    // The first dent of an object is told: before it, every amount is 0.
    const bool firstDent =
        std::all_of(deform->values.begin(), deform->values.end(), [](float v) { return v == 0.0f; });
    float deepest = 0.0f;
    for (const SRecordedContact& contact : recorded)
    {
        int subpart = 0;
        uint32_t corners[3];
        // A key that no longer names a triangle skips its contact; the others still apply.
        if (!mesh->GetTriangleIndices(contact.shapeKey, subpart, corners))
            continue;
        const NPlatform::SPhysicsVector point{contact.localPoint.x, contact.localPoint.y,
                                              contact.localPoint.z};
        ApplyMorphImpact(point, *mesh, contact.shapeKey, contact.strength, kDentRadius);
        // The dent amounts are the subpart's morph values.
        const size_t count = std::min(size_t(mesh->GetSubpart(subpart).numVertices), deform->values.size());
        for (size_t i = 0; i < count; ++i)
        {
            // Index i counts from the start of the subpart, and the whole subpart is copied after
            // each contact, since one dent can move many vertices.
            deform->Set(i, mesh->GetMorphValue(subpart, uint32_t(i)));
            deepest = std::max(deepest, deform->values[i]);
        }
    }
    // Strength 0 contacts may leave every amount at 0, in which case nothing is logged.
    if (firstDent && deepest > 0.0f)
        DebugPrintf("CDeformableCollisionListener: dented, %zu vertices, deepest morph value %.2f\n",
                    deform->values.size(), deepest);
}
