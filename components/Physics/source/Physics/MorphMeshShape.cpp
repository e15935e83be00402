/*
 * Blends triangle meshes between a base and a target position by a weight per vertex, and keeps a
 * layer shape in step with the result. MakeLayerShape builds that layer shape and hangs the mesh
 * on it as an attachment; ApplyMorphImpact changes weights and then pushes the new positions out
 * through RefreshLayerShape. Triangles are named by keys that MakeKey packs and GetTriangleIndices
 * unpacks. The storage form owns its arrays, so the functions at the end can give a body or a
 * clone a mesh that deforms on its own, while the shapes that need no copy stay shared.
 */
#include "Physics/MorphMeshShape.h"

#include "Physics/PfxFile.h"
#include "Physics/PfxMoppComposer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using NPlatform::CPhysicsShape;
using NPlatform::SPhysicsVector;

namespace
{
// The stride counts bytes, so the base is stepped as uint8_t and only then read as float: stride
// 12 and index 3 land on byte 36. No range is checked; the index must lie inside the caller's
// array.
const float* MorphFloatAt(const void* base, int striding, uint32_t index)
{
    return reinterpret_cast<const float*>(static_cast<const uint8_t*>(base) + size_t(striding) * index);
}

// Weight 0 gives a and weight 1 gives b; 0.25 between x = 2 and x = 6 gives 0.25 * 6 + 0.75 * 2 =
// 3. The weight is not clamped, so a value outside 0 to 1 leaves the segment between the two
// points.
SPhysicsVector MorphLerp(const SPhysicsVector& a, const SPhysicsVector& b, float w)
{
    return {w * b.x + (1.0f - w) * a.x, w * b.y + (1.0f - w) * a.y, w * b.z + (1.0f - w) * a.z};
}

float MorphDistance(const SPhysicsVector& a, const SPhysicsVector& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Only ever widens the box. A fresh box must therefore start inverted, min above max, as in
// MakeLayerShape, so that the first point sets both corners.
void MorphGrow(NPlatform::SPhysicsBox& box, const SPhysicsVector& p)
{
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
}

SPhysicsVector MorphScaled(const SPhysicsVector& p, const SPhysicsVector& s)
{
    return {p.x * s.x, p.y * s.y, p.z * s.z};
}

SPhysicsVector MorphSub(const SPhysicsVector& a, const SPhysicsVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float MorphDot(const SPhysicsVector& a, const SPhysicsVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Squared distance from p to the triangle abc (Ericson, Real-Time Collision Detection 5.1.5).
float MorphTriangleDistanceSquared(const SPhysicsVector& p, const SPhysicsVector& a, const SPhysicsVector& b,
                                   const SPhysicsVector& c)
{
    // The tests below decide whether the nearest point is a corner, on an edge or inside the face.
    // Their order matters: each one relies on the earlier regions having been ruled out. d1 to d6
    // project the offset of p from a, b and c onto the edges ab and ac.
    const SPhysicsVector ab = MorphSub(b, a), ac = MorphSub(c, a), ap = MorphSub(p, a);
    const float d1 = MorphDot(ab, ap), d2 = MorphDot(ac, ap);
    auto squared = [&](const SPhysicsVector& q) {
        const SPhysicsVector d = MorphSub(p, q);
        return MorphDot(d, d);
    };
    // p lies behind a along both edges, so no point of the triangle is nearer than a.
    if (d1 <= 0 && d2 <= 0)
        return squared(a);
    const SPhysicsVector bp = MorphSub(p, b);
    const float d3 = MorphDot(ab, bp), d4 = MorphDot(ac, bp);
    // p is past b along ab, and going from b towards c brings it no nearer, so b is the nearest
    // point.
    if (d3 >= 0 && d4 <= d3)
        return squared(b);
    // vc is the weight of c before normalising; zero or less puts p on the outer side of ab, and
    // the signs of d1 and d3 place it between the two ends.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
    {
        // d1 - d3 is the squared length of ab, so v is the fraction along the edge. With a
        // (0,0,0), b (1,0,0), c (0,1,0) and p (0.5,-1,0), d1 = 0.5 and d3 = -0.5 give v = 0.5, the
        // point (0.5,0,0) and a result of 1.
        const float v = d1 / (d1 - d3);
        return squared({a.x + ab.x * v, a.y + ab.y * v, a.z + ab.z * v});
    }
    const SPhysicsVector cp = MorphSub(p, c);
    const float d5 = MorphDot(ab, cp), d6 = MorphDot(ac, cp);
    // The mirror of the test for b, with the roles of ab and ac exchanged.
    if (d6 >= 0 && d5 <= d6)
        return squared(c);
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
    {
        const float w = d2 / (d2 - d6);
        return squared({a.x + ac.x * w, a.y + ac.y * w, a.z + ac.z * w});
    }
    const float va = d3 * d6 - d5 * d4;
    // Edge bc: va is the weight of a, and the two differences are the projections onto bc measured
    // from b and from c. Their sum is the squared length of bc, which makes w the fraction from b
    // to c.
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return squared({b.x + (c.x - b.x) * w, b.y + (c.y - b.y) * w, b.z + (c.z - b.z) * w});
    }
    // Only the inside of the face is left, so the three weights are normalised to sum to 1. For
    // the triangle above and p (0.25,0.25,2), va = 0.5 and vb = vc = 0.25, the point is
    // (0.25,0.25,0) and the result is 4.
    const float denom = 1.0f / (va + vb + vc);
    const float v = vb * denom, w = vc * denom;
    return squared({a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w});
}
} // namespace

// --- plain morph mesh -------------------------------------------------------------

hkMorphMeshShape::hkMorphMeshShape(float radius, int subpartBits)
    : m_radius(radius), m_subpartBits(subpartBits)
{
}

hkMorphMeshShape::~hkMorphMeshShape() = default;

void hkMorphMeshShape::addSubpart(const hkMeshSubpart& subpart, const hkMorphMeshShapeMorphInfo& info)
{
    // The two vectors run in parallel: a sub-part number indexes both, so they may only grow
    // together.
    m_subparts.push_back(subpart);
    m_morphInfo.push_back(info);
}

uint32_t hkMorphMeshShape::MakeKey(int subpart, int triangle) const
{
    // The sub-part fills the top m_subpartBits and the triangle the rest. With 12 bits, sub-part 2
    // and triangle 5 give 0x00200005, with room for 4096 sub-parts of 1048576 triangles. A
    // triangle number must fit the low bits, or it would alter the sub-part. The bit count must
    // lie from 1 to 31, since a 32-bit value cannot be shifted by 32.
    return (uint32_t(subpart) << (32 - m_subpartBits)) | uint32_t(triangle);
}

bool hkMorphMeshShape::GetTriangleIndices(uint32_t key, int& subpart, uint32_t (&indices)[3]) const
{
    const uint32_t part = key >> (32 - m_subpartBits);
    const uint32_t triangle = key & ((1u << (32 - m_subpartBits)) - 1u);
    // Both halves of the key are checked before any array is read, and the outputs are written
    // only after both checks pass, so a false result leaves them untouched.
    if (part >= m_subparts.size())
        return false;
    const hkMeshSubpart& s = m_subparts[part];
    if (triangle >= uint32_t(s.numTriangles))
        return false;
    for (uint32_t i = 0; i < 3; ++i)
        indices[i] = s.indexBits == 16 ? static_cast<const uint16_t*>(s.indexBase)[3 * triangle + i]
                                       : static_cast<const uint32_t*>(s.indexBase)[3 * triangle + i];
    subpart = static_cast<int>(part);
    return true;
}

SPhysicsVector hkMorphMeshShape::GetMorphedVertex(int subpart, uint32_t vertex, bool scaled) const
{
    const hkMeshSubpart& s = m_subparts[static_cast<size_t>(subpart)];
    const hkMorphMeshShapeMorphInfo& info = m_morphInfo[static_cast<size_t>(subpart)];
    // Neither the sub-part nor the vertex is checked here; callers pass indices from
    // GetTriangleIndices or from loops over the sub-part's own counts. Base, target and weight may
    // each have their own stride but share one vertex number.
    const float* base = MorphFloatAt(s.vertexBase, s.vertexStriding, vertex);
    const float* target = MorphFloatAt(info.morphTargetBase, info.morphTargetStriding, vertex);
    const float w = GetMorphValue(subpart, vertex);
    const SPhysicsVector p = MorphLerp({base[0], base[1], base[2]}, {target[0], target[1], target[2]}, w);
    return scaled ? MorphScaled(p, m_scaling) : p;
}

float hkMorphMeshShape::GetMorphValue(int subpart, uint32_t vertex) const
{
    const hkMorphMeshShapeMorphInfo& info = m_morphInfo[static_cast<size_t>(subpart)];
    return *MorphFloatAt(info.morphValueBase, info.morphValueStriding, vertex);
}

void hkMorphMeshShape::SetMorphValue(int subpart, uint32_t vertex, float value)
{
    // Writes straight into the array the sub-part points at, which for the plain form is the
    // caller's own. The value is not clamped and the layer shape does not move until
    // RefreshLayerShape runs, so several weights can be set for one refresh.
    const hkMorphMeshShapeMorphInfo& info = m_morphInfo[static_cast<size_t>(subpart)];
    *reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(info.morphValueBase) +
                              size_t(info.morphValueStriding) * vertex) = value;
}

bool hkMorphMeshShape::GetChildShape(uint32_t key, hkMorphTriangle& out) const
{
    int subpart = 0;
    uint32_t indices[3];
    if (!GetTriangleIndices(key, subpart, indices))
        return false;
    for (int i = 0; i < 3; ++i)
        out.vertices[i] = GetMorphedVertex(subpart, indices[i], true);
    out.radius = m_radius;
    out.userData = m_userData;
    return true;
}

hkMorphMeshShape* hkMorphMeshShape::FromShape(const CPhysicsShape* shape)
{
    // The dynamic_cast turns an attachment of another kind, or none, into null, so callers can
    // probe a shape this way.
    return shape ? dynamic_cast<hkMorphMeshShape*>(shape->GetAttachment()) : nullptr;
}

int hkMorphMeshShape::GetNumVertices() const
{
    int count = 0;
    for (const hkMeshSubpart& s : m_subparts)
        count += s.numVertices;
    return count;
}

// Tries every triangle in turn, so the cost grows with the whole mesh. Squared distances are
// enough for comparing, and a tie keeps the earlier triangle. On a mesh without triangles the
// result is false and key is left alone.
bool hkMorphMeshShape::FindKeyNear(const SPhysicsVector& point, uint32_t& key) const
{
    float best = 0.0f;
    bool found = false;
    for (int part = 0; part < GetNumSubparts(); ++part)
        for (int t = 0; t < m_subparts[static_cast<size_t>(part)].numTriangles; ++t)
        {
            int ignored = 0;
            uint32_t indices[3];
            if (!GetTriangleIndices(MakeKey(part, t), ignored, indices))
                continue;
            const float d = MorphTriangleDistanceSquared(point, GetMorphedVertex(part, indices[0], true),
                                                         GetMorphedVertex(part, indices[1], true),
                                                         GetMorphedVertex(part, indices[2], true));
            if (!found || d < best)
            {
                best = d;
                key = MakeKey(part, t);
                found = true;
            }
        }
    return found;
}

std::vector<SPhysicsVector> hkMorphMeshShape::CollectMorphedVertices() const
{
    // The order, sub-part by sub-part, is the vertex numbering of the layer mesh. MakeLayerShape
    // offsets its indices to match, and RefreshLayerShape relies on it when it replaces the
    // positions.
    std::vector<SPhysicsVector> vertices;
    for (int part = 0; part < GetNumSubparts(); ++part)
        for (int v = 0; v < m_subparts[static_cast<size_t>(part)].numVertices; ++v)
            vertices.push_back(GetMorphedVertex(part, uint32_t(v), true));
    return vertices;
}

void hkMorphMeshShape::RefreshLayerShape()
{
    // A mesh that has not been through MakeLayerShape has nothing to update; its weights are
    // picked up when the layer shape is made.
    if (m_layer)
        m_layer->SetMeshVertices(CollectMorphedVertices());
}

std::shared_ptr<CPhysicsShape> hkMorphMeshShape::MakeLayerShape(std::shared_ptr<hkMorphMeshShape> mesh)
{
    std::vector<uint32_t> indices;
    // An inverted box, so that the first vertex sets both corners.
    NPlatform::SPhysicsBox bounds{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    uint32_t offset = 0;
    for (int part = 0; part < mesh->GetNumSubparts(); ++part)
    {
        const hkMeshSubpart& s = mesh->GetSubpart(part);
        const hkMorphMeshShapeMorphInfo& info = mesh->GetMorphInfo(part);
        for (int t = 0; t < s.numTriangles; ++t)
        {
            uint32_t triangle[3];
            int ignored = 0;
            mesh->GetTriangleIndices(mesh->MakeKey(part, t), ignored, triangle);
            // Indices are local to their sub-part and the layer mesh has one vertex list: if the
            // first sub-part has 100 vertices, index 3 of the second becomes 103.
            for (uint32_t index : triangle)
                indices.push_back(offset + index);
        }
        // The tree is quantised in a box that holds every position a vertex can take.
        for (int v = 0; v < s.numVertices; ++v)
        {
            const float* base = MorphFloatAt(s.vertexBase, s.vertexStriding, uint32_t(v));
            const float* target = MorphFloatAt(info.morphTargetBase, info.morphTargetStriding, uint32_t(v));
            // With a weight from 0 to 1 a vertex stays between its two ends, so growing the box by
            // both covers every later deformation. The scaling is built into the box here and must
            // be set before this call.
            MorphGrow(bounds, MorphScaled({base[0], base[1], base[2]}, mesh->m_scaling));
            MorphGrow(bounds, MorphScaled({target[0], target[1], target[2]}, mesh->m_scaling));
        }
        offset += uint32_t(s.numVertices);
    }
    if (indices.empty())
        return nullptr;
    // The pad gives a flat mesh some thickness as well: one lying in a plane of constant z gets a
    // box 0.02 deep.
    const float pad = 0.01f;
    bounds.min = {bounds.min.x - pad, bounds.min.y - pad, bounds.min.z - pad};
    bounds.max = {bounds.max.x + pad, bounds.max.y + pad, bounds.max.z + pad};
    std::shared_ptr<CPhysicsShape> shape =
        CPhysicsShape::CreateMutableMesh(mesh->CollectMorphedVertices(), indices, bounds);
    if (!shape)
        return nullptr;
    shape->SetUserWord(mesh->m_userData);
    // A plain pointer back to the shape, so the mesh does not keep the shape it hangs on alive. It
    // is set before the mesh is moved away on the next line.
    mesh->m_layer = shape.get();
    shape->SetAttachment(std::move(mesh));
    return shape;
}

// --- storage morph mesh --------------------------------------------------------------

hkStorageMorphMeshShape::hkStorageMorphMeshShape(const hkStorageMorphMeshShape& other)
    : hkMorphMeshShape(kDefaultConvexRadius, kDefaultSubpartBits)
{
    // The base starts with the default radius and key bits instead of the other's, so a caller
    // that wants the radius must carry it over. m_layer stays null until MakeShape runs.
    // addSubpart then copies the arrays, current weights included, so later impacts on either mesh
    // do not reach the other.
    m_scaling = other.m_scaling;
    m_userData = other.m_userData;
    m_shared = other.m_shared;
    for (int part = 0; part < other.GetNumSubparts(); ++part)
        addSubpart(other.GetSubpart(part), other.GetMorphInfo(part));
}

hkStorageMorphMeshShape::~hkStorageMorphMeshShape() = default;

void hkStorageMorphMeshShape::addSubpart(const hkMeshSubpart& subpart, const hkMorphMeshShapeMorphInfo& info)
{
    auto storage = std::make_unique<SStorage>();
    const uint32_t count = uint32_t(subpart.numVertices);
    for (uint32_t v = 0; v < count; ++v)
    {
        // Strided input is packed tightly here, which is why the copy below uses strides of 12 and
        // 4 whatever the source had.
        const float* base = MorphFloatAt(subpart.vertexBase, subpart.vertexStriding, v);
        const float* target = MorphFloatAt(info.morphTargetBase, info.morphTargetStriding, v);
        storage->vertices.insert(storage->vertices.end(), base, base + 3);
        storage->morphTargets.insert(storage->morphTargets.end(), target, target + 3);
        storage->morphValues.push_back(*MorphFloatAt(info.morphValueBase, info.morphValueStriding, v));
    }
    const size_t indexCount = size_t(subpart.numTriangles) * 3;
    if (subpart.indexBits == 16)
    {
        const auto* indices = static_cast<const uint16_t*>(subpart.indexBase);
        storage->indices16.assign(indices, indices + indexCount);
    }
    else
    {
        const auto* indices = static_cast<const uint32_t*>(subpart.indexBase);
        storage->indices32.assign(indices, indices + indexCount);
    }
    if (subpart.materialBase)
        storage->materials.assign(subpart.materialBase, subpart.materialBase + subpart.numTriangles);

    hkMeshSubpart copy = subpart;
    // The pointers are taken only once the vectors are full, since growth could move their data.
    // Moving the unique_ptr into m_storage leaves the SStorage where it is, so they stay valid as
    // more sub-parts are added.
    copy.vertexBase = storage->vertices.data();
    copy.vertexStriding = 12;
    copy.indexBase = subpart.indexBits == 16 ? static_cast<const void*>(storage->indices16.data())
                                             : static_cast<const void*>(storage->indices32.data());
    copy.materialBase = subpart.materialBase ? storage->materials.data() : nullptr;
    hkMorphMeshShapeMorphInfo morph;
    morph.morphTargetBase = storage->morphTargets.data();
    morph.morphTargetStriding = 12;
    morph.morphValueBase = storage->morphValues.data();
    morph.morphValueStriding = 4;
    m_storage.push_back(std::move(storage));
    hkMorphMeshShape::addSubpart(copy, morph);
}

std::shared_ptr<CPhysicsShape> hkStorageMorphMeshShape::CreateFromRecord(const SPfxShapeRecord& record)
{
    const size_t count = record.vertices.size();
    // Targets and weights must match the vertices one to one. An empty vertex list is turned away
    // too: there must be indices, and each must be below count, so vertices[0] and targets[0]
    // below exist.
    if ((record.indexWidth != 16 && record.indexWidth != 32) || record.targets.size() != count ||
        record.morphValues.size() != count || record.indices.empty() || record.indices.size() % 3 != 0)
        return nullptr;
    std::vector<uint16_t> indices16;
    for (uint32_t index : record.indices)
    {
        if (index >= count || (record.indexWidth == 16 && index > 0xFFFFu))
            return nullptr;
        indices16.push_back(static_cast<uint16_t>(index));
    }
    // A local copy, because morphValueBase points at writable floats and the record is const. It
    // and indices16 need to last only until addSubpart has copied them.
    std::vector<float> values(record.morphValues);
    hkMeshSubpart subpart;
    subpart.vertexBase = &record.vertices[0].x;
    subpart.vertexStriding = sizeof(SPhysicsVector);
    subpart.numVertices = static_cast<int>(count);
    subpart.indexBits = static_cast<int>(record.indexWidth);
    subpart.indexBase = record.indexWidth == 16 ? static_cast<const void*>(indices16.data())
                                                : static_cast<const void*>(record.indices.data());
    subpart.numTriangles = static_cast<int>(record.indices.size() / 3);
    // Materials are used only when there is exactly one per triangle; otherwise the mesh goes
    // without.
    subpart.materialBase =
        record.materials.size() == record.indices.size() / 3 ? record.materials.data() : nullptr;
    hkMorphMeshShapeMorphInfo info;
    // The const_cast only satisfies the field's type; addSubpart reads the targets and does not
    // write them.
    info.morphTargetBase = const_cast<float*>(&record.targets[0].x);
    info.morphTargetStriding = sizeof(SPhysicsVector);
    info.morphValueBase = values.data();
    info.morphValueStriding = sizeof(float);
    auto mesh = std::make_shared<hkStorageMorphMeshShape>(kDefaultConvexRadius, kDefaultSubpartBits);
    mesh->SetScaling(record.scaling);
    mesh->SetUserData(record.userWord);
    mesh->addSubpart(subpart, info);
    return MakeShape(std::move(mesh));
}

hkStorageMorphMeshShape* hkStorageMorphMeshShape::FromShape(const CPhysicsShape* shape)
{
    return shape ? dynamic_cast<hkStorageMorphMeshShape*>(shape->GetAttachment()) : nullptr;
}

// --- deformation ------------------------------------------------------------------

void ApplyMorphImpact(const SPhysicsVector& point, hkMorphMeshShape& mesh, uint32_t key, float amount,
                      float radius)
{
    int subpart = 0;
    uint32_t indices[3];
    // Written as a negation so that a NaN radius is turned away along with zero and negative ones,
    // before the division below.
    if (!mesh.GetTriangleIndices(key, subpart, indices) || !(radius > 0.0f))
        return;
    for (uint32_t vertex : indices)
    {
        // The distance is taken to the unscaled vertex, so point must be in the mesh's frame
        // before scaling.
        const float d =
            std::clamp(MorphDistance(point, mesh.GetMorphedVertex(subpart, vertex, false)), 0.0f, radius);
        // With amount 0.5 and radius 2, a vertex 0.5 away gains 0.5 * (1 - 0.25) = 0.375, and one
        // at or beyond the radius gains nothing. Neighbouring triangles that share the vertex move
        // with it.
        const float w = mesh.GetMorphValue(subpart, vertex) + amount * (1.0f - d / radius);
        mesh.SetMorphValue(subpart, vertex, std::clamp(w, 0.0f, 1.0f));
    }
    mesh.RefreshLayerShape();
}

const CPhysicsShape* LookThroughShapeWrappers(const CPhysicsShape* shape, std::initializer_list<int> kinds)
{
    for (int kind : kinds)
    {
        // A kind that does not match is skipped and not retried, so the order of the list decides
        // how deep the walk gets. A null shape passes through every round and is returned.
        if (!shape || GetPfxKitShapeType(*shape) != kind)
            continue;
        if (kind == E_KIT_SHAPE_MOPP)
        {
            shape = shape->GetChild(0);
            if (shape && shape->GetChildCount() == 1)
                shape = shape->GetChild(0);
        }
        else if (kind == E_KIT_SHAPE_TRANSFORM)
            shape = shape->GetChild(0);
    }
    return shape;
}

namespace
{
std::shared_ptr<CPhysicsShape> CopyStorageMorph(const hkStorageMorphMeshShape& mesh)
{
    // The copy has the default radius, as the copy constructor sets it; MakeShape then gives it a
    // layer shape of its own.
    return hkStorageMorphMeshShape::MakeShape(std::make_shared<hkStorageMorphMeshShape>(mesh));
}

// A copy of the shape graph with private morph meshes; the input when nothing changed.
std::shared_ptr<CPhysicsShape> MakeShapeUnique(const std::shared_ptr<CPhysicsShape>& shape, bool& changed)
{
    changed = false;
    if (!shape)
        return shape;
    switch (GetPfxKitShapeType(*shape))
    {
    case E_KIT_SHAPE_LIST:
    {
        std::vector<CPhysicsShape::SListChild> children;
        for (int i = 0; i < shape->GetChildCount(); ++i)
        {
            bool childChanged = false;
            // Children that did not change go into the new list as the same shared objects; only
            // the morph meshes are duplicated.
            children.push_back({MakeShapeUnique(shape->GetChildShape(i), childChanged),
                                shape->GetChildTransform(i), shape->GetChildFilterWord(i)});
            changed = changed || childChanged;
        }
        return changed ? CPhysicsShape::CreateList(children) : shape;
    }
    case E_KIT_SHAPE_MOPP:
    {
        std::shared_ptr<CPhysicsShape> child = MakeShapeUnique(shape->GetChildShape(0), changed);
        // The leaves of the old tree are handed on to the new one; the child list was rebuilt in
        // the same order.
        return changed ? CPhysicsShape::CreateTree(child, &shape->GetTreeLeaves()) : shape;
    }
    case E_KIT_SHAPE_TRIANGLE_COLLECTION:
        if (const hkStorageMorphMeshShape* mesh = hkStorageMorphMeshShape::FromShape(shape.get()))
        {
            changed = true;
            std::shared_ptr<CPhysicsShape> copy = CopyStorageMorph(*mesh);
            // The copy starts at the default radius, so a larger one is carried over here and a
            // smaller one is raised: 0.08 stays 0.08, 0.01 becomes 0.05.
            if (auto* copied = hkStorageMorphMeshShape::FromShape(copy.get()))
                copied->SetRadius(std::max(mesh->GetRadius(), hkMorphMeshShape::kDefaultConvexRadius));
            return copy;
        }
        return shape;
    default:
        return shape;
    }
}
} // namespace

void MakeMorphShapesUnique(NPlatform::CPhysicsBody& body)
{
    const std::shared_ptr<CPhysicsShape> shape = body.GetShape();
    if (!shape)
        return;
    const bool wasTree = GetPfxKitShapeType(*shape) == E_KIT_SHAPE_MOPP;
    bool changed = false;
    std::shared_ptr<CPhysicsShape> unique = MakeShapeUnique(shape, changed);
    // A bare list gets a tree even when none of its children changed, so the body may receive a
    // new shape without any morph mesh in it.
    if (GetPfxKitShapeType(*unique) == E_KIT_SHAPE_LIST)
        unique = CPhysicsShape::CreateTree(unique, wasTree ? &shape->GetTreeLeaves() : nullptr);
    if (unique && unique != shape)
        body.SetShape(std::move(unique));
}

std::shared_ptr<CPhysicsShape> CloneMorphShape(const std::shared_ptr<CPhysicsShape>& shape)
{
    if (!shape)
        return shape;
    // A mesh used directly is copied as it is. Below, only a tree over a list with a single child
    // is taken apart, and every other arrangement is returned shared.
    if (const hkStorageMorphMeshShape* mesh = hkStorageMorphMeshShape::FromShape(shape.get()))
        return CopyStorageMorph(*mesh);
    if (GetPfxKitShapeType(*shape) != E_KIT_SHAPE_MOPP)
        return shape;
    // A tree over a one-child list of a stored morph mesh.
    const std::shared_ptr<CPhysicsShape> list = shape->GetChildShape(0);
    if (!list || list->GetChildCount() != 1)
        return shape;
    const hkStorageMorphMeshShape* mesh = hkStorageMorphMeshShape::FromShape(list->GetChild(0));
    if (!mesh)
        return shape;
    // The child keeps its transform and filter word, so only the mesh data differs from the
    // original.
    std::shared_ptr<CPhysicsShape> copy = CPhysicsShape::CreateList({CPhysicsShape::SListChild{
        CopyStorageMorph(*mesh), list->GetChildTransform(0), list->GetChildFilterWord(0)}});
    return CPhysicsShape::CreateTree(copy, &shape->GetTreeLeaves());
}
