/*
 * Wraps Bullet's collision shapes, rigid bodies and ghost objects behind the platform's own types.
 * Factories build a native shape or object and hand it to a wrapper that owns it; the native user
 * pointer leads back from Bullet's callbacks to the wrapper. Objects keep their shape by shared
 * pointer and convert between their own frame and Bullet's, whose origin is the centre of mass.
 * Accessors to native state lock the world that holds the object, or that it waits to enter, and
 * go without a lock when there is none. Methods ending in Unlocked leave the locking and the
 * broad-phase update to their caller.
 */
#include "platform/Physics/PhysicsObjects.h"

#include "platform/Physics/BulletConvert.h"
#include "platform/Physics/PhysicsWorld.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <optional>
#include <vector>

namespace NPlatform
{
// --- shapes -----------------------------------------------------------------

std::shared_ptr<CPhysicsShape> CPhysicsShape::CreateBox(const SPhysicsVector& halfExtents)
{
    // Bullet keeps a box's collision margin inside the half extents, so the outer size is the one
    // passed in, and GetBoxHalfExtents reads the same size back.
    auto box = std::make_unique<btBoxShape>(ToBullet(halfExtents));
    // Faces for the separating-axis test against ground triangles: a small
    // box's margin is too thin for the closest-point test to keep it out
    // once it sinks in by more than that.
    box->initializePolyhedralFeatures();
    return std::shared_ptr<CPhysicsShape>(new CPhysicsShape(std::move(box)));
}

std::shared_ptr<CPhysicsShape> CPhysicsShape::CreateSphere(float radius)
{
    return std::shared_ptr<CPhysicsShape>(new CPhysicsShape(std::make_unique<btSphereShape>(radius)));
}

namespace
{
// Two spheres' convex hull. Bullet's support point for any number of spheres
// builds them in a 128-entry batch first; with two it is the better of two,
// the same point, and the characters' contact queries ask for it in every
// iteration against every triangle.
class CTwoSphereHull final : public btMultiSphereShape
{
public:
    // The base class copies the centres and radii, so the caller's arrays may be temporary. The
    // count is fixed at two, which is what the sphere indices 0 and 1 below rely on.
    CTwoSphereHull(const btVector3* centres, const btScalar* radii) : btMultiSphereShape(centres, radii, 2) {}

    // Takes the extreme point of each sphere and returns the one further along the direction. With
    // centres (0,0,0) and (0,2,0), radius 0.5, margin 0.04 and direction (0,3,0), the unit
    // direction is (0,1,0), the heights are 0.46 and 2.46, and the second point wins.
    btVector3 localGetSupportingVertexWithoutMargin(const btVector3& direction) const override
    {
        btVector3 unit = direction;
        const btScalar length2 = unit.length2();
        // A direction of almost no length cannot be normalised without dividing by zero, so the x
        // axis stands in for it. The length is compared squared, which saves a root.
        if (length2 < SIMD_EPSILON * SIMD_EPSILON)
            unit.setValue(1, 0, 0);
        else
            unit *= btScalar(1.0) / btSqrt(length2);
        const btVector3 first = Extreme(0, unit);
        const btVector3 second = Extreme(1, unit);
        // A tie keeps the first sphere, as for a direction square to the line between two equal
        // spheres.
        return unit.dot(second) > unit.dot(first) ? second : first;
    }

    // The batch form expects unit directions from its caller and does not normalise them;
    // otherwise it picks the point as the single query does.
    void batchedUnitVectorGetSupportingVertexWithoutMargin(const btVector3* directions, btVector3* out,
                                                           int count) const override
    {
        for (int i = 0; i < count; ++i)
        {
            const btVector3 first = Extreme(0, directions[i]);
            const btVector3 second = Extreme(1, directions[i]);
            out[i] = directions[i].dot(second) > directions[i].dot(first) ? second : first;
        }
    }

private:
    // As Bullet places a sphere's point in a direction: scaled, less the margin.
    btVector3 Extreme(int sphere, const btVector3& unit) const
    {
        // Products of two vectors work per component here, so the scaling stretches the centres
        // and the radii axis by axis while the margin stays unscaled. Bullet's collision code adds
        // the margin back on its own, which is why it is taken off.
        return getSpherePosition(sphere) * m_localScaling + unit * m_localScaling * getSphereRadius(sphere) -
               unit * getMargin();
    }
};
} // namespace

std::shared_ptr<CPhysicsShape> CPhysicsShape::CreateCapsule(const SPhysicsVector& a, const SPhysicsVector& b,
                                                            float radius)
{
    // A capsule between any two points, still convex for sweeps.
    const btVector3 centres[2] = {ToBullet(a), ToBullet(b)};
    const btScalar radii[2] = {radius, radius};
    return std::shared_ptr<CPhysicsShape>(new CPhysicsShape(std::make_unique<CTwoSphereHull>(centres, radii)));
}

// Returns null for an empty point list. A negative margin means keeping Bullet's default one.
std::shared_ptr<CPhysicsShape> CPhysicsShape::CreateConvexHull(const std::vector<SPhysicsVector>& points,
                                                               float margin)
{
    if (points.empty())
        return nullptr;
    auto hull = std::make_unique<btConvexHullShape>();
    for (const SPhysicsVector& p : points)
        hull->addPoint(ToBullet(p), false);
    if (margin >= 0.0f)
        hull->setMargin(margin);
    // The points were added without updating the bounding box, which would cost a pass over the
    // points each time. This one update has to come after setMargin, because the cached box
    // includes the margin.
    hull->recalcLocalAabb();
    return std::shared_ptr<CPhysicsShape>(new CPhysicsShape(std::move(hull)));
}

// Builds a static mesh from an index list holding three indices per triangle. Returns null when
// the list is empty, is not a multiple of three or points past the vertices. The words run
// parallel to the triangles and are read back with GetTriangleWord.
std::shared_ptr<CPhysicsShape> CPhysicsShape::CreateTriangleMesh(const std::vector<SPhysicsVector>& vertices,
                                                                 const std::vector<uint32_t>& indices,
                                                                 std::vector<uint32_t> triangleWords)
{
    if (indices.empty() || indices.size() % 3 != 0)
        return nullptr;
    // 32-bit indices, so that meshes of more than 65536 vertices work, and three floats per vertex
    // instead of four.
    auto mesh = std::make_unique<btTriangleMesh>(true, false);
    for (size_t i = 0; i < indices.size(); i += 3)
    {
        // Checked before the vertices are read. Leaving here drops the half-built mesh with its
        // unique pointer.
        if (indices[i] >= vertices.size() || indices[i + 1] >= vertices.size() ||
            indices[i + 2] >= vertices.size())
            return nullptr;
        // The last argument turns off the search for equal vertices. Triangles are added in input
        // order, so triangle 2 is the one from indices 6 to 8 and matches word 2.
        mesh->addTriangle(ToBullet(vertices[indices[i]]), ToBullet(vertices[indices[i + 1]]),
                          ToBullet(vertices[indices[i + 2]]), false);
    }
    // The shape only refers to the mesh and does not own it, so the wrapper takes both and must
    // keep the mesh for as long as the shape lives.
    auto shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
    std::shared_ptr<CPhysicsShape> result(new CPhysicsShape(std::move(shape), std::move(mesh)));
    // Exactly one word per triangle: 12 indices make 4 words. Missing ones are filled with 0 and
    // surplus ones are cut off.
    triangleWords.resize(indices.size() / 3, 0);
    result->m_triangleWords = std::move(triangleWords);
    return result;
}

// Gives 0 for a negative or too large number and for shapes without words, so callers may pass on
// whatever triangle index a contact reports.
uint32_t CPhysicsShape::GetTriangleWord(int triangle) const
{
    return triangle >= 0 && static_cast<size_t>(triangle) < m_triangleWords.size()
               ? m_triangleWords[static_cast<size_t>(triangle)]
               : 0;
}

// Bullet normalises the normal but leaves the constant alone, so the constant is the distance from
// the origin along the unit normal. A normal of (0,2,0) with constant 3 is the plane y = 3, not y
// = 1.5.
std::shared_ptr<CPhysicsShape> CPhysicsShape::CreatePlane(const SPhysicsVector& normal, float constant)
{
    return std::shared_ptr<CPhysicsShape>(
        new CPhysicsShape(std::make_unique<btStaticPlaneShape>(ToBullet(normal), constant)));
}

namespace
{
// Bullet's height field with the heights read from the samples instead of
// an array. The array pointer is never read; it only has to be non-null.
class CSampledHeightField final : public btHeightfieldTerrainShape
{
public:
    // A grid needs at least one cell, hence at least two samples a side. The minimum and maximum
    // heights fix the bounding box and the vertical origin, so the samples must stay between them.
    CSampledHeightField(const SPhysicsHeightFieldInfo& info, const IPhysicsHeightSamples* samples)
        : btHeightfieldTerrainShape(std::max(info.xResolution, 2), std::max(info.zResolution, 2), &s_noArray,
                                    info.minHeight, info.maxHeight, 1, info.flipTriangles),
          m_samples(samples)
    {
        // The base class starts with a grid step of 1; the scale stretches steps and heights
        // alike. 65 samples at a scale of 2 span 64 steps, or 128 units.
        setLocalScaling(ToBullet(info.scale));
    }
    void Detach()
    {
        // After this, heights read as 0. The remembered ones have to go as well, or the table
        // would go on answering for the detached samples.
        m_samples = nullptr;
        ForgetHeights();
    }

    // The accelerator reads every sample once: from a block of rows when the
    // samples offer one, one by one otherwise.
    void BuildAccelerator()
    {
        // Kept between builds: a patch's rows are a megabyte, and patches
        // arrive one after another on the same thread.
        thread_local std::vector<float> rows;
        // Both factors are widened before the product, so a large grid cannot overflow an int. A
        // smaller patch keeps the capacity left by a larger one.
        rows.resize(size_t(m_heightStickWidth) * size_t(m_heightStickLength));
        // When the samples have no rows to offer, m_rows stays null and the build falls back to
        // single reads through getRawHeightFieldValue.
        if (m_samples && m_samples->GetHeightRows(m_heightStickWidth, m_heightStickLength, rows.data()))
            m_rows = rows.data();
        // Heights remembered from before the build may be out of date; dropping them makes the
        // accelerator and later reads agree on the current samples.
        ForgetHeights();
        buildAccelerator(kRayChunk);
        // The buffer belongs to the thread and the next patch overwrites it, so the pointer must
        // not outlast the build. It is a plain member, so nothing else may read this shape while
        // the build runs.
        m_rows = nullptr;
    }

protected:
    // Every triangle reads its three corners, and the characters standing on
    // a patch read the same few metres of it every frame: the samples behind
    // a read cost far more than the read, so the last ones read are kept, in
    // a small table indexed by position (one word per entry, read and written
    // whole, as the step and the queries read at once from their threads).
    btScalar getRawHeightFieldValue(int x, int z) const override
    {
        // Rows follow one another in z: with a width of 65, the sample at x 3, z 2 is entry 2 * 65
        // + 3 = 133.
        if (m_rows)
            return m_rows[size_t(z) * size_t(m_heightStickWidth) + size_t(x)];
        if (!m_samples)
            return 0.0f;
        // z goes into the upper and x into the lower 16 bits. Adding one keeps position (0,0)
        // apart from an empty entry: its key is 1, while an emptied entry holds 0.
        const uint32_t key = (uint32_t(z) << 16 | (uint32_t(x) & 0xFFFFu)) + 1u;
        // The low six bits of each coordinate choose the entry, so neighbours within a 64 by 64
        // area never push each other out. Position (70,1) lands on entry 6 + 64 = 70, the same as
        // (6,1), and the key tells the two apart.
        std::atomic<uint64_t>& entry =
            m_recent[(uint32_t(x) & (kRecentSide - 1)) | (uint32_t(z) & (kRecentSide - 1)) * kRecentSide];
        const uint64_t held = entry.load(std::memory_order_relaxed);
        // The upper half of the word is the key and the lower half the height's bits. As both
        // travel in one atomic word, a reader cannot see one position's key with another's height,
        // and relaxed order is enough.
        if (uint32_t(held >> 32) == key)
            return std::bit_cast<float>(uint32_t(held));
        // Two threads that miss together both ask the samples, which therefore have to allow reads
        // from several threads at once. For unchanged samples they store the same word.
        const float height = m_samples->GetHeightAt(x, z);
        entry.store(uint64_t(key) << 32 | std::bit_cast<uint32_t>(height), std::memory_order_relaxed);
        return height;
    }

private:
    // Samples per side of the accelerator's chunks. Rays here are sight lines
    // and slanted shots that run a few metres above the ground for tens of
    // metres: Bullet's 16 leaves most chunks on their path overlapping the
    // ray's height span, and each such chunk tests all its triangles. Four
    // halves those rays' cost for a slightly longer build.
    static constexpr int kRayChunk = 4;
    // Has to be a power of two, since the lookup masks with this value less one. 64 by 64 entries
    // of 8 bytes take 32 KiB per height field.
    static constexpr uint32_t kRecentSide = 64;
    // Zero marks an entry as empty, because the key of a stored position has one added to it.
    void ForgetHeights()
    {
        for (std::atomic<uint64_t>& entry : m_recent)
            entry.store(0, std::memory_order_relaxed);
    }

    static const float s_noArray;
    // Borrowed, not owned: the samples have to outlive the shape or be let go with Detach first.
    const IPhysicsHeightSamples* m_samples;
    // Set only while BuildAccelerator runs; it then takes precedence over the samples and the
    // table.
    const float* m_rows = nullptr;
    mutable std::array<std::atomic<uint64_t>, kRecentSide * kRecentSide> m_recent{};
};

const float CSampledHeightField::s_noArray = 0.0f;
} // namespace

// The samples are borrowed, see DetachHeightSamples. The ray accelerator is not built here; that
// is a separate call to BuildHeightFieldAccelerator, which has to be repeated when the heights
// change.
std::shared_ptr<CPhysicsShape> CPhysicsShape::CreateHeightField(const SPhysicsHeightFieldInfo& info,
                                                                const IPhysicsHeightSamples* samples)
{
    return std::shared_ptr<CPhysicsShape>(
        new CPhysicsShape(std::make_unique<CSampledHeightField>(info, samples)));
}

// Bullet puts a height field's origin in the middle of its grid and of its height range. This is
// the way from the corner sample at height 0 to that origin: 65 by 65 samples, scale (2,1,2) and
// heights 0 to 100 give (64,50,64). The resolutions are raised to 2 as in the constructor, so the
// two agree.
SPhysicsVector CPhysicsShape::GetHeightFieldCentre(const SPhysicsHeightFieldInfo& info)
{
    const float width = static_cast<float>(std::max(info.xResolution, 2) - 1);
    const float length = static_cast<float>(std::max(info.zResolution, 2) - 1);
    return {width * 0.5f * info.scale.x, (info.minHeight + info.maxHeight) * 0.5f * info.scale.y,
            length * 0.5f * info.scale.z};
}

// This test guards the downcasts in the next two methods, so a shape of this Bullet type has to be
// a CSampledHeightField.
bool CPhysicsShape::IsHeightField() const { return m_shape->getShapeType() == TERRAIN_SHAPE_PROXYTYPE; }

// Call this before the samples go away; other kinds of shape ignore it.
void CPhysicsShape::DetachHeightSamples()
{
    if (IsHeightField())
        static_cast<CSampledHeightField&>(*m_shape).Detach();
}

void CPhysicsShape::BuildHeightFieldAccelerator()
{
    if (IsHeightField())
        static_cast<CSampledHeightField&>(*m_shape).BuildAccelerator();
}

// The margin is added on both sides, so the box grows by twice the margin along each axis: a side
// of 1.0 with margin 0.1 becomes 1.2.
SPhysicsBox CPhysicsShape::GetAabb(const SPhysicsTransform& transform, float margin) const
{
    btVector3 min, max;
    m_shape->getAabb(ToBullet(transform), min, max);
    const btVector3 widen(margin, margin, margin);
    return {FromBullet(min - widen), FromBullet(max + widen)};
}

// Null children are skipped both in the native compound and in m_children, so a child index means
// the same child in either. The native compound holds bare pointers; the copies in m_children keep
// the child shapes alive.
std::shared_ptr<CPhysicsShape> CPhysicsShape::CreateList(const std::vector<SListChild>& children)
{
    auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(children.size()));
    for (const SListChild& child : children)
        if (child.shape)
            compound->addChildShape(ToBullet(child.transform), child.shape->GetNative());
    std::shared_ptr<CPhysicsShape> list(new CPhysicsShape(std::move(compound)));
    for (const SListChild& child : children)
        if (child.shape)
            list->m_children.push_back(child);
    // The array starts out all false, and as the flags mean off, new children are enabled.
    list->m_childOff = std::make_unique<std::atomic<bool>[]>(list->m_children.size());
    return list;
}

namespace
{
// The list whose children a list or a tree's children are.
const CPhysicsShape* ListOf(const CPhysicsShape* shape)
{
    // A tree has its list as child 0. Other shapes come back unchanged, so callers still have to
    // check that m_childOff exists.
    if (shape && shape->GetShapeKind() == EPhysicsShapeKind::Tree)
        return shape->GetChild(0);
    return shape;
}
} // namespace

// Changes only the flag, not the native compound. Through a tree it reaches the list below, so
// whatever shares that list sees the change. An index out of range and a shape without flags are
// ignored.
void CPhysicsShape::SetChildEnabled(int index, bool enabled)
{
    const CPhysicsShape* list = ListOf(this);
    if (list && list->m_childOff && index >= 0 && index < list->GetChildCount())
        list->m_childOff[static_cast<size_t>(index)].store(!enabled, std::memory_order_relaxed);
}

// Answers true where there is no flag to ask, as for a single shape or an index out of range.
bool CPhysicsShape::IsChildEnabled(int index) const
{
    const CPhysicsShape* list = ListOf(this);
    if (!list || !list->m_childOff || index < 0 || index >= list->GetChildCount())
        return true;
    return !list->m_childOff[static_cast<size_t>(index)].load(std::memory_order_relaxed);
}

// Makes a list or tree with flags of its own, so that switching a child in the copy leaves the
// original alone. The child shapes themselves are shared, not copied. Other kinds give null.
std::shared_ptr<CPhysicsShape> CPhysicsShape::CopyList() const
{
    const EPhysicsShapeKind kind = GetShapeKind();
    if (kind == EPhysicsShapeKind::Tree)
    {
        const CPhysicsShape* list = GetChild(0);
        std::shared_ptr<CPhysicsShape> copy = list ? list->CopyList() : nullptr;
        // The list is copied first and the new tree is built over that copy with the same leaves.
        // Building it over the old list would share the flags again.
        std::shared_ptr<CPhysicsShape> tree = CreateTree(copy, &m_leaves);
        if (tree)
            tree->SetUserWord(m_userWord);
        return tree;
    }
    if (kind != EPhysicsShapeKind::List)
        return nullptr;
    std::shared_ptr<CPhysicsShape> copy = CreateList(m_children);
    copy->SetUserWord(m_userWord);
    // The flags can go over by index because m_children holds no null children, so CreateList
    // skips none and keeps the numbering.
    for (int i = 0; i < GetChildCount(); ++i)
        copy->SetChildEnabled(i, IsChildEnabled(i));
    return copy;
}

// The pointer stays owned by this shape; null for an index out of range.
const CPhysicsShape* CPhysicsShape::GetChild(int index) const
{
    return index >= 0 && index < GetChildCount() ? m_children[static_cast<size_t>(index)].shape.get()
                                                 : nullptr;
}

SPhysicsTransform CPhysicsShape::GetChildTransform(int index) const
{
    return index >= 0 && index < GetChildCount() ? m_children[static_cast<size_t>(index)].transform
                                                 : SPhysicsTransform();
}

uint32_t CPhysicsShape::GetChildFilterWord(int index) const
{
    return index >= 0 && index < GetChildCount() ? m_children[static_cast<size_t>(index)].filterWord : 0;
}

// Leaves the output untouched when the shape is not a box. The margin is included, so the result
// is the box's outer size.
bool CPhysicsShape::GetBoxHalfExtents(SPhysicsVector& halfExtents) const
{
    if (m_shape->getShapeType() != BOX_SHAPE_PROXYTYPE)
        return false;
    halfExtents = FromBullet(static_cast<const btBoxShape&>(*m_shape).getHalfExtentsWithMargin());
    return true;
}

// Relies on a native shape's user pointer being either null or its wrapper.
CPhysicsShape* CPhysicsShape::FromNative(const btCollisionShape* shape)
{
    return shape ? static_cast<CPhysicsShape*>(shape->getUserPointer()) : nullptr;
}

// --- objects ----------------------------------------------------------------

CPhysicsObject::CPhysicsObject(EKind kind, std::shared_ptr<CPhysicsShape> shape,
                               std::unique_ptr<btCollisionObject> object)
    : m_kind(kind), m_shape(std::move(shape)), m_object(std::move(object))
{
    // The way back for FromNative. It stores this object's address, so the wrapper must stay where
    // it is for as long as the native object is in use.
    m_object->setUserPointer(this);
}

CPhysicsObject::~CPhysicsObject() = default;

CPhysicsObject* CPhysicsObject::FromNative(const btCollisionObject* object)
{
    return object ? static_cast<CPhysicsObject*>(object->getUserPointer()) : nullptr;
}

// The world whose lock protects this object: the one it waits to enter or else the one that holds
// it. Null tells callers to touch the native object without a lock.
CPhysicsWorld* CPhysicsObject::GetGuardingWorld() const
{
    // Pending first: the world sets the holder before it clears the pending one.
    if (CPhysicsWorld* pending = m_pendingWorld.load(std::memory_order_acquire))
        return pending;
    // In the opposite order a reader could find no holder, then the world could set the holder and
    // clear the pending one, and the reader would find neither and go on without a lock.
    return GetWorld();
}

// Outside a world the word is simply stored. Inside one it changes under the write lock, together
// with a new filtering of the object.
void CPhysicsObject::SetFilterWord(uint32_t word)
{
    CPhysicsWorld* world = GetGuardingWorld();
    if (!world)
    {
        m_filterWord.store(word, std::memory_order_relaxed);
        return;
    }
    CPhysicsWorld::CWriteLock lock(*world);
    m_filterWord.store(word, std::memory_order_relaxed);
    // An object that only waits to enter has nothing to filter again yet.
    if (GetWorld())
        world->RefilterUnlocked(*this);
}

// Asks for the key, not the value: a key stays present after ClearProperty, with a null value.
bool CPhysicsObject::HasProperty(uint32_t key) const
{
    return std::any_of(m_properties.begin(), m_properties.end(),
                       [key](const auto& p) { return p.first == key; });
}

// Null both for a missing key and for a cleared one; HasProperty tells the two apart.
void* CPhysicsObject::GetProperty(uint32_t key) const
{
    for (const auto& [k, v] : m_properties)
        if (k == key)
            return v;
    return nullptr;
}

// The native transform sits at the centre of mass, so it is taken back to the object's own origin
// before it is returned.
SPhysicsTransform CPhysicsObject::GetTransform() const
{
    if (CPhysicsWorld* world = GetGuardingWorld())
    {
        CPhysicsWorld::CReadLock lock(*world);
        return NativeToOwn(FromBullet(m_object->getWorldTransform()));
    }
    return NativeToOwn(FromBullet(m_object->getWorldTransform()));
}

namespace
{
// The position of the point p of a frame's own coordinates (row-vector matrix).
SPhysicsVector PointInFrame(const SPhysicsTransform& t, const SPhysicsVector& p)
{
    // The rows are the frame's axes and elements 12 to 14 its position. With a first row of
    // (0,1,0) and position (5,0,0), the point (1,0,0) comes out at (5,1,0).
    return {p.x * t.m[0] + p.y * t.m[4] + p.z * t.m[8] + t.m[12],
            p.x * t.m[1] + p.y * t.m[5] + p.z * t.m[9] + t.m[13],
            p.x * t.m[2] + p.y * t.m[6] + p.z * t.m[10] + t.m[14]};
}

// Compares exactly, without a tolerance. ApplyMassCentre decides with the same test whether to
// shift the shape, so the transforms are converted just when the shape is shifted.
bool IsZeroOffset(const SPhysicsVector& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
} // namespace

// Both frames share their rotation and differ by the mass centre. An unrotated body with centre
// (0,1,0) and native position (0,5,0) has its own origin at (0,4,0).
SPhysicsTransform CPhysicsObject::NativeToOwn(const SPhysicsTransform& native) const
{
    if (IsZeroOffset(m_massCentre))
        return native;
    SPhysicsTransform own = native;
    own.SetPosition(PointInFrame(native, {-m_massCentre.x, -m_massCentre.y, -m_massCentre.z}));
    return own;
}

// The inverse of NativeToOwn: an own origin at (0,4,0) with centre (0,1,0) gives the native
// position (0,5,0).
SPhysicsTransform CPhysicsObject::OwnToNative(const SPhysicsTransform& own) const
{
    if (IsZeroOffset(m_massCentre))
        return own;
    SPhysicsTransform native = own;
    native.SetPosition(PointInFrame(own, m_massCentre));
    return native;
}

// Wraps the shape in a list of one child moved by the negative centre, so it keeps its place in
// the own frame while the native origin moves to the centre. The world transform is not touched;
// when the centre changes, the caller has to set it again.
void CPhysicsObject::ApplyMassCentre(const SPhysicsVector& centre)
{
    m_massCentre = centre;
    // Until setCollisionShape below, the native object may still point at the wrapper shape
    // released here, so nothing may use the object in between.
    m_movedShape.reset();
    if (!IsZeroOffset(centre))
    {
        SPhysicsTransform moved;
        moved.SetPosition({-centre.x, -centre.y, -centre.z});
        m_movedShape = CPhysicsShape::CreateList({{m_shape, moved, 0}});
        // Code that finds the shape through Bullet meets the wrapper list, so it has to carry the
        // same word as the real shape.
        m_movedShape->SetUserWord(m_shape->GetUserWord());
    }
    // With a zero centre the object uses the shape directly, without the cost of a compound.
    m_object->setCollisionShape(m_movedShape ? m_movedShape->GetNative() : m_shape->GetNative());
}

void CPhysicsObject::SetTransform(const SPhysicsTransform& transform)
{
    CPhysicsWorld* world = GetGuardingWorld();
    if (!world)
    {
        SetTransformUnlocked(transform);
        return;
    }
    CPhysicsWorld::CWriteLock lock(*world);
    SetTransformUnlocked(transform);
    // Refreshes the broad-phase box at once, so queries made before the next step find the object
    // in its new place.
    if (GetWorld())
        world->GetNative()->updateSingleAabb(m_object.get());
}

void CPhysicsObject::SetPosition(const SPhysicsVector& position)
{
    SPhysicsTransform transform = GetTransform();
    transform.SetPosition(position);
    SetTransform(transform);
}

// Uses the shape and transform as Bullet holds them. Both include the same mass centre shift, so
// the box needs no conversion.
SPhysicsBox CPhysicsObject::GetAabb() const
{
    btVector3 min, max;
    if (CPhysicsWorld* world = GetGuardingWorld())
    {
        CPhysicsWorld::CReadLock lock(*world);
        m_object->getCollisionShape()->getAabb(m_object->getWorldTransform(), min, max);
    }
    else
    {
        m_object->getCollisionShape()->getAabb(m_object->getWorldTransform(), min, max);
    }
    return {FromBullet(min), FromBullet(max)};
}

bool CPhysicsObject::IsStatic() const { return m_object->isStaticObject(); }

// The native and own origins move by the same amount in a pure shift, so the mass centre plays no
// part.
void CPhysicsObject::TranslateUnlocked(const SPhysicsVector& delta)
{
    m_object->getWorldTransform().getOrigin() += ToBullet(delta);
}

void CPhysicsObject::SetTransformUnlocked(const SPhysicsTransform& transform)
{
    m_object->setWorldTransform(ToBullet(OwnToNative(transform)));
}

// --- bodies -----------------------------------------------------------------

namespace
{
// Holds the world lock while the object is in a world or waits to enter one.
template <class TLock> struct SObjectGuard
{
    // Stays empty without a world, since the lock types need one to be built. When set, the lock
    // lasts until the guard leaves scope.
    std::optional<TLock> lock;
    explicit SObjectGuard(CPhysicsWorld* world)
    {
        if (world)
            lock.emplace(*world);
    }
};
using CReadGuard = SObjectGuard<CPhysicsWorld::CReadLock>;
using CWriteGuard = SObjectGuard<CPhysicsWorld::CWriteLock>;
} // namespace

// Replaces the value of a key that exists, so there is at most one entry per key. The value is a
// bare pointer that the object never deletes.
void CPhysicsObject::SetProperty(uint32_t key, void* value)
{
    CWriteGuard guard(GetGuardingWorld());
    for (auto& [k, v] : m_properties)
        if (k == key)
        {
            v = value;
            return;
        }
    m_properties.emplace_back(key, value);
}

// Keeps the entry and only nulls its value, so HasProperty still reports the key.
void CPhysicsObject::ClearProperty(uint32_t key)
{
    CWriteGuard guard(GetGuardingWorld());
    for (auto& [k, v] : m_properties)
        if (k == key)
            v = nullptr;
}

// Ignores a null shape. Mass and inertia stay as they were; for a dynamic body, SetLocalInertia
// with zeros takes the inertia from the new shape.
void CPhysicsObject::SetShape(std::shared_ptr<CPhysicsShape> shape)
{
    if (!shape)
        return;
    CWriteGuard guard(GetGuardingWorld());
    m_shape = std::move(shape);
    // Wraps the new shape around the unchanged mass centre and points the native object at it. The
    // old shape may already be gone, so this has to follow directly.
    ApplyMassCentre(m_massCentre);
    // The upcast gives null for ghosts, which have no continuous collision to adjust.
    if (btRigidBody* body = btRigidBody::upcast(m_object.get()))
        ApplyContinuousCollision(*body); // the swept sphere fits the new shape
    if (CPhysicsWorld* world = GetWorld())
    {
        world->RefilterUnlocked(*this);
        world->GetNative()->updateSingleAabb(m_object.get());
    }
}

namespace
{

// Zero for a body without mass and for shapes Bullet treats as static, such as planes, triangle
// meshes and height fields. A sphere of mass 2 and radius 0.5 gets 0.4 * 2 * 0.25 = 0.2 per axis.
btVector3 LocalInertiaOf(const btCollisionShape& shape, float mass)
{
    btVector3 inertia(0, 0, 0);
    if (mass > 0.0f && !shape.isNonMoving())
        shape.calculateLocalInertia(mass, inertia);
    return inertia;
}
} // namespace

// Returns null without a shape. The transform is taken as both the own and the native one, which
// holds because a new body starts with a zero mass centre.
std::shared_ptr<CPhysicsBody> CPhysicsBody::Create(std::shared_ptr<CPhysicsShape> shape, float mass,
                                                   const SPhysicsTransform& transform, EMotionType motion)
{
    if (!shape)
        return nullptr;
    // Written as a negation so that a mass that is not a number also ends up fixed. Shapes that
    // Bullet cannot move are fixed whatever their mass.
    if (!(mass > 0.0f) || shape->GetNative()->isNonMoving())
        motion = EMotionType::Fixed;
    auto motionState = std::make_unique<btDefaultMotionState>(ToBullet(transform));
    // Bullet sees mass 0 for fixed and keyframed bodies, while the wrapper keeps the real one so
    // that SetMotionType can make the body dynamic later.
    const float nativeMass = motion == EMotionType::Dynamic ? mass : 0.0f;
    btRigidBody::btRigidBodyConstructionInfo info(nativeMass, motionState.get(), shape->GetNative(),
                                                  LocalInertiaOf(*shape->GetNative(), nativeMass));
    auto body = std::make_unique<btRigidBody>(info);
    std::shared_ptr<CPhysicsBody> result(
        new CPhysicsBody(std::move(shape), std::move(body), std::move(motionState), mass, motion));
    // The native constructor knows only static and dynamic from the mass; this adds the kinematic
    // flag, the activation state and the swept sphere.
    result->ApplyMotionType();
    return result;
}

CPhysicsBody::CPhysicsBody(std::shared_ptr<CPhysicsShape> shape, std::unique_ptr<btCollisionObject> body,
                           std::unique_ptr<btDefaultMotionState> motionState, float mass, EMotionType motion)
    : CPhysicsObject(EKind::Body, std::move(shape), std::move(body)), m_motionState(std::move(motionState)),
      m_mass(mass), m_motion(motion)
{
}

CPhysicsBody::~CPhysicsBody() = default;

// The downcast holds because Create gives the base class a btRigidBody.
btRigidBody* CPhysicsBody::GetNativeBody() const { return static_cast<btRigidBody*>(GetNative()); }

namespace
{
// The radius of a sphere that stays inside the shape wherever it turns; the
// swept sphere of continuous collision must not reach past the shape, or a
// body resting on the ground would stop its own slide.
float InnerRadius(const btCollisionShape& shape, int depth = 0)
{
    // Keeps the result above zero, since Bullet takes a motion threshold of zero as continuous
    // collision switched off.
    constexpr float kLeast = 0.005f;
    switch (shape.getShapeType())
    {
    case BOX_SHAPE_PROXYTYPE:
    {
        const btVector3 half = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
        // The thinnest direction counts: half extents (1, 0.2, 0.5) give 0.2.
        return std::max(half[half.minAxis()], kLeast);
    }
    case SPHERE_SHAPE_PROXYTYPE:
        return std::max(static_cast<const btSphereShape&>(shape).getRadius(), kLeast);
    case CAPSULE_SHAPE_PROXYTYPE:
        return std::max(static_cast<const btCapsuleShape&>(shape).getRadius(), kLeast);
    default:
        break;
    }
    // Follows nested lists down to the limit; deeper ones fall through to the bounding sphere. The
    // wrapper list made for a mass centre also passes here, so the real shape inside it is
    // measured.
    if (shape.isCompound() && depth < 8)
    {
        const auto& list = static_cast<const btCompoundShape&>(shape);
        // Zero means no child seen yet, which no child can return because of the floor. Children
        // of 0.5 and 0.2 give 0.2, and an empty list ends at the floor.
        float inner = 0.0f;
        for (int i = 0; i < list.getNumChildShapes(); ++i)
        {
            const float child = InnerRadius(*list.getChildShape(i), depth + 1);
            inner = inner > 0.0f ? std::min(inner, child) : child;
        }
        return std::max(inner, kLeast);
    }
    // For other shapes the radius is estimated as half that of the bounding sphere.
    btVector3 centre;
    btScalar radius = 0.0f;
    shape.getBoundingSphere(centre, radius);
    return std::max(radius * 0.5f, kLeast);
}
} // namespace

void ApplyContinuousCollision(btRigidBody& body)
{
    // A zero threshold turns continuous collision off for bodies that the solver does not move.
    if (body.isStaticOrKinematicObject())
    {
        body.setCcdMotionThreshold(0.0f);
        body.setCcdSweptSphereRadius(0.0f);
        return;
    }
    // Only a step longer than the inner radius can carry the body's centre
    // past the ground's surface; shorter ones the separating axes undo.
    const float inner = InnerRadius(*body.getCollisionShape());
    body.setCcdSweptSphereRadius(inner);
    // Bullet sweeps the sphere only when a step's motion exceeds this. An inner radius of 0.2 at
    // 60 steps a second means speeds above 12 units a second.
    body.setCcdMotionThreshold(inner);
}

// Brings the native body in line with m_motion and leaves it at rest. Bullet reads these flags
// when a body enters the world, so a body inside one has to be taken out first, as SetMotionType
// does.
void CPhysicsBody::ApplyMotionType()
{
    btRigidBody* body = GetNativeBody();
    // Both bits are cleared first, so a change from keyframed to fixed or back cannot leave the
    // two set together.
    int flags = body->getCollisionFlags() &
                ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    switch (m_motion)
    {
    case EMotionType::Fixed:
        flags |= btCollisionObject::CF_STATIC_OBJECT;
        body->setMassProps(0.0f, btVector3(0, 0, 0));
        body->setActivationState(ACTIVE_TAG);
        break;
    case EMotionType::Keyframed:
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        body->setMassProps(0.0f, btVector3(0, 0, 0));
        // A keyframed body is moved from outside, so Bullet must not put it to sleep while it
        // stands still.
        body->setActivationState(DISABLE_DEACTIVATION);
        break;
    case EMotionType::Dynamic:
        // The inertia comes from the shape again, so a value given to SetLocalInertia has to be
        // set anew after a change of motion.
        body->setMassProps(m_mass, LocalInertiaOf(*GetShape()->GetNative(), m_mass));
        // Forced, because setActivationState does not replace DISABLE_DEACTIVATION, which a body
        // that was keyframed still has.
        body->forceActivationState(ACTIVE_TAG);
        break;
    }
    // Written after setMassProps, which sets Bullet's static flag itself when the mass is 0.
    // Storing the collected flags last takes that bit off a keyframed body again.
    body->setCollisionFlags(flags);
    // Has to follow the flags, since it asks the body whether it is static or kinematic.
    ApplyContinuousCollision(*body);
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->updateInertiaTensor();
}

void CPhysicsBody::SetMotionType(EMotionType motion)
{
    // A body without a mass above zero cannot become dynamic, and asking for the current type
    // leaves its velocity alone.
    if (motion == m_motion || (motion == EMotionType::Dynamic && !(m_mass > 0.0f)))
        return;
    CWriteGuard guard(GetGuardingWorld());
    // A body that only waits to enter is changed in place, under the lock; it is sorted by its new
    // motion when it enters.
    CPhysicsWorld* world = GetWorld();
    if (!world)
    {
        m_motion = motion;
        ApplyMotionType();
        return;
    }
    // Bullet sorts bodies by motion when they enter, so the body re-enters.
    world->GetNative()->removeRigidBody(GetNativeBody());
    m_motion = motion;
    ApplyMotionType();
    // addRigidBody chooses the collision group and the list of moving bodies from the flags, so
    // these must be final by now.
    world->GetNative()->addRigidBody(GetNativeBody());
}

void CPhysicsBody::SetDamping(float linear, float angular)
{
    CWriteGuard guard(GetGuardingWorld());
    GetNativeBody()->setDamping(linear, angular);
}

// Bullet stores the inverse, so each axis is turned back: 5 becomes 0.2. An axis that cannot turn
// has inverse 0 and is reported as 0.
SPhysicsVector CPhysicsBody::GetLocalInertia() const
{
    CReadGuard guard(GetGuardingWorld());
    const btVector3 inverse = GetNativeBody()->getInvInertiaDiagLocal();
    return {inverse.x() != 0 ? 1 / inverse.x() : 0.0f, inverse.y() != 0 ? 1 / inverse.y() : 0.0f,
            inverse.z() != 0 ? 1 / inverse.z() : 0.0f};
}

// Each component that is not above zero is taken from the shape: (0,3,0) with a shape inertia of
// (1,1,1) gives (1,3,1). Bodies that are not dynamic are left alone.
void CPhysicsBody::SetLocalInertia(const SPhysicsVector& inertia)
{
    if (m_motion != EMotionType::Dynamic)
        return;
    CWriteGuard guard(GetGuardingWorld());
    btRigidBody* body = GetNativeBody();
    const btVector3 shapeInertia = LocalInertiaOf(*GetShape()->GetNative(), m_mass);
    const btVector3 wanted(inertia.x > 0 ? inertia.x : shapeInertia.x(),
                           inertia.y > 0 ? inertia.y : shapeInertia.y(),
                           inertia.z > 0 ? inertia.z : shapeInertia.z());
    body->setMassProps(m_mass, wanted);
    // setMassProps changes only the local values; the solver uses the tensor in world axes, which
    // has to be computed again.
    body->updateInertiaTensor();
}

// Moves the centre of mass while the body stays where it is and keeps its motion.
void CPhysicsBody::SetCenterOfMassLocal(const SPhysicsVector& centre)
{
    CWriteGuard guard(GetGuardingWorld());
    // Read before ApplyMassCentre, because the conversion depends on the old centre;
    // SetTransformUnlocked then converts back with the new one.
    const SPhysicsTransform own = NativeToOwn(FromBullet(GetNativeBody()->getWorldTransform()));
    btRigidBody* body = GetNativeBody();
    const btVector3 linear = body->getLinearVelocity();
    const btVector3 angular = body->getAngularVelocity();
    const SPhysicsVector oldCentre = GetMassCentre();
    ApplyMassCentre(centre);
    SetTransformUnlocked(own);
    // The new centre moves with the velocity the body had at that point.
    const btVector3 arm = ToBullet(PointInFrame(own, centre)) - ToBullet(PointInFrame(own, oldCentre));
    body->setLinearVelocity(linear + angular.cross(arm));
    body->setAngularVelocity(angular);
    if (CPhysicsWorld* world = GetWorld())
    {
        world->RefilterUnlocked(*this);
        world->GetNative()->updateSingleAabb(body);
    }
}

// A mass that is not above zero is ignored. For a fixed or keyframed body the value is only stored
// and takes effect when it becomes dynamic.
void CPhysicsBody::SetMass(float mass, bool scaleInertia)
{
    if (!(mass > 0.0f))
        return;
    CWriteGuard guard(GetGuardingWorld());
    const float old = m_mass;
    m_mass = mass;
    if (m_motion != EMotionType::Dynamic)
        return;
    btRigidBody* body = GetNativeBody();
    const btVector3 inverse = body->getInvInertiaDiagLocal();
    btVector3 inertia(inverse.x() != 0 ? 1 / inverse.x() : 0, inverse.y() != 0 ? 1 / inverse.y() : 0,
                      inverse.z() != 0 ? 1 / inverse.z() : 0);
    // At equal shape, inertia grows in step with mass: from mass 2 to 6 an inertia of 0.2 becomes
    // 0.6. An axis with inertia 0 stays unable to turn.
    if (scaleInertia && old > 0.0f)
        inertia *= mass / old;
    body->setMassProps(mass, inertia);
    body->updateInertiaTensor();
}

// The velocity of the centre of mass, which differs from that of the own origin when the body
// spins; GetPointVelocity gives it for other points.
SPhysicsVector CPhysicsBody::GetLinearVelocity() const
{
    CReadGuard guard(GetGuardingWorld());
    return FromBullet(GetNativeBody()->getLinearVelocity());
}

// Bullet does not wake a sleeping body for this; call Activate as well if it may be asleep.
void CPhysicsBody::SetLinearVelocity(const SPhysicsVector& v)
{
    CWriteGuard guard(GetGuardingWorld());
    GetNativeBody()->setLinearVelocity(ToBullet(v));
}

SPhysicsVector CPhysicsBody::GetAngularVelocity() const
{
    CReadGuard guard(GetGuardingWorld());
    return FromBullet(GetNativeBody()->getAngularVelocity());
}

void CPhysicsBody::SetAngularVelocity(const SPhysicsVector& v)
{
    CWriteGuard guard(GetGuardingWorld());
    GetNativeBody()->setAngularVelocity(ToBullet(v));
}

bool CPhysicsBody::IsActive() const
{
    CReadGuard guard(GetGuardingWorld());
    return GetNativeBody()->isActive();
}

void CPhysicsBody::Activate()
{
    // Only a dynamic body sleeps: waking a fixed one would put it into the
    // step's narrow phase and box updates for good.
    if (m_motion != EMotionType::Dynamic)
        return;
    CWriteGuard guard(GetGuardingWorld());
    // Restarts the sleep timer too. A body set never to sleep keeps that state, as activate does
    // not replace it.
    GetNativeBody()->activate(true);
}

void CPhysicsBody::SetNeverSleeps(bool never)
{
    if (m_motion != EMotionType::Dynamic)
        return;
    CWriteGuard guard(GetGuardingWorld());
    btRigidBody* body = GetNativeBody();
    // Both changes need the forced form, which alone can set or lift this state. Lifting it only
    // where it is set keeps a sleeping body asleep.
    if (never)
        body->forceActivationState(DISABLE_DEACTIVATION);
    else if (body->getActivationState() == DISABLE_DEACTIVATION)
        body->forceActivationState(ACTIVE_TAG); // awake already: sleeping starts over
}

// Also true for a keyframed body, which ApplyMotionType puts into the same state.
bool CPhysicsBody::NeverSleeps() const
{
    CReadGuard guard(GetGuardingWorld());
    return GetNativeBody()->getActivationState() == DISABLE_DEACTIVATION;
}

// The copy shares the shape, belongs to no world and starts at rest. Material, damping, inertia,
// sleeping thresholds and flags are carried over; velocities, properties and the filter word are
// not.
std::shared_ptr<CPhysicsBody> CPhysicsBody::Clone(const SPhysicsTransform& transform) const
{
    std::shared_ptr<CPhysicsBody> copy = Create(GetShape(), m_mass, transform, m_motion);
    if (!copy)
        return nullptr;
    CReadGuard guard(GetGuardingWorld());
    if (!IsZeroOffset(GetMassCentre()))
    {
        // Create placed the native origin at the own one, so the transform has to be set again
        // once the centre is known.
        copy->ApplyMassCentre(GetMassCentre());
        copy->SetTransformUnlocked(transform);
    }
    const btRigidBody* from = GetNativeBody();
    btRigidBody* to = copy->GetNativeBody();
    to->setFriction(from->getFriction());
    to->setRestitution(from->getRestitution());
    to->setDamping(from->getLinearDamping(), from->getAngularDamping());
    if (m_motion == EMotionType::Dynamic)
    {
        // Create took the inertia from the shape; copying the source's values keeps one set with
        // SetLocalInertia.
        const btVector3 inverse = from->getInvInertiaDiagLocal();
        to->setMassProps(m_mass, btVector3(inverse.x() != 0 ? 1 / inverse.x() : 0,
                                           inverse.y() != 0 ? 1 / inverse.y() : 0,
                                           inverse.z() != 0 ? 1 / inverse.z() : 0));
        to->updateInertiaTensor();
    }
    to->setSleepingThresholds(from->getLinearSleepingThreshold(), from->getAngularSleepingThreshold());
    to->setCollisionFlags(from->getCollisionFlags());
    return copy;
}

// Puts the body to sleep at once, even one set never to sleep, which loses that setting by it.
void CPhysicsBody::Deactivate()
{
    if (m_motion != EMotionType::Dynamic)
        return;
    CWriteGuard guard(GetGuardingWorld());
    GetNativeBody()->forceActivationState(ISLAND_SLEEPING);
}

float CPhysicsBody::GetFriction() const
{
    CReadGuard guard(GetGuardingWorld());
    return GetNativeBody()->getFriction();
}

void CPhysicsBody::SetFriction(float friction)
{
    CWriteGuard guard(GetGuardingWorld());
    GetNativeBody()->setFriction(friction);
}

float CPhysicsBody::GetRestitution() const
{
    CReadGuard guard(GetGuardingWorld());
    return GetNativeBody()->getRestitution();
}

void CPhysicsBody::SetRestitution(float restitution)
{
    CWriteGuard guard(GetGuardingWorld());
    GetNativeBody()->setRestitution(restitution);
}

// The native origin is the centre of mass, so no conversion to the own frame is wanted here.
SPhysicsVector CPhysicsBody::GetCenterOfMass() const
{
    CReadGuard guard(GetGuardingWorld());
    return FromBullet(GetNativeBody()->getCenterOfMassPosition());
}

// Adds the spin's share at the point's distance from the centre: velocity (1,0,0), spin (0,0,2)
// and a point at (1,0,0) from the centre give (1,2,0).
SPhysicsVector CPhysicsBody::GetPointVelocity(const SPhysicsVector& point) const
{
    CReadGuard guard(GetGuardingWorld());
    const btRigidBody* body = GetNativeBody();
    return FromBullet(body->getVelocityInLocalPoint(ToBullet(point) - body->getCenterOfMassPosition()));
}

// Changes the velocity by impulse over mass: 6 on a mass of 2 adds 3. Fixed and keyframed bodies
// have an inverse mass of 0 and do not react.
void CPhysicsBody::ApplyImpulse(const SPhysicsVector& impulse)
{
    CWriteGuard guard(GetGuardingWorld());
    GetNativeBody()->applyCentralImpulse(ToBullet(impulse));
}

// The point is in physics coordinates; Bullet wants it relative to the centre of mass. An impulse
// off the centre also changes the spin.
void CPhysicsBody::ApplyPointImpulse(const SPhysicsVector& impulse, const SPhysicsVector& point)
{
    CWriteGuard guard(GetGuardingWorld());
    btRigidBody* body = GetNativeBody();
    body->applyImpulse(ToBullet(impulse), ToBullet(point) - body->getCenterOfMassPosition());
}

void CPhysicsBody::ApplyAngularImpulse(const SPhysicsVector& impulse)
{
    CWriteGuard guard(GetGuardingWorld());
    GetNativeBody()->applyTorqueImpulse(ToBullet(impulse));
}

namespace
{
// Inverse mass and (I^-1 (r x n)) x r of one side; zero for a side that
// does not move.
struct SContactSide
{
    btScalar inverseMass = 0;
    btVector3 k{0, 0, 0};
    btVector3 velocity{0, 0, 0};
    bool moves = false;
};

SContactSide ContactSideOf(const CPhysicsBody* body, const btVector3& p, const btVector3& n)
{
    SContactSide side;
    // No body counts as one that stands still and cannot be moved.
    if (!body)
        return side;
    const btRigidBody* native = body->GetNativeBody();
    const btVector3 r = p - native->getCenterOfMassPosition();
    // Taken before the motion type is checked, so a keyframed body still brings its speed into the
    // contact although it cannot be pushed.
    side.velocity = native->getVelocityInLocalPoint(r);
    if (body->GetMotionType() != EMotionType::Dynamic)
        return side;
    side.moves = true;
    side.inverseMass = native->getInvMass();
    side.k = (native->getInvInertiaTensorWorld() * r.cross(n)).cross(r);
    return side;
}
} // namespace

// The impulse along n at p that turns the normal speed vn into -restitution * vn; A takes it as it
// is and B reversed. With A of mass 2 hit through its centre at vn = -3, B fixed and restitution
// 0.5, it is 1.5 * 3 / 0.5 = 9, which takes A from -3 to 1.5.
float SolveContactImpulse(const CPhysicsBody* a, const CPhysicsBody* b, const SPhysicsVector& p,
                          const SPhysicsVector& n, float restitution, bool fixedTakesOther)
{
    const btVector3 point = ToBullet(p), normal = ToBullet(n);
    SContactSide sa = ContactSideOf(a, point, normal);
    SContactSide sb = ContactSideOf(b, point, normal);
    // Negative while the bodies approach, with the normal pointing from B to A. For bodies moving
    // apart the result is negative, and it is not clamped here.
    const btScalar vn = normal.dot(sa.velocity - sb.velocity);
    // The side that does not move borrows the other's mass terms, which doubles the denominator:
    // the example above gives 4.5 instead of 9. With two such sides both stay at zero.
    if (fixedTakesOther)
    {
        if (!sa.moves)
        {
            sa.inverseMass = sb.inverseMass;
            sa.k = sb.k;
        }
        else if (!sb.moves)
        {
            sb.inverseMass = sa.inverseMass;
            sb.k = sa.k;
        }
    }
    const btScalar denominator = sa.inverseMass + sb.inverseMass + normal.dot(sa.k + sb.k);
    // Neither side can move, so no impulse could change anything.
    if (!(denominator > 0))
        return 0.0f;
    return -(1 + restitution) * vn / denominator;
}

// Shifts the world, interpolation and motion state transforms together, so that the shift does not
// look like motion or get undone from an old copy. Velocities and sleep are untouched.
void CPhysicsBody::TranslateUnlocked(const SPhysicsVector& delta)
{
    const btVector3 d = ToBullet(delta);
    btRigidBody* body = GetNativeBody();
    body->getWorldTransform().getOrigin() += d;
    btTransform interpolation = body->getInterpolationWorldTransform();
    interpolation.getOrigin() += d;
    body->setInterpolationWorldTransform(interpolation);
    m_motionState->m_graphicsWorldTrans.getOrigin() += d;
    m_motionState->m_startWorldTrans.getOrigin() += d;
}

// Places the body in each transform Bullet and the motion state keep, so nothing is interpolated
// from the old place.
void CPhysicsBody::SetTransformUnlocked(const SPhysicsTransform& transform)
{
    const btTransform t = ToBullet(OwnToNative(transform));
    btRigidBody* body = GetNativeBody();
    body->setWorldTransform(t);
    body->setInterpolationWorldTransform(t);
    m_motionState->setWorldTransform(t);
    // The motion state's own setter leaves the start transform alone, so it is set here.
    m_motionState->m_startWorldTrans = t;
    // A sleeping body would otherwise stay hanging where it was put.
    if (m_motion == EMotionType::Dynamic)
        body->activate(true);
}

// --- ghosts -----------------------------------------------------------------

CPhysicsGhost::CPhysicsGhost(std::shared_ptr<CPhysicsShape> shape, std::unique_ptr<btCollisionObject> ghost)
    : CPhysicsObject(EKind::Ghost, std::move(shape), std::move(ghost))
{
}

CPhysicsGhost::~CPhysicsGhost() = default;

namespace
{
// Bullet's ghost with the overlap list guarded by the owner's listeners.
class CListeningGhost final : public btGhostObject
{
public:
    // Not owned: the wrapper owns this ghost. Null until Create has made the wrapper, which is why
    // the callbacks check it.
    CPhysicsGhost* owner = nullptr;

    void addOverlappingObjectInternal(btBroadphaseProxy* otherProxy, btBroadphaseProxy* thisProxy) override
    {
        btCollisionObject* other = static_cast<btCollisionObject*>(otherProxy->m_clientObject);
        // The search returns the list's size when nothing is found. An object already listed is
        // not offered to the listeners a second time.
        if (m_overlappingObjects.findLinearSearch(other) != m_overlappingObjects.size())
            return;
        CPhysicsObject* object = CPhysicsObject::FromNative(other);
        // A refused object stays off the list, so its later removal finds nothing and tells no
        // listener. Objects without a wrapper are listed without asking.
        if (owner && object && !owner->OfferOverlap(*object))
            return;
        btGhostObject::addOverlappingObjectInternal(otherProxy, thisProxy);
    }
    void removeOverlappingObjectInternal(btBroadphaseProxy* otherProxy, btDispatcher* dispatcher,
                                         btBroadphaseProxy* thisProxy) override
    {
        btCollisionObject* other = static_cast<btCollisionObject*>(otherProxy->m_clientObject);
        if (m_overlappingObjects.findLinearSearch(other) == m_overlappingObjects.size())
            return;
        // The entry goes first, so listeners told afterwards see a list without the object.
        btGhostObject::removeOverlappingObjectInternal(otherProxy, dispatcher, thisProxy);
        if (CPhysicsObject* object = CPhysicsObject::FromNative(other); owner && object)
            owner->NoteOverlapRemoved(*object);
    }
    // Without the broad phase: the list entry alone.
    bool Drop(btCollisionObject* other)
    {
        const int index = m_overlappingObjects.findLinearSearch(other);
        if (index == m_overlappingObjects.size())
            return false;
        // The last entry fills the gap, which avoids moving the rest but changes the order:
        // dropping A from A, B, C leaves C, B.
        m_overlappingObjects[index] = m_overlappingObjects[m_overlappingObjects.size() - 1];
        m_overlappingObjects.pop_back();
        return true;
    }
    void Append(btCollisionObject* other) { m_overlappingObjects.push_back(other); }
};
} // namespace

std::shared_ptr<CPhysicsGhost> CPhysicsGhost::Create(std::shared_ptr<CPhysicsShape> shape,
                                                     const SPhysicsTransform& transform)
{
    if (!shape)
        return nullptr;
    auto ghost = std::make_unique<CListeningGhost>();
    ghost->setCollisionShape(shape->GetNative());
    ghost->setWorldTransform(ToBullet(transform));
    // The ghost reports overlaps but pushes nothing away.
    ghost->setCollisionFlags(ghost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // The bare pointer is taken before the move, since the owner can be set only once the wrapper
    // exists.
    CListeningGhost* native = ghost.get();
    std::shared_ptr<CPhysicsGhost> result(new CPhysicsGhost(std::move(shape), std::move(ghost)));
    native->owner = result.get();
    return result;
}

// A null or already known listener is ignored. Listeners are not owned and must be removed before
// they go. A new one is not told about overlaps that already exist.
void CPhysicsGhost::AddListener(IPhysicsGhostListener* listener)
{
    CWriteGuard guard(GetGuardingWorld());
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

// The notifying loops walk this list directly, so a listener must not add or remove listeners from
// within a callback.
void CPhysicsGhost::RemoveListener(IPhysicsGhostListener* listener)
{
    CWriteGuard guard(GetGuardingWorld());
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

// One refusal is enough to reject the object; with no listeners it is accepted.
bool CPhysicsGhost::OfferOverlap(CPhysicsObject& other)
{
    bool accepted = true;
    for (IPhysicsGhostListener* listener : m_listeners)
        accepted = listener->OnOverlapAdded(*this, other) && accepted;
    return accepted;
}

void CPhysicsGhost::NoteOverlapRemoved(CPhysicsObject& other)
{
    for (IPhysicsGhostListener* listener : m_listeners)
        listener->OnOverlapRemoved(*this, other);
}

// Lets the listeners decide again about a listed object, as if it had left and come back. An
// object that is not listed is passed over.
void CPhysicsGhost::RenewOverlap(CPhysicsObject& other)
{
    CWriteGuard guard(GetGuardingWorld());
    auto& ghost = static_cast<CListeningGhost&>(*GetNative());
    if (!ghost.Drop(other.GetNative()))
        return;
    NoteOverlapRemoved(other);
    btVector3 minA, maxA, minB, maxB;
    ghost.getCollisionShape()->getAabb(ghost.getWorldTransform(), minA, maxA);
    other.GetNative()->getCollisionShape()->getAabb(other.GetNative()->getWorldTransform(), minB, maxB);
    // The boxes are computed anew from the current shapes and transforms. Append skips its own
    // search, which is right here because Drop has just removed the entry.
    if (TestAabbAgainstAabb2(minA, maxA, minB, maxB) && OfferOverlap(other))
        ghost.Append(other.GetNative());
}

// Expects min to be no larger than max on each axis. Corners (0,0,0) and (4,2,6) give half extents
// (2,1,3) around the point (2,1,3).
std::shared_ptr<CPhysicsGhost> CPhysicsGhost::CreateAabb(const SPhysicsVector& min, const SPhysicsVector& max)
{
    const SPhysicsVector half{(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f};
    SPhysicsTransform transform;
    transform.SetPosition({min.x + half.x, min.y + half.y, min.z + half.z});
    return Create(CPhysicsShape::CreateBox(half), transform);
}

// A snapshot of bare pointers that does not keep the objects alive. Membership follows the broad
// phase's boxes, so a listed object need not touch the ghost's actual shape. Objects without a
// wrapper are left out.
std::vector<CPhysicsObject*> CPhysicsGhost::GetOverlapping() const
{
    std::vector<CPhysicsObject*> result;
    const auto* ghost = static_cast<const btGhostObject*>(GetNative());
    auto read = [&] {
        for (int i = 0; i < ghost->getNumOverlappingObjects(); ++i)
            if (CPhysicsObject* object = FromNative(ghost->getOverlappingObject(i)))
                result.push_back(object);
    };
    if (CPhysicsWorld* world = GetGuardingWorld())
    {
        CPhysicsWorld::CReadLock lock(*world);
        read();
    }
    else
    {
        read();
    }
    return result;
}
} // namespace NPlatform
