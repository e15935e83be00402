/*
 * Composes the static collision of many rigid bodies into one list with a bounding-volume tree
 * over it, held by a single fixed body. InitMesh sets the placement, AddInstance sorts shapes into
 * pending subparts or extra shapes, and FinalizeEMS moves the pending ones into the mesh.
 * CreateMopp or CreateInstanceFromMopp then uses the mesh up, while CreateTriInstance makes a
 * separate body from the extra shapes. The same class is also a file builder that loads and saves
 * the tree's leaves. The free helpers serve the list composer as well.
 */
#include "Physics/PfxMoppComposer.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/Quaternion.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

#include <cstring>

using NPlatform::CPhysicsShape;
using NPlatform::EPhysicsShapeKind;
using NPlatform::SPhysicsTransform;

namespace
{
// A raw copy, which relies on both types keeping their elements in the same layout.
CMatrix4f ComposerMatrix(const SPhysicsTransform& t)
{
    CMatrix4f m;
    std::memcpy(m.m, t.m, sizeof t.m);
    return m;
}

SPhysicsTransform ComposerTransform(const CMatrix4f& m)
{
    SPhysicsTransform t;
    std::memcpy(t.m, m.m, sizeof t.m);
    return t;
}

// Fixed bodies sit at the placement, less the floating origin.
SPhysicsTransform FixedBodyPlacement(const CMatrix4f& placement, const CVector3f& origin)
{
    // Going through a quaternion keeps only rotation and position, so scale in the placement does
    // not reach the body.
    CQuaternion rotation;
    CVector3f position;
    placement.ToQuaternionPosition(rotation, position);
    rotation.Normalize();
    CMatrix4f body;
    // With the placement at x 1000 and the origin at x 900 the body stands at x 100.
    body.FromQuaternionPosition(rotation, position - origin);
    return ComposerTransform(body);
}
} // namespace

// Maps the platform's shape kinds to the codes both composers switch on. A kind without its own
// case becomes E_KIT_SHAPE_OTHER, which they treat as a single leaf.
int GetPfxKitShapeType(const CPhysicsShape& shape)
{
    switch (shape.GetShapeKind())
    {
    case EPhysicsShapeKind::List:
        return E_KIT_SHAPE_LIST;
    case EPhysicsShapeKind::Tree:
        return E_KIT_SHAPE_MOPP;
    case EPhysicsShapeKind::ConvexTranslate:
        return E_KIT_SHAPE_CONVEX_TRANSLATE;
    case EPhysicsShapeKind::ConvexTransform:
        return E_KIT_SHAPE_CONVEX_TRANSFORM;
    case EPhysicsShapeKind::TriangleMesh:
        return E_KIT_SHAPE_TRIANGLE_COLLECTION;
    case EPhysicsShapeKind::Transform:
        return E_KIT_SHAPE_TRANSFORM;
    default:
        return E_KIT_SHAPE_OTHER;
    }
}

// The order matters. If first moves by 1 along x and then turns x into y, the origin ends at (0,
// 1, 0); swapped, it would end at (1, 0, 0).
SPhysicsTransform ComposePfxTransforms(const SPhysicsTransform& first, const SPhysicsTransform& then)
{
    return ComposerTransform(ComposerMatrix(first) * ComposerMatrix(then));
}

// Rebuilds the matrix from a unit quaternion and the position, so the result is a rigid transform
// without scale or shear.
SPhysicsTransform OrthonormalizePfxTransform(const SPhysicsTransform& transform)
{
    CQuaternion rotation;
    CVector3f position;
    ComposerMatrix(transform).ToQuaternionPosition(rotation, position);
    rotation.Normalize();
    CMatrix4f result;
    result.FromQuaternionPosition(rotation, position);
    return ComposerTransform(result);
}

// --- extended mesh --------------------------------------------------------------

int hkpExtendedMeshShape::GetChildCount() const
{
    // A triangle subpart counts as one child, however many triangles it has, and a shapes subpart
    // counts once per shape: 2 triangle subparts plus shape subparts of 3 and 1 give 6.
    size_t count = m_triangles.size();
    for (const SPfxShapesSubpart& part : m_shapes)
        count += part.shapes.size();
    return static_cast<int>(count);
}

// The position in this list is the child key that tree leaves refer to: first the triangle
// subparts, then the shapes in the order they were added. Stored code therefore fits only if the
// same parts are added in the same order. An empty mesh gives null rather than an empty list.
std::shared_ptr<CPhysicsShape> hkpExtendedMeshShape::BuildList() const
{
    std::vector<CPhysicsShape::SListChild> children;
    for (const SPfxTrianglesSubpart& part : m_triangles)
        children.push_back({part.mesh, part.transform, 0});
    for (const SPfxShapesSubpart& part : m_shapes)
        for (const std::shared_ptr<CPhysicsShape>& shape : part.shapes)
            children.push_back({shape, part.transform, 0});
    return children.empty() ? nullptr : CPhysicsShape::CreateList(children);
}

// Starts over from nothing, so it can be repeated at any time. Meshes and shapes are dereferenced
// unchecked and must not be null.
void hkpExtendedMeshShape::RecalcAabb()
{
    m_aabb = NPlatform::SPhysicsBox();
    bool first = true;
    auto grow = [&](const CPhysicsShape& shape, const SPhysicsTransform& transform) {
        const NPlatform::SPhysicsBox box = shape.GetAabb(transform, 0.0f);
        // The first box replaces the default one instead of growing it, so the default's values
        // never leak into the bounds.
        if (first)
        {
            m_aabb = box;
            first = false;
            return;
        }
        m_aabb.min = {std::min(m_aabb.min.x, box.min.x), std::min(m_aabb.min.y, box.min.y),
                      std::min(m_aabb.min.z, box.min.z)};
        m_aabb.max = {std::max(m_aabb.max.x, box.max.x), std::max(m_aabb.max.y, box.max.y),
                      std::max(m_aabb.max.z, box.max.z)};
    };
    for (const SPfxTrianglesSubpart& part : m_triangles)
        grow(*part.mesh, part.transform);
    for (const SPfxShapesSubpart& part : m_shapes)
        for (const std::shared_ptr<CPhysicsShape>& shape : part.shapes)
            grow(*shape, part.transform);
}

// Appends a whole batch and then recalculates the bounds once, since each recalculation walks the
// entire mesh.
void hkpBatchExtendedMeshShape::addShapesSubparts(hkpExtendedMeshShape& mesh,
                                                  const std::vector<SPfxShapesSubpart>& parts)
{
    PROFILE_SCOPE("hkpBatchExtendedMeshShape::addShapesSubparts", "HAVOK");
    mesh.m_shapes.reserve(mesh.m_shapes.size() + parts.size());
    mesh.m_shapes.insert(mesh.m_shapes.end(), parts.begin(), parts.end());
    mesh.RecalcAabb();
}

// Triangle subparts come before shapes in the list, so adding one after the shapes still moves
// each shape's key up by one.
void hkpBatchExtendedMeshShape::addTrianglesSubparts(hkpExtendedMeshShape& mesh,
                                                     const std::vector<SPfxTrianglesSubpart>& parts)
{
    PROFILE_SCOPE("hkpBatchExtendedMeshShape::addTrianglesSubparts", "HAVOK");
    mesh.m_triangles.reserve(mesh.m_triangles.size() + parts.size());
    mesh.m_triangles.insert(mesh.m_triangles.end(), parts.begin(), parts.end());
    mesh.RecalcAabb();
}

// --- composer -------------------------------------------------------------------

CPfxMoppComposer::CPfxMoppComposer() : CPfxBuilder(nullptr, nullptr, 0) {}

CPfxMoppComposer::CPfxMoppComposer(std::shared_ptr<CHavokFileReaderStream> stream, IPfxLoaderPolicy* policy,
                                   uint32_t format)
    : CPfxBuilder(std::move(stream), policy, format)
{
}

CPfxMoppComposer::~CPfxMoppComposer() = default;

// Begins a new composition. Extra shapes are dropped because their transforms were relative to the
// previous placement.
void CPfxMoppComposer::InitMesh(const CMatrix4f& placement)
{
    m_mesh = std::make_unique<hkpExtendedMeshShape>();
    m_extraShapes.clear();
    m_subpartCount = 0;
    SetPlacement(placement);
}

// Set this before adding bodies: their transforms are computed with the inverse held at that
// moment. For a matrix that can't be inverted the identity is used, and parts keep world
// coordinates.
void CPfxMoppComposer::SetPlacement(const CMatrix4f& placement)
{
    m_placement = placement;
    m_inversePlacement = placement;
    if (!m_inversePlacement.Invert())
        m_inversePlacement.SetIdentity();
}

// Takes the world matrix from the caller, not from the body. Wrappers without a rigid body or
// shape are skipped silently.
void CPfxMoppComposer::AddInstance(const CMatrix4f& worldMatrix, const CPfxInstance& wrapper)
{
    PROFILE_SCOPE("CPfxMoppComposer::AddInstance", "HAVOK");
    const auto* body = dynamic_cast<const CPfxRigidBody*>(wrapper.GetInstance().get());
    if (!body || !body->IsOfType(E_PFX_RIGID_BODY) || !body->GetRigidBody())
        return;
    const std::shared_ptr<CPhysicsShape>& shape = body->GetRigidBody()->GetShape();
    if (!shape)
        return;
    // The result can be ignored, as shapes the mesh can't take are already waiting in
    // m_extraShapes.
    AddToExtendedMeshShape(shape, ComposerTransform(worldMatrix * m_inversePlacement));
}

void CPfxMoppComposer::AddOneShapeSubPart(const std::shared_ptr<CPhysicsShape>& shape,
                                          const SPhysicsTransform& transform)
{
    AddSubPart({{shape}, transform});
}

// Extra shapes do not raise m_subpartCount. If a composition holds nothing else, CreateMopp
// returns null and only CreateTriInstance gives a body.
void CPfxMoppComposer::ToExtraShapes(const std::shared_ptr<CPhysicsShape>& shape,
                                     const SPhysicsTransform& transform)
{
    PROFILE_SCOPE("AddToExtendedMeshShape::hkpTransformShape", "HAVOK");
    m_extraShapes.push_back(CPhysicsShape::CreateTransform(shape, transform, EPhysicsShapeKind::Transform));
}

// Answers true when the whole shape went into the mesh and false when some of it went to the extra
// shapes. A null shape counts as done. Nested shapes are taken apart by recursion, with the
// transform combined on the way down.
bool CPfxMoppComposer::AddToExtendedMeshShape(const std::shared_ptr<CPhysicsShape>& shape,
                                              const SPhysicsTransform& transform)
{
    PROFILE_SCOPE("CPfxMoppComposer::AddToExtendedMeshShape", "HAVOK");
    if (!shape)
        return true;
    switch (GetPfxKitShapeType(*shape))
    {
    case E_KIT_SHAPE_LIST:
    {
        bool all = true;
        SPfxShapesSubpart collected{{}, transform};
        for (int i = 0; i < shape->GetChildCount(); ++i)
        {
            std::shared_ptr<CPhysicsShape> child = shape->GetChildShape(i);
            const int type = GetPfxKitShapeType(*child);
            // Bare convex children share one subpart, while wrapped or compound ones go back
            // through the sorting. Three boxes and one convex transform thus make two subparts. In
            // the other branch the call stands before "&& all", so that an earlier false can't
            // skip a later child.
            if (child->IsConvex() && type != E_KIT_SHAPE_CONVEX_TRANSLATE &&
                type != E_KIT_SHAPE_CONVEX_TRANSFORM)
                collected.shapes.push_back(std::move(child));
            else
                all = AddToExtendedMeshShape(child, transform) && all;
        }
        // Added after the loop, so subparts from recursed children come before this one, which
        // affects the child keys.
        if (!collected.shapes.empty())
        {
            PROFILE_SCOPE("AddToExtendedMeshShape::ShapesSubpart", "HAVOK");
            AddSubPart(std::move(collected));
        }
        return all;
    }
    case E_KIT_SHAPE_MOPP:
    {
        // A tree over a list is opened and its own tree left behind, because the composed mesh
        // gets a new one. A tree over something else is kept whole as an extra shape.
        std::shared_ptr<CPhysicsShape> child = shape->GetChildShape(0);
        if (child && GetPfxKitShapeType(*child) == E_KIT_SHAPE_LIST)
            return AddToExtendedMeshShape(child, transform);
        ToExtraShapes(shape, transform);
        return false;
    }
    case E_KIT_SHAPE_CONVEX_TRANSLATE:
    case E_KIT_SHAPE_CONVEX_TRANSFORM:
        // The wrapper is peeled off and its transform moves into the subpart, so the mesh holds
        // the bare convex shape.
        AddOneShapeSubPart(shape->GetChildShape(0),
                           ComposePfxTransforms(shape->GetChildTransform(0), transform));
        return true;
    case E_KIT_SHAPE_TRIANGLE_COLLECTION:
        ToExtraShapes(shape, transform);
        return false;
    case E_KIT_SHAPE_TRANSFORM:
    {
        const SPhysicsTransform combined = ComposePfxTransforms(shape->GetChildTransform(0), transform);
        std::shared_ptr<CPhysicsShape> child = shape->GetChildShape(0);
        // A convex child can be a subpart at once; another kind, such as a list or a mesh, has to
        // be sorted again with the combined transform.
        if (child->IsConvex())
        {
            AddOneShapeSubPart(child, combined);
            return true;
        }
        return AddToExtendedMeshShape(child, combined);
    }
    default:
        AddOneShapeSubPart(shape, transform);
        return true;
    }
}

// Subparts carry rigid transforms only, so scale is removed here. The part stays pending until
// FinalizeEMS, though the count rises at once.
void CPfxMoppComposer::AddSubPart(SPfxShapesSubpart subpart)
{
    subpart.transform = OrthonormalizePfxTransform(subpart.transform);
    m_pendingShapes.push_back(std::move(subpart));
    ++m_subpartCount;
}

void CPfxMoppComposer::AddTrianglesSubPart(SPfxTrianglesSubpart subpart)
{
    subpart.transform = OrthonormalizePfxTransform(subpart.transform);
    m_pendingTriangles.push_back(std::move(subpart));
    ++m_subpartCount;
}

// Must run after the last body is added and before a tree is created, since the create methods
// read only m_mesh and would miss pending parts. It makes the mesh itself if there is none.
void CPfxMoppComposer::FinalizeEMS()
{
    PROFILE_SCOPE("CPfxMoppComposer::FinalizeEMS", "HAVOK");
    if (!m_mesh)
        m_mesh = std::make_unique<hkpExtendedMeshShape>();
    if (!m_pendingTriangles.empty())
        hkpBatchExtendedMeshShape::addTrianglesSubparts(*m_mesh, m_pendingTriangles);
    if (!m_pendingShapes.empty())
        hkpBatchExtendedMeshShape::addShapesSubparts(*m_mesh, m_pendingShapes);
    // Emptied so that a second call doesn't add the same parts twice.
    m_pendingTriangles.clear();
    m_pendingShapes.clear();
}

// The shape's children are relative to the placement, and the body's pose puts them back in the
// world. Returns null without a physics system, a shape or a body.
std::shared_ptr<IPfxInstance> MakePfxFixedInstance(std::shared_ptr<CPhysicsShape> shape,
                                                   const CMatrix4f& placement)
{
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!system || !shape)
        return nullptr;
    std::shared_ptr<NPlatform::CPhysicsBody> body = NPlatform::CPhysicsBody::Create(
        std::move(shape), 0.0f, FixedBodyPlacement(placement, system->GetOrigin()),
        NPlatform::EMotionType::Fixed);
    if (!body)
        return nullptr;
    return MakePfxInstance<CPfxRigidBody>(*system, std::move(body), nullptr, false);
}

std::shared_ptr<NPlatform::CPhysicsShape>
CreatePfxTreeFromCode(std::shared_ptr<NPlatform::CPhysicsShape> list, const CPfxTreeCode& code)
{
    if (!list)
        return nullptr;
    // Keys past the list resolve to its first child, as the list does at run time.
    const uint32_t count = static_cast<uint32_t>(list->GetChildCount());
    // Warns once for each leaf out of range but still builds the tree: with 10 children, keys 0 to
    // 9 are fine and 10 warns.
    for (const NPlatform::SPhysicsTreeLeaf& leaf : code)
        if (leaf.key >= count)
            DebugPrintf("WARNING: MoppCode out of sync in landscape!!!\n");
    return CPhysicsShape::CreateTree(std::move(list), &code);
}

// Shared end of both tree paths: given leaves are reused, and without them a new tree is built
// from the list. Needs a mesh and at least one subpart.
std::shared_ptr<IPfxInstance> CPfxMoppComposer::CreateTreeInstance(const CPfxTreeCode* leaves)
{
    if (!m_mesh || m_subpartCount <= 0)
        return nullptr;
    m_mesh->RecalcAabb();
    std::shared_ptr<CPhysicsShape> tree = leaves ? CreatePfxTreeFromCode(m_mesh->BuildList(), *leaves)
                                                 : CPhysicsShape::CreateTree(m_mesh->BuildList(), nullptr);
    // The mesh is used up even if the tree failed, so another tree needs a new composition. The
    // shapes themselves live on in the tree's list.
    m_mesh.reset();
    if (!tree)
        return nullptr;
    // Keeps a copy of the freshly built leaves in m_builtCode; with given leaves that member is
    // left alone.
    if (!leaves)
        m_builtCode = std::make_shared<const CPfxTreeCode>(tree->GetTreeLeaves());
    return MakePfxFixedInstance(std::move(tree), m_placement);
}

std::shared_ptr<IPfxInstance> CPfxMoppComposer::CreateMopp()
{
    PROFILE_SCOPE("CPfxMoppComposer::CreateMopp", "HAVOK");
    return CreateTreeInstance(nullptr);
}

std::shared_ptr<IPfxInstance>
CPfxMoppComposer::CreateInstanceFromMopp(const std::shared_ptr<const CPfxTreeCode>& code)
{
    PROFILE_SCOPE("CPfxMoppComposer::CreateInstanceFromMopp", "HAVOK");
    // Stored code is only a shortcut: without it the tree is built from scratch.
    if (!code)
        return CreateMopp();
    std::shared_ptr<IPfxInstance> instance = CreateTreeInstance(code.get());
    m_subpartCount = 0;
    return instance;
}

// Makes a plain list body without a tree. It does not depend on the mesh, so it works before or
// after the tree is created. The extra shapes stay until InitMesh, and a repeated call makes
// another body on them.
std::shared_ptr<IPfxInstance> CPfxMoppComposer::CreateTriInstance()
{
    PROFILE_SCOPE("CPfxMoppComposer::CreateTriInstance", "HAVOK");
    if (m_extraShapes.empty())
        return nullptr;
    std::vector<CPhysicsShape::SListChild> children;
    for (const std::shared_ptr<CPhysicsShape>& shape : m_extraShapes)
        children.push_back({shape, SPhysicsTransform(), 0});
    return MakePfxFixedInstance(CPhysicsShape::CreateList(children), m_placement);
}

// The last step of loading, after DoExtractObjects. If the file had no tree code, the instance
// carries null, which CreateInstanceFromMopp answers by building a new tree.
std::shared_ptr<IPfxInstance> CPfxMoppComposer::CreateInstance()
{
    PROFILE_SCOPE("CPfxMoppComposer::CreateInstance", "HAVOK");
    auto instance = MakePfxInstance<CPfxMoppCode>(m_storedCode, MakeDataCache(*this));
    m_storedCode.reset();
    return instance;
}

void CPfxMoppComposer::DoExtractObjects()
{
    const SPfxVariant* variant = FindObject(kPfxMoppCodeClass);
    if (!variant)
        return;
    // The record may be of another type, and then nothing is stored. The leaves are copied, so
    // they don't depend on the file contents afterwards.
    if (const auto* code = std::get_if<SPfxMoppCodeRecord>(&GetContents().objects[variant->object].record))
        m_storedCode = std::make_shared<const CPfxTreeCode>(code->leaves);
}

// Without an instance to save, or without code in it, the contents stay unchanged.
void CPfxMoppComposer::DoInsertObjects()
{
    if (!m_saveInstance || !m_saveInstance->GetCode())
        return;
    SPfxContents& contents = GetContents();
    // The object has to go in before its variant, whose index is the last position: with 2 objects
    // present the new one gets index 2.
    contents.objects.push_back({kPfxMoppCodeClass, SPfxMoppCodeRecord{*m_saveInstance->GetCode()}});
    contents.variants.push_back(
        {"MoppCode", kPfxMoppCodeClass, static_cast<uint32_t>(contents.objects.size() - 1)});
}

// Uses the same type code that the instance from CreateInstance reports.
void CPfxMoppComposer::InitHeader(uint8_t (&header)[kPfxHeaderSize]) const
{
    InitPfxHeader(header, E_PFX_MOPP);
}
