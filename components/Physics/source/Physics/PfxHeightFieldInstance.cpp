/*
 * Turns heights that a derived class computes on demand into fixed ground collision, and ties that
 * ground to one physics instance. The sampled field creates both the shape, which holds a pointer
 * back to the field for its heights, and the body carrying it. The instance gets the field from a
 * creator callback and moves its body in and out of the world. That back pointer sets the order of
 * teardown: body out of the world, heights detached, field destroyed.
 */
#include "Physics/PfxHeightFieldInstance.h"

#include "Base/Profiler.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsWorld.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
NPlatform::SPhysicsHeightFieldInfo ToLayerInfo(const SPfxHeightFieldInfo& info, bool flip)
{
    NPlatform::SPhysicsHeightFieldInfo layer;
    layer.xResolution = info.xResolution;
    layer.zResolution = info.zResolution;
    layer.minHeight = info.minHeight;
    layer.maxHeight = info.maxHeight;
    layer.scale = {info.scale.x, info.scale.y, info.scale.z};
    layer.flipTriangles = flip;
    return layer;
}

// Rounds down where a plain cast rounds towards zero: -0.25 truncates to 0 and is corrected to -1,
// so a point just outside the field is not taken for cell 0, while -2.0 stays -2.
int FloorOf(float value)
{
    const int truncated = static_cast<int>(value);
    return value < static_cast<float>(truncated) ? truncated - 1 : truncated;
}
} // namespace

CPfxSampledHeightField::CPfxSampledHeightField(CPhysicsSystem& system, const SPfxHeightFieldInfo& info,
                                               const CVector3f& corner, IPfxInstance* instance)
    : m_info(info), m_corner(corner)
{
    PROFILE_SCOPE("CLandscapeHeightField::CLandscapeHeightField", "HAVOK");
    // The flip is the diagonal every height field of the game uses; a derived
    // class cannot be asked for it while this base is being built.
    const NPlatform::SPhysicsHeightFieldInfo layer = ToLayerInfo(info, true);
    m_shape = NPlatform::CPhysicsShape::CreateHeightField(layer, this);
    const NPlatform::SPhysicsVector centre = NPlatform::CPhysicsShape::GetHeightFieldCentre(layer);
    const CVector3f& origin = system.GetOrigin();
    NPlatform::SPhysicsTransform at;
    // The body sits at the field's centre, relative to the origin the system keeps: corner x 1000,
    // origin x 900 and centre x 32 give 132.
    at.SetPosition(
        {corner.x - origin.x + centre.x, corner.y - origin.y + centre.y, corner.z - origin.z + centre.z});
    m_body = NPlatform::CPhysicsBody::Create(m_shape, 0.0f, at, NPlatform::EMotionType::Fixed);
    m_body->SetFilterWord(kFilterInfo);
    m_body->SetProperty(kPfxPropertyInstance, instance);
}

// The derived class is already destroyed when this runs, so its heights are out of reach. The
// instance calls ReleaseBody while the object is still whole, and the call here then finds no body
// and returns.
CPfxSampledHeightField::~CPfxSampledHeightField() { ReleaseBody(); }

void CPfxSampledHeightField::ReleaseBody()
{
    if (!m_body)
        return;
    if (m_body->HasProperty(kPfxPropertyInstance))
        m_body->ClearProperty(kPfxPropertyInstance);
    // A removal queued during a step keeps the body in the world until the
    // step ends: the heights stop being read before this object goes.
    if (NPlatform::CPhysicsWorld* world = m_body->GetWorld())
    {
        NPlatform::CPhysicsWorld::CWriteLock lock(*world);
        m_shape->DetachHeightSamples();
    }
    else
    {
        m_shape->DetachHeightSamples();
    }
    m_body.reset();
}

void CPfxSampledHeightField::BuildRayAccelerator()
{
    if (!m_body)
        return;
    if (NPlatform::CPhysicsWorld* world = m_body->GetWorld())
    {
        NPlatform::CPhysicsWorld::CWriteLock lock(*world);
        m_shape->BuildHeightFieldAccelerator();
        return;
    }
    m_shape->BuildHeightFieldAccelerator();
}

// Finds the cell under a sphere's centre, picks one of the cell's two triangles and measures the
// centre against its plane. The radius plays no part in choosing the cell.
void CPfxSampledHeightField::CollideSpheres(const float* spheres, int count, float* out) const
{
    for (int n = 0; n < count; ++n, spheres += 4, out += 4)
    {
        out[0] = 0.0f;
        out[1] = 1.0f;
        out[2] = 0.0f;
        out[3] = FLT_MAX;
        // Shape space to sample space.
        const float sx = spheres[0] / m_info.scale.x;
        const float sy = spheres[1] / m_info.scale.y;
        const float sz = spheres[2] / m_info.scale.z;
        const int ix = FloorOf(sx);
        const int iz = FloorOf(sz);
        // 33 samples make 32 cells, 0 to 31, and both triangles need the sample at index + 1, so a
        // centre exactly on sample 32 counts as outside.
        if (ix < 0 || iz < 0 || ix >= m_info.xResolution - 1 || iz >= m_info.zResolution - 1)
            continue;
        const float fx = sx - static_cast<float>(ix);
        const float fz = sz - static_cast<float>(iz);
        const float h00 = Height(ix, iz);
        const float h11 = Height(ix + 1, iz + 1);
        float dx = 0.0f, dz = 0.0f;
        // The diagonal runs from sample (ix, iz) to (ix + 1, iz + 1). At fx 0.25, fz 0.5 the
        // triangle is h00, h01, h11; heights 1, 3, 4 give dx 1 and dz 2 per cell.
        if (fx <= fz)
        {
            const float h01 = Height(ix, iz + 1);
            dx = h11 - h01;
            dz = h01 - h00;
        }
        else
        {
            const float h10 = Height(ix + 1, iz);
            dx = h10 - h00;
            dz = h11 - h10;
        }
        CVector3f normal(-dx * m_info.scale.x, m_info.scale.y, -dz * m_info.scale.z);
        normal = normal * (1.0f / std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z));
        float distance = 0.0f;
        if (m_info.useProjectionBasedHeight)
        {
            const CVector3f offset((sx - static_cast<float>(ix)) * m_info.scale.x,
                                   (sy - h00) * m_info.scale.y,
                                   (sz - static_cast<float>(iz)) * m_info.scale.z);
            distance = offset.x * normal.x + offset.y * normal.y + offset.z * normal.z;
        }
        else
        {
            // Measured straight down: with those numbers the surface is at 1 + 0.25 + 1 = 2.25, so
            // sy 3 and scale.y 2 give 1.5, and a radius of 0.5 leaves 1.0.
            distance = (sy - (h00 + dx * fx + dz * fz)) * m_info.scale.y;
        }
        out[0] = normal.x;
        out[1] = normal.y;
        out[2] = normal.z;
        out[3] = distance - spheres[3];
    }
}

// --- the instance -----------------------------------------------------------------

SPfxHeightFieldInfo CPfxHeightFieldInstance::MakeInfo(const CVector3f& extent, const CVector3f& scale)
{
    SPfxHeightFieldInfo info;
    info.scale = scale;
    info.xResolution = static_cast<int>(extent.x);
    info.zResolution = static_cast<int>(extent.z);
    info.minHeight = 0.0f;
    info.maxHeight = extent.y;
    info.useProjectionBasedHeight = false;
    return info;
}

// The creator may be empty or return null; the instance then has no shape and its other methods do
// nothing. The creator receives this instance while it is still under construction.
CPfxHeightFieldInstance::CPfxHeightFieldInstance(CPhysicsSystem& system, const CVector3f& extent,
                                                 const CVector3f& scale, const ShapeCreator& create)
    : m_system(system)
{
    PROFILE_SCOPE("CPfxHeightFieldInstance::CPfxHeightFieldInstance", "HAVOK");
    if (create)
        m_shape = create(system, MakeInfo(extent, scale), this);
    if (m_shape && m_shape->HasBody() && !m_shape->GetBody()->IsInWorld())
        m_system.GetWorld().Add(m_shape->GetBody());
}

CPfxHeightFieldInstance::~CPfxHeightFieldInstance()
{
    if (!m_shape)
        return;
    if (const auto& body = m_shape->GetBody())
        if (NPlatform::CPhysicsWorld* world = body->GetWorld())
            world->Remove(*body);
    m_shape->ReleaseBody();
    m_shape.reset();
}

bool CPfxHeightFieldInstance::IsBodyInWorld() const
{
    return m_shape && m_shape->HasBody() && m_shape->GetBody()->IsInWorld();
}

void CPfxHeightFieldInstance::AddToWorld()
{
    if (m_shape && m_shape->HasBody() && !m_shape->GetBody()->IsInWorld())
        m_system.GetWorld().Add(m_shape->GetBody());
}

void CPfxHeightFieldInstance::RemoveFromWorld()
{
    if (!IsBodyInWorld())
        return;
    const auto& body = m_shape->GetBody();
    body->GetWorld()->Remove(*body);
}

// Leaves out untouched when there is no body. The position is the field's centre relative to the
// system's origin, not the corner the field was built with.
void CPfxHeightFieldInstance::GetBodyTransform(CMatrix4f& out) const
{
    if (!m_shape || !m_shape->HasBody())
        return;
    const NPlatform::SPhysicsTransform t = m_shape->GetBody()->GetTransform();
    std::memcpy(out.m, t.m, sizeof t.m);
}
