/*
 * Carries a thrown clay from creation to its report as hit or missed. SetProperties builds the
 * model and the rigid body and hooks a contact listener to it; physics then moves the clay, Update
 * reads the pose into m_world and PostUpdate passes it to the model. Contacts and projectile hits
 * merely raise flags. The next Update reads them, tells the trap house, plays an effect and lets
 * go of model and body, so nothing is torn down from inside a collision callback.
 */
#include "Game/Equipment/Item/ClayPigeon.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Equipment/Item/TrapHouse.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Graphics/DebugRenderer.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

namespace
{
uint32_t ClayKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Drawn once by the first clay and kept for the run: clays never meet.
std::atomic<uint32_t> g_claySystemGroup{0};
} // namespace

void NClayPigeon::CPigeonCollisionListener::OnContactsProcessed(const NPlatform::SPhysicsContact* points,
                                                                int count)
{
    (void)points;
    (void)count;
    // This release store pairs with the acquire in IsFinished, so the flag may be raised on
    // another thread than Update's. Letting go of the body here would change the world in the
    // middle of its step.
    m_clay->MarkFinished();
}

CClayPigeon::CClayPigeon()
{
    if (g_claySystemGroup.load() != 0)
        return;
    // Without a physics system the group stays 0 and the next clay tries again. If two clays get
    // here together, the exchange keeps the first number, so they still share one group.
    if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
    {
        uint32_t expected = 0;
        g_claySystemGroup.compare_exchange_strong(expected, physics->GetGroupFilter().GetNewSystemGroup());
    }
}

// A clay destroyed before it finished is let go without a report to its house. After an ended clay
// this second release finds nothing left.
CClayPigeon::~CClayPigeon() { ReleasePhysics(); }

uint32_t CClayPigeon::SharedSystemGroup() { return g_claySystemGroup.load(); }

CPfxRigidBody* CClayPigeon::GetBody() const
{
    // Null for an empty instance and also for one that is not a rigid body, which is how
    // SetProperties rejects the wrong kind.
    return dynamic_cast<CPfxRigidBody*>(m_physics.GetInstance().get());
}

bool CClayPigeon::HasBody() const { return GetBody() != nullptr; }

void CClayPigeon::SetProperties(const CPropertyContainer& node)
{
    CPhysicsGameObject::SetProperties(node);
    node.GetMatrix(ClayKey("world"), m_world);
    std::string fileName;
    std::string collision;
    node.GetString(ClayKey("filename"), fileName);
    node.GetString(ClayKey("collision"), collision);
    if (!fileName.empty())
    {
        m_model = CModelInstanceHolder::Create(fileName, m_world);
        if (m_model)
        {
            m_model->SetMoving(true);
            m_model->SetTransform(m_world);
        }
    }
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    // Returning here leaves the clay without a body, so its first Update ends it as missed.
    if (!physics || collision.empty())
        return;
    CPfxInstance created;
    if (!physics->CreatePfx(collision, created, m_world, nullptr) || created.IsEmpty())
    {
        DebugPrintf("SimpleRigidObject: Could not find %s \n", collision.c_str());
        return;
    }
    m_physics = created;
    CPfxRigidBody* body = GetBody();
    if (!body)
    {
        DebugPrintf("SimpleRigidObject: Could not find %s \n", collision.c_str());
        m_physics.Reset();
        return;
    }
    m_listener = std::make_unique<NClayPigeon::CPigeonCollisionListener>(this);
    body->SetOwner(this);
    body->AddToWorld();
    Activate(*body);
    if (const auto& native = body->GetRigidBody())
    {
        body->GetSystem().GetWorld().AddContactListener(*native, m_listener.get());
        // Keeps the low five bits and puts the shared group from bit 16 up: layer 3 with group 7
        // gives 0x00070003.
        const uint32_t layer = native->GetFilterWord() & 0x1fu;
        native->SetFilterWord(layer | (SharedSystemGroup() << 16));
    }
}

bool CClayPigeon::Update(float dt)
{
    (void)dt;
    CPfxRigidBody* body = GetBody();
    // Without a body nothing would ever end the clay: it counts as missed.
    if (!body && !m_ended)
        MarkFinished();
    if (IsFinished())
    {
        if (m_ended)
            return false;
        // Set before the house is called, so HasEnded is already true in its callback while the
        // body is still held.
        m_ended = true;
        CEffectSystem* effects = CEffectSystem::GetInstance();
        if (m_shot)
        {
            if (m_house)
                m_house->OnClayHit(*this);
            if (effects)
                effects->PlayEffect(kHitEffect, &m_world);
        }
        else
        {
            if (m_house)
                m_house->OnClayMissed(*this);
            CMatrix4f at;
            at.SetTranslation(m_world.GetTranslation());
            if (effects)
                effects->PlayEffect(kMissEffect, &at);
        }
        ReleasePhysics();
        return false;
    }
    // The body is not null from here on, since a clay without one was finished above. Visibility
    // is read before the body is woken, so a model whose body went inactive is hidden until a
    // later Update.
    if (m_model)
        m_model->SetVisible(body->IsActive());
    if (!body->IsActive())
        Activate(*body);
    body->GetTransform(m_world, true);
    return true;
}

void CClayPigeon::PostUpdate(float dt)
{
    (void)dt;
    if (m_model)
        m_model->SetTransform(m_world);
}

void CClayPigeon::DebugRender(CRenderContext* context)
{
    (void)context;
    CAABB box;
    if (m_model && m_model->GetModelBoundingBox(box))
        GetDebugRenderer().AddOrientedBox(box.min, box.max, m_world, CColor4f(0.0f, 1.0f, 0.0f, 1.0f));
}

void CClayPigeon::ReleasePhysics()
{
    m_model.reset();
    CPfxRigidBody* body = GetBody();
    // The world was given a raw pointer to the listener, so it is removed while both the body and
    // the listener still exist.
    if (body && m_listener)
        if (const auto& native = body->GetRigidBody())
            body->GetSystem().GetWorld().RemoveContactListener(*native, m_listener.get());
    if (const std::shared_ptr<IPfxInstance>& instance = m_physics.GetInstance())
    {
        instance->RemoveFromWorld();
        if (instance->GetOwner() == this)
            instance->SetOwner(nullptr);
    }
    m_physics.Reset();
    m_listener.reset();
}

void CClayPigeon::Teleport(const CMatrix4f& matrix)
{
    m_world = matrix;
    if (CPfxRigidBody* body = GetBody())
        body->SetTransform(matrix);
    if (m_model)
        m_model->SetTransformTeleport(matrix);
}

void CClayPigeon::SetTransform(const CMatrix4f& matrix)
{
    // With a body, physics owns the pose and Update would overwrite this one; Teleport moves the
    // body too.
    if (HasBody())
        return;
    m_world = matrix;
    if (m_model)
        m_model->SetTransform(matrix);
}

bool CClayPigeon::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

IModelInstanceHolder* CClayPigeon::GetModelInstance() const { return m_model.get(); }

bool CClayPigeon::OnProjectileHit(CAmmunition& projectile, SPfxRayResult& result, bool& handled)
{
    (void)projectile;
    (void)result;
    // Update tests the shot flag first, so a hit that lands after a contact but before that Update
    // still counts as a hit.
    MarkShot();
    handled = false;
    return true;
}

void CClayPigeon::GetPfxInstance(CPfxInstance& out) const { out = m_physics; }

void CClayPigeon::PlaySurfaceEffect(const CVector3f& point, uint32_t unused, const CVector3f& normal,
                                    float strength)
{
    (void)point;
    (void)unused;
    (void)normal;
    (void)strength;
    MarkFinished();
}

void CClayPigeon::OnCollisionImpact(const SPhysicsContactPoint& contact, float strength, float a, float b,
                                    CPhysicsGameObject* other)
{
    (void)contact;
    (void)strength;
    (void)a;
    (void)b;
    (void)other;
    MarkFinished();
}

void CClayPigeon::OnCollisionSlide(const SPhysicsContactPoint& contact, float strength, float a, float b,
                                   uint32_t unused)
{
    (void)contact;
    (void)strength;
    (void)a;
    (void)b;
    (void)unused;
    MarkFinished();
}

void CClayPigeon::OnCollisionRoll(const SPhysicsContactPoint& contact, float strength, float a, float b,
                                  uint32_t unused)
{
    (void)contact;
    (void)strength;
    (void)a;
    (void)b;
    (void)unused;
    MarkFinished();
}
