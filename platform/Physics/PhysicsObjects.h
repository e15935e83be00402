#pragma once
#include "platform/Physics/PhysicsTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class btCollisionShape;
class btCollisionObject;
class btRigidBody;
class btStridingMeshInterface;
struct btDefaultMotionState;

namespace NPlatform
{
class CPhysicsWorld;
class IPhysicsContactListener;

// The heights of a height field, asked for at integer sample positions
// whenever a query or the step needs them; the field stores none.
class IPhysicsHeightSamples
{
public:
    virtual ~IPhysicsHeightSamples() = default;
    virtual float GetHeightAt(int x, int z) const = 0;
    // Every sample at once, row by row (z outer, x inner), each equal to
    // GetHeightAt's; false when only single samples are offered. Building
    // the ray accelerator reads every sample, so it asks for them this way.
    virtual bool GetHeightRows(int xCount, int zCount, float* out) const
    {
        (void)xCount;
        (void)zCount;
        (void)out;
        return false;
    }
};

struct SPhysicsHeightFieldInfo
{
    int xResolution = 2;
    int zResolution = 2;
    float minHeight = 0.0f;
    float maxHeight = 1.0f;
    SPhysicsVector scale{1.0f, 1.0f, 1.0f};
    // Each quad is split along the diagonal from (x, z) to (x + 1, z + 1).
    bool flipTriangles = true;
};

// What a shape is, for code that walks shape graphs.
enum class EPhysicsShapeKind
{
    Box,
    Sphere,
    Capsule,
    Plane,
    ConvexHull,
    List,
    Transform,       // one child at a transform
    ConvexTransform, // one convex child at a transform
    ConvexTranslate, // one convex child moved
    Tree,            // a list under a bounding-volume tree; the list is child 0
    TriangleMesh,
    HeightField,
    Other,
};

// Data a component hangs on a shape it made (the shape owns it).
class IPhysicsShapeAttachment
{
public:
    virtual ~IPhysicsShapeAttachment() = default;
};

// A collision shape with the 32-bit word its creator tags it with (the game
// keeps a material and kind code there). Shared by the bodies that use it.
class CPhysicsShape
{
public:
    // Transform kinds only (Transform, ConvexTransform, ConvexTranslate);
    // null for another kind or no child.
    static std::shared_ptr<CPhysicsShape> CreateTransform(std::shared_ptr<CPhysicsShape> child,
                                                          const SPhysicsTransform& transform,
                                                          EPhysicsShapeKind kind);
    // A bounding-volume tree over a list's children. Without leaves the tree
    // is built from the children; with leaves it is built from them as they
    // stand (a key at or beyond the child count stands for child 0). Null
    // unless the shape is a non-empty list.
    static std::shared_ptr<CPhysicsShape> CreateTree(std::shared_ptr<CPhysicsShape> list,
                                                     const std::vector<SPhysicsTreeLeaf>* leaves);
    // The leaves of a tree in child order; none for other shapes.
    const std::vector<SPhysicsTreeLeaf>& GetTreeLeaves() const { return m_leaves; }
    // A triangle mesh whose vertices may be rewritten; bounds must hold
    // every position the vertices will take (the tree is quantised in them).
    static std::shared_ptr<CPhysicsShape> CreateMutableMesh(const std::vector<SPhysicsVector>& vertices,
                                                            const std::vector<uint32_t>& indices,
                                                            const SPhysicsBox& bounds);
    // Mutable meshes: new positions (as many as before), and the tree refitted.
    bool SetMeshVertices(const std::vector<SPhysicsVector>& vertices);
    // Mutable meshes: the current position of a vertex.
    SPhysicsVector GetMeshVertex(int index) const;

    EPhysicsShapeKind GetShapeKind() const;
    bool IsConvex() const;
    void SetAttachment(std::shared_ptr<IPhysicsShapeAttachment> attachment)
    {
        m_attachment = std::move(attachment);
    }
    IPhysicsShapeAttachment* GetAttachment() const { return m_attachment.get(); }

    static std::shared_ptr<CPhysicsShape> CreateBox(const SPhysicsVector& halfExtents);
    static std::shared_ptr<CPhysicsShape> CreateSphere(float radius);
    // The points within radius of the segment from a to b.
    static std::shared_ptr<CPhysicsShape> CreateCapsule(const SPhysicsVector& a, const SPhysicsVector& b,
                                                        float radius);
    // Points p with dot(normal, p) = constant; unbounded, so only for fixed bodies.
    static std::shared_ptr<CPhysicsShape> CreatePlane(const SPhysicsVector& normal, float constant);
    // A list of child shapes, each at its transform. A child may carry a
    // filter word of its own; 0 means the object's word.
    struct SListChild
    {
        std::shared_ptr<CPhysicsShape> shape;
        SPhysicsTransform transform;
        uint32_t filterWord = 0;
    };
    static std::shared_ptr<CPhysicsShape> CreateList(const std::vector<SListChild>& children);
    // A height field over samples (0..xResolution - 1, 0..zResolution - 1),
    // sample (x, z) at (x, height, z) times the scale. The samples must
    // outlive the shape or be detached first. Fixed bodies only.
    static std::shared_ptr<CPhysicsShape> CreateHeightField(const SPhysicsHeightFieldInfo& info,
                                                            const IPhysicsHeightSamples* samples);
    // The convex hull of the points, with a collision margin around it when
    // margin is 0 or more (else Bullet's default); null without points.
    static std::shared_ptr<CPhysicsShape> CreateConvexHull(const std::vector<SPhysicsVector>& points,
                                                           float margin = -1.0f);
    // Triangles as index triples into the vertices, with one word per
    // triangle (the game keeps a material index there). Fixed bodies only;
    // null for no triangles or an index out of range.
    static std::shared_ptr<CPhysicsShape> CreateTriangleMesh(const std::vector<SPhysicsVector>& vertices,
                                                             const std::vector<uint32_t>& indices,
                                                             std::vector<uint32_t> triangleWords);
    // A mesh triangle's word; 0 out of range or for other shapes.
    uint32_t GetTriangleWord(int triangle) const;
    // Bullet centres a height field: the body's position is the field's
    // sample (0, 0) at height 0 plus this offset.
    static SPhysicsVector GetHeightFieldCentre(const SPhysicsHeightFieldInfo& info);
    // Height fields: every height reads 0 from now on. The caller holds the
    // world lock when the shape is in use.
    void DetachHeightSamples();
    // Height fields: the bounds of chunks of samples that speed up rays;
    // reads every sample, so call it once the heights are there.
    void BuildHeightFieldAccelerator();
    bool IsHeightField() const;
    ~CPhysicsShape();
    CPhysicsShape(const CPhysicsShape&) = delete;
    CPhysicsShape& operator=(const CPhysicsShape&) = delete;

    uint32_t GetUserWord() const { return m_userWord; }
    void SetUserWord(uint32_t word) { m_userWord = word; }
    // The box of the shape placed at the transform, widened by margin.
    SPhysicsBox GetAabb(const SPhysicsTransform& transform, float margin) const;
    // False for any shape but a box.
    bool GetBoxHalfExtents(SPhysicsVector& halfExtents) const;
    // A list's children; none for other shapes.
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    const CPhysicsShape* GetChild(int index) const;
    // The same child as a shared reference; empty out of range.
    std::shared_ptr<CPhysicsShape> GetChildShape(int index) const;
    uint32_t GetChildFilterWord(int index) const;
    // Lists (a tree answers for its list): a child switched off takes no part
    // in contacts or rays, and keys stay where they are. Safe beside a step.
    void SetChildEnabled(int index, bool enabled);
    bool IsChildEnabled(int index) const;
    // A list of its own with the same children, words and switches (a tree
    // gets a tree over its list's copy), so that switching its children
    // leaves the shapes that others share alone; null for other kinds.
    std::shared_ptr<CPhysicsShape> CopyList() const;
    // Identity out of range.
    SPhysicsTransform GetChildTransform(int index) const;

    btCollisionShape* GetNative() const { return m_shape.get(); }
    static CPhysicsShape* FromNative(const btCollisionShape* shape);

private:
    explicit CPhysicsShape(std::unique_ptr<btCollisionShape> shape,
                           std::unique_ptr<btStridingMeshInterface> mesh = nullptr);
    struct SMutableMesh;
    std::shared_ptr<IPhysicsShapeAttachment> m_attachment;
    std::unique_ptr<SMutableMesh> m_mutable;         // before the mesh that points into it
    std::unique_ptr<btStridingMeshInterface> m_mesh; // before the shape that reads it
    std::unique_ptr<btCollisionShape> m_shape;
    std::vector<uint32_t> m_triangleWords;
    uint32_t m_userWord = 0;
    std::vector<SListChild> m_children;
    std::unique_ptr<std::atomic<bool>[]> m_childOff; // one per child of a list
    std::vector<SPhysicsTreeLeaf> m_leaves;
    EPhysicsShapeKind m_kind = EPhysicsShapeKind::Other; // for the kinds the native type does not tell
};

// Anything that lives in a physics world: a body or a ghost. It carries a
// 32-bit filter word that the world's overlap filter reads, and a property
// list of 32-bit keys and pointer-sized values that ties it to its owner.
class CPhysicsObject : public std::enable_shared_from_this<CPhysicsObject>
{
public:
    enum class EKind
    {
        Body,
        Ghost,
    };

    virtual ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    EKind GetKind() const { return m_kind; }
    const std::shared_ptr<CPhysicsShape>& GetShape() const { return m_shape; }

    uint32_t GetFilterWord() const { return m_filterWord.load(std::memory_order_relaxed); }
    // In a world, pairs the new word no longer allows are dropped at once.
    void SetFilterWord(uint32_t word);

    // Replaces the value of an existing key or adds the key. Both writers
    // take the world lock, so a step or a query never reads a list that is
    // being changed: an instance that clears its key while the step runs
    // waits for the step's end.
    void SetProperty(uint32_t key, void* value);
    // An existing key keeps its place with a null value; a missing one stays missing.
    void ClearProperty(uint32_t key);
    bool HasProperty(uint32_t key) const;
    void* GetProperty(uint32_t key) const; // null when missing
    const std::vector<std::pair<uint32_t, void*>>& GetProperties() const { return m_properties; }

    // The world that holds the object once its addition is applied.
    CPhysicsWorld* GetWorld() const { return m_world.load(std::memory_order_acquire); }
    bool IsInWorld() const { return GetWorld() != nullptr; }

    SPhysicsTransform GetTransform() const;
    // Moves the object (and a body's motion state); takes the world lock.
    void SetTransform(const SPhysicsTransform& transform);
    void SetPosition(const SPhysicsVector& position);
    SPhysicsBox GetAabb() const;
    bool IsStatic() const;
    // A new shape; the object keeps a reference to it.
    void SetShape(std::shared_ptr<CPhysicsShape> shape);

    btCollisionObject* GetNative() const { return m_object.get(); }
    static CPhysicsObject* FromNative(const btCollisionObject* object);

protected:
    CPhysicsObject(EKind kind, std::shared_ptr<CPhysicsShape> shape,
                   std::unique_ptr<btCollisionObject> object);
    // Bullet keeps a body's mass centre at its native origin: a body whose
    // centre lies elsewhere gets its shape moved by -centre inside a list of
    // its own, and its native frame sits at the centre. Everything the object
    // reports and takes stays in its own frame.
    SPhysicsTransform NativeToOwn(const SPhysicsTransform& native) const;
    SPhysicsTransform OwnToNative(const SPhysicsTransform& own) const;
    // The shape Bullet collides with: the object's own, or its moved copy.
    void ApplyMassCentre(const SPhysicsVector& centre);
    const SPhysicsVector& GetMassCentre() const { return m_massCentre; }
    // Moves by delta without locking; the caller holds the world.
    virtual void TranslateUnlocked(const SPhysicsVector& delta);
    virtual void SetTransformUnlocked(const SPhysicsTransform& transform);
    // The world whose lock guards the object: the one that holds it or the
    // one it waits to enter.
    CPhysicsWorld* GetGuardingWorld() const;

private:
    friend class CPhysicsWorld;
    EKind m_kind;
    std::shared_ptr<CPhysicsShape> m_shape;
    std::unique_ptr<btCollisionObject> m_object;
    std::atomic<uint32_t> m_filterWord{0};
    std::atomic<CPhysicsWorld*> m_world{nullptr};
    std::atomic<CPhysicsWorld*> m_pendingWorld{nullptr};
    std::vector<std::pair<uint32_t, void*>> m_properties;
    bool m_wasActive = false;                                 // the world's view, for activation reports
    std::vector<IPhysicsContactListener*> m_contactListeners; // under the world lock
    SPhysicsVector m_massCentre;                              // in the object's frame
    std::shared_ptr<CPhysicsShape> m_movedShape;              // the shape moved by -centre, or null
};

// A rigid body: fixed, dynamic or keyframed.
class CPhysicsBody final : public CPhysicsObject
{
public:
    // A mass of 0 or a fixed motion type makes a fixed body.
    static std::shared_ptr<CPhysicsBody> Create(std::shared_ptr<CPhysicsShape> shape, float mass,
                                                const SPhysicsTransform& transform, EMotionType motion);
    ~CPhysicsBody() override;

    float GetMass() const { return m_mass; }
    // With scaleInertia the inertia grows with the mass; otherwise it stays.
    void SetMass(float mass, bool scaleInertia);
    EMotionType GetMotionType() const { return m_motion; }
    void SetDamping(float linear, float angular);
    // A dynamic body's principal inertia; components at or below 0 keep the shape's.
    void SetLocalInertia(const SPhysicsVector& inertia);
    // The principal inertia in use (0 for a fixed or keyframed body).
    SPhysicsVector GetLocalInertia() const;
    // The mass centre in the body's own frame (0 at creation). The body's
    // transform stays that of its own origin; the inertia is left as it is.
    void SetCenterOfMassLocal(const SPhysicsVector& centre);
    const SPhysicsVector& GetCenterOfMassLocal() const { return GetMassCentre(); }
    void SetMotionType(EMotionType motion);

    SPhysicsVector GetLinearVelocity() const;
    void SetLinearVelocity(const SPhysicsVector& velocity);
    SPhysicsVector GetAngularVelocity() const;
    void SetAngularVelocity(const SPhysicsVector& velocity);
    bool IsActive() const;
    // Wakes a dynamic body; fixed and keyframed bodies never sleep or wake.
    void Activate();
    // A dynamic body never sleeping (on) or the normal sleeping (off);
    // switching does not wake the body.
    void SetNeverSleeps(bool never);
    bool NeverSleeps() const;
    // Asleep until something wakes it; for a dynamic body.
    void Deactivate();
    // The body's own material; 0.5 and 0 unless set.
    float GetFriction() const;
    void SetFriction(float friction);
    float GetRestitution() const;
    void SetRestitution(float restitution);

    // A body with the same shape, mass, motion and settings at the
    // transform; no properties, not in a world.
    std::shared_ptr<CPhysicsBody> Clone(const SPhysicsTransform& transform) const;
    // Physics coordinates.
    SPhysicsVector GetCenterOfMass() const;
    SPhysicsVector GetPointVelocity(const SPhysicsVector& point) const;
    void ApplyImpulse(const SPhysicsVector& impulse);
    void ApplyPointImpulse(const SPhysicsVector& impulse, const SPhysicsVector& point);
    void ApplyAngularImpulse(const SPhysicsVector& impulse);

    btRigidBody* GetNativeBody() const;

private:
    CPhysicsBody(std::shared_ptr<CPhysicsShape> shape, std::unique_ptr<btCollisionObject> body,
                 std::unique_ptr<btDefaultMotionState> motionState, float mass, EMotionType motion);
    void TranslateUnlocked(const SPhysicsVector& delta) override;
    void SetTransformUnlocked(const SPhysicsTransform& transform) override;
    void ApplyMotionType();

    std::unique_ptr<btDefaultMotionState> m_motionState;
    float m_mass;
    EMotionType m_motion;
};

// The normal impulse that stops two bodies closing along n at point p
// (physics coordinates; n points from B to A): -(1 + e) vn / (mA + mB +
// n . (kA + kB)) with vn = n . (vA - vB) and kX = (I^-1 (rX x n)) x rX. A
// fixed or missing body adds no terms, or, with fixedTakesOther, the other
// body's. Zero when neither body moves.
float SolveContactImpulse(const CPhysicsBody* a, const CPhysicsBody* b, const SPhysicsVector& p,
                          const SPhysicsVector& n, float restitution, bool fixedTakesOther);

class CPhysicsGhost;

// Told when an object's box starts or stops overlapping a ghost's, inside
// the broad phase (the stepping thread during a step). An object that any
// listener refuses stays off the ghost's overlap list until it leaves and
// comes back, or is renewed.
class IPhysicsGhostListener
{
public:
    virtual ~IPhysicsGhostListener() = default;
    virtual bool OnOverlapAdded(CPhysicsGhost& ghost, CPhysicsObject& other) = 0;
    virtual void OnOverlapRemoved(CPhysicsGhost& ghost, CPhysicsObject& other)
    {
        (void)ghost;
        (void)other;
    }
};

// A volume that reports what overlaps it and pushes nothing.
class CPhysicsGhost final : public CPhysicsObject
{
public:
    static std::shared_ptr<CPhysicsGhost> Create(std::shared_ptr<CPhysicsShape> shape,
                                                 const SPhysicsTransform& transform);
    // An axis-aligned box between the two corners.
    static std::shared_ptr<CPhysicsGhost> CreateAabb(const SPhysicsVector& min, const SPhysicsVector& max);
    ~CPhysicsGhost() override;

    // The objects whose boxes overlap the ghost after the last step.
    std::vector<CPhysicsObject*> GetOverlapping() const;

    // Not owned; they must leave before they go. Change the list outside a step.
    void AddListener(IPhysicsGhostListener* listener);
    void RemoveListener(IPhysicsGhostListener* listener);
    // Takes the object off the overlap list and, while the boxes still
    // overlap, offers it to the listeners again as a new arrival.
    void RenewOverlap(CPhysicsObject& other);

    // Called by the native ghost from the broad phase.
    bool OfferOverlap(CPhysicsObject& other);
    void NoteOverlapRemoved(CPhysicsObject& other);

private:
    CPhysicsGhost(std::shared_ptr<CPhysicsShape> shape, std::unique_ptr<btCollisionObject> ghost);
    std::vector<IPhysicsGhostListener*> m_listeners;
};
} // namespace NPlatform
