/*
 * Gives a mesh particle its drawable instance and, optionally, a rigid body, and keeps the two in
 * step through m_transform. While the body is simulated, Update copies its place into m_transform
 * and Submit hands that to the instance, so Update has to run first for the mesh to be drawn where
 * the body is now. SetTransform works the other way and pushes a new place into both. The
 * operations test for a missing body or instance and skip that part.
 */
#include "Game/ParticleSystem/ParticleModel.h"

#include "Graphics/Camera.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelManager.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>

namespace NParticleSystem
{
namespace
{
std::unique_ptr<NModelSystem::CModelInstance> ParticleMeshInstance(const std::string& mesh)
{
    NModelSystem::CModelManager* models = NModelSystem::CModelManager::GetInstance();
    if (!models || mesh.empty())
        return nullptr;
    return models->GetModelInstance(mesh, 0);
}
} // namespace

// The key is kept beside the body because a clone gets no file name: the copy constructor creates
// its own body from m_physicsKey alone.
CParticleModel::CParticleModel(const std::string& mesh, const std::string& physics,
                               const CMatrix4f& transform)
    : m_transform(transform), m_mesh(mesh)
{
    m_instance = ParticleMeshInstance(mesh);
    if (physics.empty())
        return;
    m_physicsKey = CPfxFactory::MakeNameKey(physics);
    CreateBody(transform, &physics);
}

// Only the mesh, its name and the physics key carry over; the copy starts inactive, with the
// default transform and a zero tint. The instance's colour0 is zeroed to agree with m_tint until
// SetTint is called.
CParticleModel::CParticleModel(const CParticleModel& source)
    : m_physicsKey(source.m_physicsKey), m_mesh(source.m_mesh)
{
    if (source.m_instance)
    {
        m_instance = NModelSystem::CModelInstance::GetModelInstance(*source.m_instance);
        if (m_instance)
            std::fill(std::begin(m_instance->colour0), std::end(m_instance->colour0), uint8_t(0));
    }
    // Asks for the source's body and not its key, because the key is set even when creating the
    // body failed.
    if (source.HasRigidBody())
        CreateBody(m_transform, nullptr);
}

CParticleModel::~CParticleModel()
{
    // The body leaves the world first: after the Reset this object can no longer reach it.
    if (CPfxRigidBody* body = GetRigidBody(); body && body->IsInWorld())
        body->RemoveFromWorld();
    m_body.Reset();
    // The renderer may still draw the instance this frame.
    if (m_instance)
        NModelSystem::CModelInstance::QueueDelete(std::move(m_instance));
}

void CParticleModel::CreateBody(const CMatrix4f& at, const std::string* physicsName)
{
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (!physics)
        return;
    CPfxInstance created;
    const bool made = physicsName ? physics->CreatePfx(*physicsName, created, at, nullptr)
                                  : physics->CreateHashPfx(m_physicsKey, created, at);
    if (!made || created.IsEmpty())
        return;
    m_body = created;
    // A body that is not a rigid body is of no use to a particle.
    if (!GetRigidBody())
    {
        m_body.Reset();
        return;
    }
    SetCollisionLayer();
}

CPfxRigidBody* CParticleModel::GetRigidBody() const
{
    // Null for an empty m_body as well as for an instance of another type, so one test covers
    // both.
    return dynamic_cast<CPfxRigidBody*>(m_body.GetInstance().get());
}

void CParticleModel::SetCollisionLayer()
{
    CPfxRigidBody* body = GetRigidBody();
    if (!body || !body->GetRigidBody())
        return;
    // The body's own system group above, the layer below; the native body
    // applies a new word in the world at once.
    const uint32_t group = body->GetSystemGroup() & 0xFFFFu;
    // A system group of 3 gives 3 << 16 | 20, which is 0x00030014.
    body->GetRigidBody()->SetFilterWord(group << 16 | kCollisionLayer);
}

void CParticleModel::SetTransform(const CMatrix4f& transform)
{
    m_transform = transform;
    m_transform.Orthonormalize();
    // A body outside the world is not moved here: Activate and Update give it m_transform just
    // before they add it.
    if (CPfxRigidBody* body = GetRigidBody(); body && body->IsInWorld())
    {
        body->RemoveFromWorld();
        body->SetTransform(m_transform);
        body->AddToWorld();
    }
    if (m_instance)
        m_instance->SetTransformTeleport(&m_transform);
}

void CParticleModel::SetVelocity(const CVector3f& linear, const CVector3f& angular)
{
    if (CPfxRigidBody* body = GetRigidBody())
    {
        SetLinearVelocity(*body, linear);
        SetAngularVelocity(*body, angular.x, angular.y, angular.z);
    }
}

void CParticleModel::SetTint(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    m_tint[0] = r;
    m_tint[1] = g;
    m_tint[2] = b;
    m_tint[3] = a;
    if (m_instance)
        std::copy(m_tint, m_tint + 4, m_instance->colour0);
}

void CParticleModel::Update(const CVector3f& camera)
{
    CPfxRigidBody* body = GetRigidBody();
    if (!body)
        return;
    // The squared distance is compared, so 2000 units (4.0e6) lets the body join and 4000 units
    // (1.6e7) leaves it waiting for a later Update. Nothing is read back on this path, as
    // m_transform is still what places the body.
    if (IsActive() && !body->IsInWorld())
    {
        // Bodies the player cannot see settle nothing: they join near the view.
        if (CVector3f::DistanceSquared(m_transform.GetTranslation(), camera) < kAddDistanceSquared)
        {
            body->SetTransform(m_transform);
            body->AddToWorld();
        }
        return;
    }
    if (body->IsInWorld() && body->IsActive())
        body->GetTransform(m_transform, true);
}

bool CParticleModel::GetBodyMotion(CVector3f& position, CVector3f& velocity) const
{
    const CPfxRigidBody* body = GetRigidBody();
    if (!body || !body->IsInWorld())
        return false;
    CMatrix4f at;
    body->GetTransform(at, true);
    position = at.GetTranslation();
    body->GetMotionVector(velocity, false);
    return true;
}

void CParticleModel::Submit(const NGraphicsEngine::CCamera* camera, NGraphicsEngine::IRenderPass* opaque,
                            NGraphicsEngine::IRenderPass* transparent)
{
    if (!m_instance)
        return;
    m_instance->SetTransform(m_transform);
    float localMin[3];
    float localMax[3];
    m_instance->GetBounds(localMin, localMax);
    // The box starts inside out so that the first corner sets both ends. It is rebuilt before the
    // visibility test and so is current even when the instance is culled.
    std::fill(m_boxMin, m_boxMin + 3, 3.4028235e38f);
    std::fill(m_boxMax, m_boxMax + 3, -3.4028235e38f);
    for (int corner = 0; corner < 8; ++corner)
    {
        // Each bit of the corner number picks one axis: corner 5 (binary 101) takes the largest x,
        // the smallest y and the largest z. All eight are needed, since a rotation can make any of
        // them the outermost.
        const CVector3f local((corner & 1) ? localMax[0] : localMin[0],
                              (corner & 2) ? localMax[1] : localMin[1],
                              (corner & 4) ? localMax[2] : localMin[2]);
        const CVector3f world = CVector3f::TransformCoord(local, m_transform);
        const float at[3] = {world.x, world.y, world.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            m_boxMin[axis] = std::min(m_boxMin[axis], at[axis]);
            m_boxMax[axis] = std::max(m_boxMax[axis], at[axis]);
        }
    }
    const float box[6] = {m_boxMin[0], m_boxMin[1], m_boxMin[2], m_boxMax[0], m_boxMax[1], m_boxMax[2]};
    if (camera && !camera->IsAABBVisible(box))
        return;
    m_instance->Submit(opaque, transparent, false, false);
}

void CParticleModel::Activate()
{
    // Unlike Update, this adds the body at whatever distance the camera is.
    m_flags |= 1u;
    if (CPfxRigidBody* body = GetRigidBody(); body && !body->IsInWorld())
    {
        body->SetTransform(m_transform);
        body->AddToWorld();
    }
}

void CParticleModel::Deactivate()
{
    // With the flag clear, Update does not add the body again. The speeds are zeroed so that old
    // motion is not carried into the next activation.
    m_flags &= ~1u;
    CPfxRigidBody* body = GetRigidBody();
    if (!body)
        return;
    SetLinearVelocity(*body, CVector3f());
    SetAngularVelocity(*body, 0.0f, 0.0f, 0.0f);
    if (body->IsInWorld())
        body->RemoveFromWorld();
}
} // namespace NParticleSystem
