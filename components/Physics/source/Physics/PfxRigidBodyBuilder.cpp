/*
 * Turns the stored records of a contents object into physics shapes, bodies and instances, and
 * appends records when writing. DoExtractObjects looks up the physics data, builds a body for each
 * index it lists and queues it beside its marker and object index in three parallel vectors.
 * CreateInstance then takes one entry off the back per call and wraps it in a CPfxRigidBody, so
 * extraction has to run first. Shapes go through a memo indexed by object, so bodies that name the
 * same shape object share one instance. On the writing side AddObject appends a record and
 * DoInsertObjects publishes the physics data by name.
 */
#include "Physics/PfxRigidBodyBuilder.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Physics/MorphMeshShape.h"
#include "Physics/PfxBoyancy.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

using NPlatform::CPhysicsBody;
using NPlatform::CPhysicsShape;

namespace
{
std::shared_ptr<CPhysicsShape> WrapInTransform(std::shared_ptr<CPhysicsShape> child,
                                               const NPlatform::SPhysicsTransform& transform,
                                               NPlatform::EPhysicsShapeKind kind)
{
    return CPhysicsShape::CreateTransform(std::move(child), transform, kind);
}

// Recurses through BuildPfxShape for the nested kinds, so children pass through the same memo and
// a child used by two parents is built once.
std::shared_ptr<CPhysicsShape> BuildShapeRecord(const SPfxContents& contents, const SPfxShapeRecord& s,
                                                std::vector<std::shared_ptr<CPhysicsShape>>& memo)
{
    switch (s.kind)
    {
    case EPfxShapeKind::Box:
        return CPhysicsShape::CreateBox(s.halfExtents);
    case EPfxShapeKind::Sphere:
        return CPhysicsShape::CreateSphere(s.radius);
    case EPfxShapeKind::Capsule:
        return CPhysicsShape::CreateCapsule(s.a, s.b, s.radius);
    case EPfxShapeKind::ConvexVertices:
        return CPhysicsShape::CreateConvexHull(s.vertices);
    case EPfxShapeKind::List:
    {
        std::vector<CPhysicsShape::SListChild> children;
        for (const SPfxShapeRecord::SChild& child : s.children)
        {
            std::shared_ptr<CPhysicsShape> shape = BuildPfxShape(contents, child.shape, memo);
            // One child that can't be built fails the whole list; no list with a gap is returned.
            if (!shape)
                return nullptr;
            children.push_back({std::move(shape), NPlatform::SPhysicsTransform(), child.filterWord});
        }
        return CPhysicsShape::CreateList(children);
    }
    case EPfxShapeKind::Transform:
        return WrapInTransform(BuildPfxShape(contents, s.child, memo), s.transform,
                               NPlatform::EPhysicsShapeKind::Transform);
    case EPfxShapeKind::ConvexTransform:
        return WrapInTransform(BuildPfxShape(contents, s.child, memo), s.transform,
                               NPlatform::EPhysicsShapeKind::ConvexTransform);
    case EPfxShapeKind::ConvexTranslate:
    {
        // This kind stores only an offset, in s.a, so a transform is made around it; rotation
        // keeps the default of SPhysicsTransform.
        NPlatform::SPhysicsTransform translation;
        translation.SetPosition(s.a);
        return WrapInTransform(BuildPfxShape(contents, s.child, memo), translation,
                               NPlatform::EPhysicsShapeKind::ConvexTranslate);
    }
    case EPfxShapeKind::TriangleMesh:
        return CPhysicsShape::CreateTriangleMesh(s.vertices, s.indices, s.materials);
    case EPfxShapeKind::MorphMesh:
        return hkStorageMorphMeshShape::CreateFromRecord(s);
    }
    // Reached only by a kind value without a case above; BuildPfxShape passes the null on to its
    // caller.
    return nullptr;
}
} // namespace

std::shared_ptr<CPhysicsShape> BuildPfxShape(const SPfxContents& contents, uint32_t index,
                                             std::vector<std::shared_ptr<CPhysicsShape>>& memo)
{
    if (index >= contents.objects.size())
        return nullptr;
    const auto* record = std::get_if<SPfxShapeRecord>(&contents.objects[index].record);
    if (!record)
        return nullptr;
    // The memo is sized to the objects, so indexing by object is in range; growing it after
    // AddObject keeps the shapes already built. It belongs to one contents, because indexes of
    // another would pick up the wrong shapes.
    memo.resize(contents.objects.size());
    // An empty slot means not built yet or failed, so a shape that failed is tried again at the
    // next request.
    if (memo[index])
        return memo[index];
    std::shared_ptr<CPhysicsShape> shape = BuildShapeRecord(contents, *record, memo);
    if (shape)
        shape->SetUserWord(record->userWord);
    memo[index] = shape;
    return shape;
}

// The record's shape index is resolved through the memo first, since Create needs the shape; the
// remaining record values are then set on the finished body.
std::shared_ptr<CPhysicsBody> BuildPfxRigidBody(const SPfxContents& contents,
                                                const SPfxRigidBodyRecord& record,
                                                std::vector<std::shared_ptr<CPhysicsShape>>& memo)
{
    std::shared_ptr<CPhysicsShape> shape = BuildPfxShape(contents, record.shape, memo);
    if (!shape)
        return nullptr;
    std::shared_ptr<CPhysicsBody> body =
        CPhysicsBody::Create(shape, record.mass, record.transform, record.motion);
    if (!body)
        return nullptr;
    body->SetFriction(record.friction);
    body->SetRestitution(record.restitution);
    body->SetDamping(record.linearDamping, record.angularDamping);
    body->SetLocalInertia(record.inertia);
    body->SetCenterOfMassLocal(record.centerOfMass);
    body->SetFilterWord(record.filterWord);
    return body;
}

// Each early return leaves the queue empty, which makes CreateInstance return null without a
// message.
void CPfxRigidBodyBuilder::DoExtractObjects()
{
    const SPfxVariant* variant = FindObject(kPfxPhysicsDataClass);
    if (!variant)
        return;
    const SPfxContents& contents = GetContents();
    const auto* data = std::get_if<SPfxPhysicsDataRecord>(&contents.objects[variant->object].record);
    if (!data)
        return;
    m_physicsData = variant->object;
    for (uint32_t index : data->bodies)
    {
        // std::get throws when the object holds another kind of record, and the index itself isn't
        // tested here, so the list must name existing rigid body objects.
        const auto& record = std::get<SPfxRigidBodyRecord>(contents.objects[index].record);
        // A body without a shape stays in the list: CreateInstance reports it.
        m_bodies.push_back(BuildPfxRigidBody(contents, record, m_memo));
        // The three vectors grow and shrink together: position i in each describes the same body.
        m_markers.push_back(record.marker);
        m_bodyObjects.push_back(index);
    }
}

// Scans the objects from the front and takes the first buoyancy record that points back at the
// body. A new model is made on each call, so two calls don't share one.
std::shared_ptr<hkBoyancy> CPfxRigidBodyBuilder::FindBoyancy(uint32_t bodyObject) const
{
    // Without this test a buoyancy record whose own body index is kPfxNoObject would match.
    if (bodyObject == kPfxNoObject)
        return nullptr;
    for (const SPfxObject& object : GetContents().objects)
    {
        const auto* stored = std::get_if<SPfxBoyancyRecord>(&object.record);
        if (!stored || stored->body != bodyObject)
            continue;
        return MakeBoyancyModel(*stored);
    }
    return nullptr;
}

void CPfxRigidBodyBuilder::DoInsertObjects()
{
    // Adds nothing when the physics data is unset or out of range, or when the name is already
    // taken, so a second call makes no duplicate.
    if (m_physicsData == kPfxNoObject || m_physicsData >= GetContents().objects.size() ||
        FindNamedObject("PhysicsData"))
        return;
    GetContents().variants.push_back({"PhysicsData", kPfxPhysicsDataClass, m_physicsData});
}

// Appending can reallocate the objects, so references into them taken before the call must not be
// used after it; indexes stay valid.
uint32_t CPfxRigidBodyBuilder::AddObject(SPfxRecord record)
{
    SPfxContents& contents = GetContents();
    // Read before the record is moved from below.
    const char* className = GetPfxClassName(record);
    contents.objects.push_back({className, std::move(record)});
    return static_cast<uint32_t>(contents.objects.size() - 1);
}

// Pops from the back, so bodies listed as 4, 7, 9 come out as 9, 7, 4. A null body is popped as
// well, which lets the next call go on to the one before it.
std::shared_ptr<CPhysicsBody> CPfxRigidBodyBuilder::TakeLastBody(bool& marker)
{
    marker = false;
    if (m_bodies.empty())
        return nullptr;
    std::shared_ptr<CPhysicsBody> body = std::move(m_bodies.back());
    marker = m_markers.back();
    // Kept after the pop so that the buoyancy of this body can still be looked up.
    m_lastBodyObject = m_bodyObjects.back();
    m_bodies.pop_back();
    m_markers.pop_back();
    m_bodyObjects.pop_back();
    return body;
}

std::shared_ptr<IPfxInstance> CPfxRigidBodyBuilder::CreateInstance()
{
    PROFILE_SCOPE("CPfxRigidBodyBuilder::CreateInstance", "HAVOK");
    if (m_bodies.empty())
        return nullptr;
    bool marker = false;
    std::shared_ptr<CPhysicsBody> body = TakeLastBody(marker);
    // The entry is already consumed here, so this null differs from the one above: more bodies may
    // still be queued, which GetBodyCount tells.
    if (!body)
    {
        DebugPrintf("%s (%d): RigidBody->getCollidable()->getShape() is null\n",
                    "components/Physics/source/Physics/PfxRigidBodyBuilder", __LINE__);
        return nullptr;
    }
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!system)
    {
        DebugPrintf("CPfxRigidBodyBuilder: no physics system\n");
        return nullptr;
    }
    auto instance = MakePfxInstance<CPfxRigidBody>(*system, body, MakeDataCache(*this), false);
    // The lookup uses the object index that TakeLastBody has just stored, so no other body may be
    // taken in between.
    if (std::shared_ptr<hkBoyancy> model = FindBoyancy(m_lastBodyObject))
        instance->SetBoyancy(std::move(model));
    if (marker)
        body->SetProperty(kPfxPropertyMarker, nullptr);
    return instance;
}

void CPfxRigidBodyBuilder::InitHeader(uint8_t (&header)[kPfxHeaderSize]) const
{
    InitPfxHeader(header, E_PFX_RIGID_BODY);
}
