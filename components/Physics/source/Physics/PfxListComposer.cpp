/*
 * Merges the collision shapes of many rigid bodies into one list and puts a single fixed body on
 * it. The calls go Begin, AddInstance for each model, FinishList, then one of the two create
 * methods. Leaves are stored relative to the placement given to Begin, and the body is created at
 * that same placement. A body made without tree code leaves its list in m_kept, so that a later
 * call with the code can build on the same shapes.
 */
#include "Physics/PfxListComposer.h"

#include "Base/Debug.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxMoppComposer.h"
#include "Physics/PfxRigidBody.h"
#include "platform/Physics/PhysicsObjects.h"

#include <cstring>

using NPlatform::CPhysicsShape;
using NPlatform::EPhysicsShapeKind;
using NPlatform::SPhysicsTransform;

namespace
{
void WarnListOutOfSync() { DebugPrintf("WARNING: MoppCode out of sync in landscape!!!\n"); }
} // namespace

int hkExtendedListShape::GetChildCount() const { return m_list ? m_list->GetChildCount() : 0; }

// Without a list the count is 0, so any key warns and the answer is null.
const CPhysicsShape* hkExtendedListShape::GetChildShape(uint32_t key) const
{
    if (key >= static_cast<uint32_t>(GetChildCount()))
    {
        WarnListOutOfSync();
        key = 0;
    }
    return m_list ? m_list->GetChild(static_cast<int>(key)) : nullptr;
}

// The list needs no null check at the end: a missing one has count 0 and has already returned.
uint32_t hkExtendedListShape::GetCollisionFilterInfo(uint32_t key) const
{
    if (key >= static_cast<uint32_t>(GetChildCount()))
    {
        WarnListOutOfSync();
        return 0;
    }
    return m_list->GetChildFilterWord(static_cast<int>(key));
}

CPfxListComposer::CPfxListComposer() : CPfxBuilder(nullptr, nullptr, 0) {}
CPfxListComposer::~CPfxListComposer() = default;

// Drops the kept list too, so tree code that arrives later can't be paired with an earlier cell.
// If the placement can't be inverted, the leaves stay in world coordinates.
void CPfxListComposer::Begin(const CMatrix4f& placement)
{
    m_list.reset();
    m_kept.reset();
    m_children.clear();
    m_instanceCount = 0;
    m_placement = placement;
    m_inversePlacement = placement;
    if (!m_inversePlacement.Invert())
        m_inversePlacement.SetIdentity();
}

// A wrapper without a rigid body and shape adds nothing and leaves the out values untouched, so
// the caller should preset them.
void CPfxListComposer::AddInstance(const CPfxInstance& wrapper, int* outIndex, int* outCount)
{
    const auto* body = dynamic_cast<const CPfxRigidBody*>(wrapper.GetInstance().get());
    if (!body || !body->IsOfType(E_PFX_RIGID_BODY) || !body->GetRigidBody() ||
        !body->GetRigidBody()->GetShape())
        return;
    CMatrix4f world;
    body->GetTransform(world, true);
    SPhysicsTransform transform;
    // Makes the body relative to the placement: at x 103 with an unrotated placement at x 100 it
    // lands at x 3.
    const CMatrix4f local = world * m_inversePlacement;
    std::memcpy(transform.m, local.m, sizeof transform.m);
    ++m_instanceCount;
    std::vector<std::shared_ptr<CPhysicsShape>> leaves;
    Flatten(body->GetRigidBody()->GetShape(), transform, leaves);
    // Must come before the insert. With 4 children present, a model of 3 leaves reports index 4
    // and count 3, and the next one starts at 7.
    if (outIndex && outCount)
    {
        *outIndex = static_cast<int>(m_children.size());
        *outCount = static_cast<int>(leaves.size());
    }
    m_children.insert(m_children.end(), leaves.begin(), leaves.end());
}

// Each wrapper's transform is applied before the one it was reached with, so a leaf ends up with
// its full path in a single transform.
void CPfxListComposer::Flatten(const std::shared_ptr<CPhysicsShape>& shape,
                               const SPhysicsTransform& transform,
                               std::vector<std::shared_ptr<CPhysicsShape>>& leaves) const
{
    switch (GetPfxKitShapeType(*shape))
    {
    case E_KIT_SHAPE_LIST:
        // Walks backwards, so a list A, B, C yields C, B, A. This order decides the child keys
        // that stored tree code refers to; changing it would make the code point at the wrong
        // shapes.
        for (int i = shape->GetChildCount() - 1; i >= 0; --i)
            Flatten(shape->GetChildShape(i), ComposePfxTransforms(shape->GetChildTransform(i), transform),
                    leaves);
        return;
    case E_KIT_SHAPE_CONVEX_TRANSLATE:
    case E_KIT_SHAPE_CONVEX_TRANSFORM:
    case E_KIT_SHAPE_TRANSFORM:
        Flatten(shape->GetChildShape(0), ComposePfxTransforms(shape->GetChildTransform(0), transform),
                leaves);
        return;
    default:
        leaves.push_back(CPhysicsShape::CreateTransform(shape, transform,
                                                        shape->IsConvex() ? EPhysicsShapeKind::ConvexTransform
                                                                          : EPhysicsShapeKind::Transform));
    }
}

// With nothing pending the current list stays as it is.
void CPfxListComposer::FinishList()
{
    if (!m_children.empty())
    {
        std::vector<CPhysicsShape::SListChild> children;
        // The leaves already carry their placement in their own wrapper, hence the default
        // transform here.
        for (const std::shared_ptr<CPhysicsShape>& child : m_children)
            children.push_back({child, SPhysicsTransform(), 0});
        m_list = std::make_shared<hkExtendedListShape>(CPhysicsShape::CreateList(children));
    }
    m_children.clear();
}

// A kept list takes precedence over a freshly finished one. The list is used up even when the code
// is missing, so a retry needs a new Begin.
std::shared_ptr<IPfxInstance> CPfxListComposer::CreateWithMoppCode(const CPfxMoppCode& code)
{
    if (m_kept)
        m_list = std::move(m_kept);
    if (!m_list)
        return nullptr;
    if (!code.GetCode())
    {
        m_list.reset();
        return nullptr;
    }
    std::shared_ptr<CPhysicsShape> tree = CreatePfxTreeFromCode(m_list->GetShape(), *code.GetCode());
    // Drops only the wrapper object; the shape underneath lives on in the tree.
    m_list.reset();
    m_instanceCount = 0;
    return MakePfxFixedInstance(std::move(tree), m_placement);
}

std::shared_ptr<IPfxInstance> CPfxListComposer::CreateWithoutMoppCode()
{
    if (!m_list)
        return nullptr;
    std::shared_ptr<IPfxInstance> instance = MakePfxFixedInstance(m_list->GetShape(), m_placement);
    // Moving the list away means a second call in a row returns null.
    m_kept = std::move(m_list);
    return instance;
}

std::shared_ptr<IPfxInstance> CPfxListComposer::CreateInstance()
{
    auto instance = MakePfxInstance<CPfxMoppCode>(std::move(m_moppCode), MakeDataCache(*this));
    // The builder lets go of the code here, leaving the new instance to own it.
    m_moppCode.reset();
    return instance;
}

void CPfxListComposer::InitHeader(uint8_t (&header)[kPfxHeaderSize]) const
{
    InitPfxHeader(header, E_PFX_MOPP);
}
