/*
 * Keeps a triangle mesh whose vertices can be dented, and ties it to a rigid body through a
 * property. GetCodedShape reads that property, LookThroughWrappers steps down towards the shape
 * that holds the mesh, and a shape key tells DentTriangleMesh which triangle to push in. Dents
 * change only the vertices and dent amounts kept here, so a collision shape built earlier does not
 * follow them until BuildCollisionShape is called again.
 */
#include "Physics/PfxDentMesh.h"

#include "Physics/PfxRigidBody.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace
{
// The depth a dent of strength 1 pushes the hit triangle in, in metres.
constexpr float kDentDepth = 0.1f;

CVector3f DentSub(const CVector3f& a, const CVector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float DentDot(const CVector3f& a, const CVector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
CVector3f DentCross(const CVector3f& a, const CVector3f& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Squared distance from p to the triangle abc (Ericson, Real-Time Collision Detection 5.1.5).
float DentDistanceSquared(const CVector3f& p, const CVector3f& a, const CVector3f& b, const CVector3f& c)
{
    // Tries the regions of corner a, corner b, edge ab, corner c, edge ac and edge bc in turn; a
    // point that fails them all projects inside the triangle.
    const CVector3f ab = DentSub(b, a), ac = DentSub(c, a), ap = DentSub(p, a);
    const float d1 = DentDot(ab, ap), d2 = DentDot(ac, ap);
    auto squared = [&](const CVector3f& q) {
        const CVector3f d = DentSub(p, q);
        return DentDot(d, d);
    };
    if (d1 <= 0 && d2 <= 0)
        return squared(a);
    const CVector3f bp = DentSub(p, b);
    const float d3 = DentDot(ab, bp), d4 = DentDot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return squared(b);
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
    {
        const float v = d1 / (d1 - d3);
        return squared({a.x + ab.x * v, a.y + ab.y * v, a.z + ab.z * v});
    }
    const CVector3f cp = DentSub(p, c);
    const float d5 = DentDot(ab, cp), d6 = DentDot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return squared(c);
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
    {
        const float w = d2 / (d2 - d6);
        return squared({a.x + ac.x * w, a.y + ac.y * w, a.z + ac.z * w});
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return squared({b.x + (c.x - b.x) * w, b.y + (c.y - b.y) * w, b.z + (c.z - b.z) * w});
    }
    // The three products are the weights of a, b and c. For a = (0,0,0), b = (1,0,0), c = (0,1,0)
    // and p = (0.25,0.25,2) they are 0.5, 0.25 and 0.25, so the nearest point is (0.25,0.25,0) and
    // the result 4.
    const float denom = 1.0f / (va + vb + vc);
    const float v = vb * denom, w = vc * denom;
    return squared({a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w});
}
} // namespace

// The clamp leaves 16 to 31 bits for the triangle, which keeps the 32-bit shifts in the key
// functions defined.
CPfxDentableMesh::CPfxDentableMesh(int subpartBits) : m_subpartBits(std::clamp(subpartBits, 1, 16)) {}

bool CPfxDentableMesh::AddSubpart(std::vector<CVector3f> vertices, std::vector<uint32_t> indices)
{
    if (indices.size() % 3 != 0 || GetSubpartCount() >= (1 << m_subpartBits))
        return false;
    // With 8 subpart bits there is room for 256 subparts of 2^24 triangles each.
    const uint64_t triangleLimit = uint64_t(1) << (32 - m_subpartBits);
    if (indices.size() / 3 > triangleLimit)
        return false;
    // The searches and dents index the vertices unchecked, so a bad index must be refused here,
    // before the mesh changes.
    for (uint32_t index : indices)
        if (index >= vertices.size())
            return false;
    SSubpart part;
    part.dents.assign(vertices.size(), 0.0f);
    part.vertices = std::move(vertices);
    part.indices = std::move(indices);
    m_subparts.push_back(std::move(part));
    return true;
}

int CPfxDentableMesh::GetVertexCount() const
{
    int count = 0;
    for (const SSubpart& part : m_subparts)
        count += int(part.vertices.size());
    return count;
}

uint32_t CPfxDentableMesh::MakeKey(int subpart, int triangle) const
{
    // Neither number is checked: a triangle too large for the low bits would spill into the
    // subpart. With 8 subpart bits, subpart 2 and triangle 5 make 0x02000005.
    return (uint32_t(subpart) << (32 - m_subpartBits)) | uint32_t(triangle);
}

bool CPfxDentableMesh::SplitKey(uint32_t key, int& subpart, int& triangle) const
{
    const int shift = 32 - m_subpartBits;
    const uint32_t part = key >> shift;
    const uint32_t index = key & ((uint32_t(1) << shift) - 1u);
    if (part >= m_subparts.size() || index >= m_subparts[part].indices.size() / 3)
        return false;
    // Written only after both parts have passed, so a failed call leaves the caller's values
    // alone.
    subpart = int(part);
    triangle = int(index);
    return true;
}

bool CPfxDentableMesh::FindKeyNear(const CVector3f& point, uint32_t& key) const
{
    float best = std::numeric_limits<float>::max();
    bool found = false;
    for (size_t s = 0; s < m_subparts.size(); ++s)
    {
        const SSubpart& part = m_subparts[s];
        for (size_t t = 0; t + 2 < part.indices.size(); t += 3)
        {
            const float d =
                DentDistanceSquared(point, part.vertices[part.indices[t]], part.vertices[part.indices[t + 1]],
                                    part.vertices[part.indices[t + 2]]);
            // Strictly less, so the first of equally near triangles wins; a mesh without triangles
            // leaves key untouched.
            if (d < best)
            {
                best = d;
                key = MakeKey(int(s), int(t / 3));
                found = true;
            }
        }
    }
    return found;
}

std::shared_ptr<NPlatform::CPhysicsShape> CPfxDentableMesh::BuildCollisionShape() const
{
    std::vector<NPlatform::SPhysicsVector> vertices;
    std::vector<uint32_t> indices;
    for (const SSubpart& part : m_subparts)
    {
        // Indices count from their own subpart's first vertex. After a subpart of 4 vertices,
        // index 0 of the next becomes 4.
        const uint32_t base = uint32_t(vertices.size());
        for (const CVector3f& v : part.vertices)
            vertices.push_back({v.x, v.y, v.z});
        for (uint32_t index : part.indices)
            indices.push_back(base + index);
    }
    // Subpart borders are lost in the joined arrays, so a triangle's number here need not match
    // its MakeKey value; FindKeyNear gets the key from a point.
    std::vector<uint32_t> words(indices.size() / 3, 0u);
    return NPlatform::CPhysicsShape::CreateTriangleMesh(vertices, indices, std::move(words));
}

bool DentTriangleMesh(CPfxDentableMesh& mesh, uint32_t key, const CVector3f& localPoint, float strength,
                      float falloff)
{
    (void)localPoint; // the key already names the triangle hit
    int subpart = 0, triangle = 0;
    if (!mesh.SplitKey(key, subpart, triangle))
        return false;
    CPfxDentableMesh::SSubpart& part = mesh.m_subparts[size_t(subpart)];
    const uint32_t hit[3] = {part.indices[size_t(triangle) * 3], part.indices[size_t(triangle) * 3 + 1],
                             part.indices[size_t(triangle) * 3 + 2]};
    CVector3f normal = DentCross(DentSub(part.vertices[hit[1]], part.vertices[hit[0]]),
                                 DentSub(part.vertices[hit[2]], part.vertices[hit[0]]));
    const float length = std::sqrt(DentDot(normal, normal));
    const float amount = std::clamp(strength, 0.0f, 1.0f);
    // A valid key still reports true when nothing moves. This also keeps a triangle without area
    // from dividing by zero below.
    if (length <= 0.0f || amount <= 0.0f)
        return true;
    normal = {normal.x / length, normal.y / length, normal.z / length};

    // A set, so a vertex shared by several triangles is pushed once. The hit triangle touches
    // itself, which brings in its own corners. Sharing goes by vertex number, not by position.
    std::set<uint32_t> neighbours;
    for (size_t t = 0; t + 2 < part.indices.size(); t += 3)
    {
        const uint32_t* tri = &part.indices[t];
        const bool touches =
            std::any_of(tri, tri + 3, [&](uint32_t v) { return std::count(hit, hit + 3, v) > 0; });
        if (touches)
            neighbours.insert(tri, tri + 3);
    }
    // Moves against the normal, so the winding decides which way is in. Strength 0.5 with falloff
    // 0.4 moves the hit corners 0.05 m and the others 0.02 m, adding 0.5 and 0.2 to their dents.
    // The dent amount stops at 1; the movement does not.
    auto push = [&](uint32_t vertex, float fraction) {
        const float depth = kDentDepth * fraction;
        CVector3f& v = part.vertices[vertex];
        v = {v.x - normal.x * depth, v.y - normal.y * depth, v.z - normal.z * depth};
        part.dents[vertex] = std::min(part.dents[vertex] + fraction, 1.0f);
    };
    for (uint32_t vertex : neighbours)
        push(vertex, std::count(hit, hit + 3, vertex) ? amount : amount * falloff);
    return true;
}

std::shared_ptr<CPfxCodedShape> CPfxCodedShape::MakeWrapper(int32_t kind,
                                                            std::shared_ptr<CPfxCodedShape> child)
{
    auto shape = std::make_shared<CPfxCodedShape>();
    shape->m_kind = kind;
    shape->m_child = std::move(child);
    return shape;
}

std::shared_ptr<CPfxCodedShape> CPfxCodedShape::MakeMesh(std::shared_ptr<CPfxDentableMesh> mesh)
{
    auto shape = std::make_shared<CPfxCodedShape>();
    shape->m_kind = kPfxShapeTriangleMesh;
    shape->m_mesh = std::move(mesh);
    return shape;
}

const CPfxCodedShape* LookThroughWrappers(const CPfxCodedShape* shape, std::initializer_list<int32_t> kinds)
{
    // A kind that doesn't match is passed over for good: given 28 then 26, a 26 around a 28 ends
    // at the 28. A wrapper without a child gives null.
    for (int32_t kind : kinds)
        if (shape && shape->GetKind() == kind)
            shape = shape->GetChild();
    return shape;
}

const CPfxCodedShape* GetCodedShape(const CPfxRigidBody& body)
{
    const auto& native = body.GetRigidBody();
    // The cast is unchecked, so this key must hold nothing but what SetCodedShape stores.
    return native ? static_cast<const CPfxCodedShape*>(native->GetProperty(kPfxPropertyCodedShape)) : nullptr;
}

void SetCodedShape(CPfxRigidBody& body, const CPfxCodedShape* shape)
{
    // Passes a bare pointer: whoever made the shape must keep it alive while the body can still
    // hand it out.
    if (const auto& native = body.GetRigidBody())
        native->SetProperty(kPfxPropertyCodedShape, const_cast<CPfxCodedShape*>(shape));
}
