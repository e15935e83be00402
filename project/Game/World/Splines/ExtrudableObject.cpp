/*
 * Sweeps a ring of points along a curve or a straight segment to make tube meshes, and submits one
 * of them for drawing. SetProperties must come first, as it decides whether the tube is in use and
 * prepares the material and ring. SetSpline only sets up work that Update then carries out over
 * many calls, while SetSegment builds its mesh within the call. Both modes share the four mesh
 * slots, the point list and the current index.
 */
#include "Game/World/Splines/ExtrudableObject.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Graphics/CameraManager.h"
#include "Graphics/ExtrudedMesh.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/TextureManager.h"

#include <algorithm>
#include <cmath>

namespace
{
const uint32_t kRadiusKey = CPropertyContainer::MakeKey("radius");

CAABB GrownBox(const CVector3f& a, const CVector3f& b, float radius)
{
    // The points lie on the tube's centre line, so the box grows by the radius on each side to
    // take in the surface.
    CAABB box = CAABB::FromPoints(a, b);
    const CVector3f grow(radius, radius, radius);
    box.min = box.min - grow;
    box.max = box.max + grow;
    return box;
}

void BoxToFloats(const CAABB& box, float out[6])
{
    out[0] = box.min.x;
    out[1] = box.min.y;
    out[2] = box.min.z;
    out[3] = box.max.x;
    out[4] = box.max.y;
    out[5] = box.max.z;
}
} // namespace

CExtrudableObject::CExtrudableObject()
{
    m_worldBox.Reset();
    m_localBox = CAABB(CVector3f(), CVector3f());
}

CExtrudableObject::~CExtrudableObject() = default;

void CExtrudableObject::SetProperties(const CPropertyContainer& node)
{
    // Mode, step, slot and segment count start over on each read. Radius, sides and tiling are not
    // reset here.
    m_mode = MODE_NONE;
    m_buildStep = STEP_READY;
    m_inUse = false;
    m_current = 0;
    m_segments = 4;

    node.GetBool(kInUseKey, m_inUse);
    node.GetFloat(kRadiusKey, m_radius);
    node.GetInt(kSidesKey, m_sides);
    CVector2f tiling;
    if (node.GetVec2(kTilingKey, tiling))
    {
        m_tiling[0] = tiling.x;
        m_tiling[1] = tiling.y;
    }
    node.GetInt(kSegmentsKey, m_segments);

    // Fewer than three sides enclose no area, so the tube is switched off whatever the in-use
    // property says. This also keeps zero out of the division by m_sides below.
    if (m_sides < 3)
    {
        m_inUse = false;
        return;
    }
    if (!m_inUse)
        return;
    auto* textures = NGraphicsEngine::CTextureManager::GetInstance();
    for (int i = 0; i < 3; ++i)
    {
        node.GetString(kTextureKeys[i], m_textureNames[size_t(i)]);
        if (textures)
            m_material.SetTexture(i, textures->GetTexture(m_textureNames[size_t(i)]));
    }
    // The ring lies in the XY plane and its first point is not repeated at the end. Four sides and
    // radius 2 give about (2,0), (0,2), (-2,0) and (0,-2).
    m_profile.clear();
    for (int32_t i = 0; i < m_sides; ++i)
    {
        // The angle in double precision: the ring closes without a seam.
        const double angle = double(i) * double(6.2831855f) / double(m_sides);
        m_profile.emplace_back(float(std::cos(angle) * m_radius), float(std::sin(angle) * m_radius), 0.0f);
    }
}

void CExtrudableObject::SetSpline(const CSpline& curve, bool usePath)
{
    // A refused call leaves the earlier mode, curve and meshes as they were.
    if (!m_inUse || curve.GetPointCount() < CSpline::kMinPoints)
        return;
    // Empty slots make SubmitCurrent skip drawing, so the previous curve's tube disappears while
    // the new one is being built.
    ReleaseMeshes();
    // The curve is kept as a member because the points are sampled during later Update calls, when
    // the caller's curve may be gone.
    m_curve = curve;
    m_path.Build(m_curve);
    m_usePath = usePath;
    m_length = usePath ? m_path.GetTotalLength() : m_curve.GetLength();
    m_worldBox.Reset();
    m_mode = MODE_SPLINE;
    m_buildStep = STEP_START;
}

void CExtrudableObject::SetSegment(const CVector3f& from, const CVector3f& to)
{
    if (!m_inUse)
        return;
    // Slots are used in turn, 3 wrapping to 0. The previous segment's mesh stays alive for the
    // next three calls, unless SetSpline releases it.
    m_current = (m_current + 1) % kLevelCount;
    m_points = {from, to};
    auto& slot = m_meshes[size_t(m_current)];
    slot.reset();
    slot = MakeMesh();
    SetLocalBox(GrownBox(from, to, m_radius));
    m_mode = MODE_SEGMENT;
    m_buildStep = STEP_READY;
}

bool CExtrudableObject::Update()
{
    if (!m_inUse)
        return false;
    if (m_mode == MODE_SPLINE)
    {
        // One step runs per Update. After the last build step the state stays at STEP_READY, where
        // each call picks the level anew.
        switch (m_buildStep)
        {
        case STEP_READY:
            StepReady();
            break;
        case STEP_START:
            // At least four segments are built. Both ends of the curve are sampled, so a level
            // needs one point more than it has segments.
            m_buildSegments = std::max(m_segments, 4);
            m_buildPoint = 0;
            m_buildLevel = 0;
            m_buildStep = STEP_BUILDING;
            m_points.clear();
            m_points.reserve(size_t(m_buildSegments) + 1);
            break;
        case STEP_BUILDING:
            StepBuilding();
            break;
        case STEP_MEASURING:
            StepMeasuring();
            break;
        default:
            break;
        }
    }
    // Runs in the middle of a build too; SubmitCurrent itself copes with a slot that is still
    // empty.
    SubmitCurrent();
    return true;
}

void CExtrudableObject::SetMatrix(const CMatrix4f& matrix)
{
    m_matrix = matrix;
    m_worldBox = TransformedBox();
}

void CExtrudableObject::SetLocalBox(const CAABB& box)
{
    m_localBox = box;
    m_worldBox = TransformedBox();
}

void CExtrudableObject::ReleaseMeshes()
{
    for (auto& mesh : m_meshes)
        mesh.reset();
}

std::unique_ptr<CExtrudedMesh> CExtrudableObject::MakeMesh() const
{
    auto mesh = std::make_unique<CExtrudedMesh>(m_material);
    mesh->SetPoints(m_points);
    mesh->SetTiling(m_tiling[0], m_tiling[1]);
    mesh->SetProfile(m_profile);
    mesh->SetMatrix(m_matrix);
    // The mesh is returned even when Build fails, so the slot is filled either way and a refusal
    // shows only in the log.
    if (!mesh->Build() && mesh->WasTooLarge())
        ReportRefusedMesh(*mesh);
    return mesh;
}

void CExtrudableObject::ReportRefusedMesh(const CExtrudedMesh& mesh) const
{
    // A ring takes one vertex more than the profile has points. With 1024 segments and 64 sides
    // that makes 1025 * 65 = 66625 vertices, over the limit. The product is taken in 64 bits so
    // that it cannot wrap.
    const uint64_t vertices = uint64_t(mesh.GetPoints().size()) * (mesh.GetProfile().size() + 1);
    if (m_ownerId)
        DebugPrintf("CExtrudableObject: %s 0x%llx: a tube of %llu vertices is refused, at most 65536\n",
                    m_ownerClass, static_cast<unsigned long long>(m_ownerId),
                    static_cast<unsigned long long>(vertices));
    else
        DebugPrintf("CExtrudableObject: %s: a tube of %llu vertices is refused, at most 65536\n", m_ownerClass,
                    static_cast<unsigned long long>(vertices));
}

void CExtrudableObject::StepReady()
{
    CVector3f eye;
    if (auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        eye = cameras->GetActiveCamera().world.GetTranslation();
    // The level is twice the distance divided by the box's largest extent, cut to a whole number.
    // With an extent of 10, a distance of 4 gives level 0, 12 gives 2.4 and so level 2, and 15 or
    // more gives level 3. The 0.001 floor avoids dividing by zero, and the cap at 3 comes before
    // the integer cast so that a huge ratio cannot overflow it.
    const float distance = std::sqrt(m_worldBox.DistanceSquared(eye));
    const float edge = std::max(m_worldBox.GetMaxExtent(), 0.001f);
    const float level = std::min(2.0f * distance / edge, 3.0f);
    const int32_t current = std::clamp(int32_t(level), 0, 3);
    if (current != m_current)
        DebugPrintf("CExtrudableObject: %s draws level %d of %d segments, %.1f m from the camera\n",
                    m_ownerClass, current, m_levelSegments[size_t(current)], distance);
    m_current = current;
}

void CExtrudableObject::StepBuilding()
{
    // Takes at most 11 points per Update. For 40 segments the calls cover points 0-10, 11-21,
    // 22-32 and 33-40, and the mesh is made in the fourth.
    const int32_t last = std::min(m_buildSegments, m_buildPoint + kPointsPerUpdate - 1);
    for (int32_t i = m_buildPoint; i <= last; ++i)
        m_points.push_back(GetPoint(float(i) / float(m_buildSegments)));
    m_buildPoint = last + 1;
    if (last != m_buildSegments)
        return;
    m_meshes[size_t(m_buildLevel)] = MakeMesh();
    m_levelSegments[size_t(m_buildLevel)] = m_buildSegments;
    // After the last level the points are deliberately not cleared, because StepMeasuring takes
    // the box from them.
    if (++m_buildLevel == kLevelCount)
    {
        DebugPrintf("CExtrudableObject: %d levels built, %d to %d segments\n", kLevelCount,
                    std::max(m_segments, 4), m_buildSegments);
        m_buildStep = STEP_MEASURING;
        return;
    }
    // Each level has half the segments of the one before, but at least 4: 40 gives 40, 20, 10 and
    // 5, while 12 gives 12, 6, 4 and 4.
    m_buildSegments = std::max(m_buildSegments / 2, 4);
    m_buildPoint = 0;
    m_points.clear();
}

void CExtrudableObject::StepMeasuring()
{
    // m_points holds the coarsest level's points at this moment.
    CAABB box = CAABB::FromPoints(m_points.data(), m_points.size());
    const CVector3f grow(m_radius, m_radius, m_radius);
    box.min = box.min - grow;
    box.max = box.max + grow;
    SetLocalBox(box);
    m_buildStep = STEP_READY;
    // The same Update goes on to submit a mesh, so the coarsest level is drawn once before
    // StepReady chooses by distance.
    m_current = 3;
    // Swapping with an empty vector gives the memory back, whereas clear would keep the capacity.
    std::vector<CVector3f>().swap(m_points);
}

CVector3f CExtrudableObject::GetPoint(float t) const
{
    if (!m_usePath)
        return m_curve.GetPosition(t);
    CVector3f position;
    m_path.GetPointAt(t, &position, nullptr);
    return position;
}

void CExtrudableObject::SubmitCurrent() const
{
    if (!m_inUse || m_mode == MODE_NONE || !m_worldBox.IsValid())
        return;
    // The mask keeps the index within 0 to 3 and works because the slot count is a power of two.
    CExtrudedMesh* mesh = m_meshes[size_t(m_current & 3)].get();
    auto* models = CModelInstanceManager::GetInstance();
    if (!mesh || !models)
        return;
    if (auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        if (cameras->GetActiveCamera().IsAABBVisible(m_worldBox.min, m_worldBox.max))
            models->GetSceneList().Add(*mesh, 1);
    float box[6];
    BoxToFloats(m_worldBox, box);
    // Shadow buffers are tested apart from the camera, since a tube out of view can still cast a
    // shadow into it.
    for (int buffer = 0; buffer < 2; ++buffer)
        if (models->IsBoxInShadowBuffer(box, buffer))
            models->GetShadowList(buffer).Add(*mesh, 0);
}

CAABB CExtrudableObject::TransformedBox() const
{
    // Only the two corners: a rotated tube may reach past this box.
    return CAABB::FromPoints(CVector3f::TransformCoord(m_localBox.min, m_matrix),
                             CVector3f::TransformCoord(m_localBox.max, m_matrix));
}
