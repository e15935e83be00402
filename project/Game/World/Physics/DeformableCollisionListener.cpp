#include "Game/World/Physics/DeformableCollisionListener.h"

#include "Physics/HavokCollisionListener.h"
#include "Physics/PfxDentMesh.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsJoints.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>

namespace
{
// The mesh under the body's shape, looked through the wrappers contacts see.
CPfxDentableMesh* ContactMeshOf(const CPfxRigidBody& body)
{
    const CPfxCodedShape* shape =
        LookThroughWrappers(GetCodedShape(body), {kPfxShapeTreeWrapper, kPfxShapeTransformWrapper});
    return shape && shape->GetKind() == kPfxShapeTriangleMesh ? shape->GetMesh() : nullptr;
}

const NPlatform::CPhysicsBody* AsBody(const NPlatform::CPhysicsObject* object)
{
    if (!object || object->GetKind() != NPlatform::CPhysicsObject::EKind::Body)
        return nullptr;
    return static_cast<const NPlatform::CPhysicsBody*>(object);
}
} // namespace

bool CDeformableCollisionListener::IsApplicable(const std::shared_ptr<CPfxRigidBody>& body,
                                                IDeformableModel* model)
{
    if (!body || !model)
        return false;
    const SModelDeformData* deform = model->GetDeformData();
    if (!deform || !deform->IsDentingOn())
        return false;
    const CPfxCodedShape* shape = LookThroughWrappers(
        GetCodedShape(*body), {kPfxShapeTreeWrapper, kPfxShapeTransformWrapper, kPfxShapeListWrapper});
    return shape && shape->GetKind() == kPfxShapeTriangleMesh;
}

float CDeformableCollisionListener::ContactStrength(float impulse)
{
    return std::clamp((impulse - kImpulseThreshold) * kImpulseScale, 0.0f, 1.0f);
}

CDeformableCollisionListener::CDeformableCollisionListener(std::shared_ptr<CPfxRigidBody> body,
                                                           IDeformableModel* model)
    : m_body(std::move(body)), m_model(model)
{
    if (!m_body || !m_model)
        return;
    CPfxDentableMesh* mesh = ContactMeshOf(*m_body);
    if (SModelDeformData* deform = m_model->GetDeformData())
    {
        deform->values.assign(mesh ? size_t(mesh->GetVertexCount()) : 0u, 0.0f);
        deform->changed = true;
    }
    const auto& native = m_body->GetRigidBody();
    if (mesh && native)
    {
        m_body->GetSystem().GetWorld().AddContactListener(*native, this);
        m_listening = true;
    }
}

CDeformableCollisionListener::~CDeformableCollisionListener()
{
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
    const NPlatform::CPhysicsBody* listened = a == own ? a : b;
    if (!listened || listened != own)
        return true;
    SRecordedContact recorded;
    recorded.strength =
        std::clamp((EstimateContactImpulse(a, b, contact) - m_impulseThreshold) * m_impulseScale, 0.0f, 1.0f);
    const NPlatform::SPhysicsVector local = NPlatform::ToBodySpace(*listened, contact.position);
    recorded.localPoint = CVector3f(local.x, local.y, local.z);
    CPfxDentableMesh* mesh = ContactMeshOf(*m_body);
    if (!mesh || !mesh->FindKeyNear(recorded.localPoint, recorded.shapeKey))
        return true;
    RecordContact(recorded);
    return true;
}

void CDeformableCollisionListener::RecordContact(const SRecordedContact& contact)
{
    std::lock_guard<std::mutex> guard(m_recordedLock);
    m_recorded.push_back(contact);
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
        recorded.swap(m_recorded);
    }
    if (!m_body || !m_model)
        return;
    SModelDeformData* deform = m_model->GetDeformData();
    CPfxDentableMesh* mesh = ContactMeshOf(*m_body);
    if (!deform || !deform->IsDentingOn() || !mesh)
        return;
    for (const SRecordedContact& contact : recorded)
    {
        if (!DentTriangleMesh(*mesh, contact.shapeKey, contact.localPoint, contact.strength, kDentFalloff))
            continue;
        int subpart = 0, triangle = 0;
        mesh->SplitKey(contact.shapeKey, subpart, triangle);
        const std::vector<float>& dents = mesh->GetSubpart(subpart).dents;
        const size_t count = std::min(dents.size(), deform->values.size());
        for (size_t i = 0; i < count; ++i)
            deform->Set(i, dents[i]);
    }
}
