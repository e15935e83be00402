/*
 * Turns each camera's position and lens into view and projection matrices and into the shapes used
 * for culling. Update works on the live members, rebuilds the projection if it is dirty, derives
 * frustum planes and a bounding cone, and then copies the results to the plain members. The
 * visibility tests read the planes, the cone or the live world matrix, so they reflect the last
 * Update. CCameraManager owns the cameras, keeps the active one's previous matrices and aspect
 * current, and updates them all.
 */
#include "Graphics/Camera.h"

#include "Base/Geometry.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"

#include <cfloat>
#include <cmath>

namespace NGraphicsEngine
{
namespace
{
// The reference angle the zoom factor compares the field of view with.
float ReferenceZoomTangent()
{
    // Computed once. The zoom factor is this tangent over that of the field of view, so it is 1
    // when the angle equals the reference of about 46.8 degrees.
    static const float tangent = std::tan(0.8168141f);
    return tangent;
}

// Takes a clip-space point back to the world; the divide by w undoes the perspective. A w of zero
// is replaced by 1 to avoid dividing by it.
CVector3f TransformClipCorner(const CMatrix4f& inverse, float x, float y, float z)
{
    const CVector4f p = CVector4f::Transform(CVector4f(x, y, z, 1.0f), inverse);
    const float w = p.w != 0.0f ? p.w : 1.0f;
    return {p.x / w, p.y / w, p.z / w};
}

// Per normal sign pattern (a > 0) + 2 (b > 0) + 4 (c > 0): 1 where the
// component is <= 0, so the box's deepest corner takes max there.
constexpr int32_t kCornerSelectors[8][3] = {{1, 1, 1}, {0, 1, 1}, {1, 0, 1}, {0, 0, 1},
                                            {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}};

// Corners (indices into the eight clip-space corners) of each plane.
constexpr int kPlaneCorners[CCamera::E_PLANE_COUNT][3] = {{2, 0, 1}, {5, 6, 7}, {4, 2, 6},
                                                          {5, 7, 3}, {6, 2, 7}, {4, 5, 1}};
} // namespace

// The box starts inside out, with min above max, so it holds nothing until BuildFrustum fills it.
CCamera::CCamera()
{
    fovCotangent = 1.0f / std::tan(fov);
    zoomFactor = ComputeZoomFactor();
    for (int plane = 0; plane < E_PLANE_COUNT; ++plane)
    {
        planes[plane] = CVector4f(0.0f, 1.0f, 0.0f, -0.0f);
        for (int axis = 0; axis < 3; ++axis)
            cornerSelectors[plane][axis] = 1;
    }
    frustumMin = CVector3f(FLT_MAX, FLT_MAX, FLT_MAX);
    frustumMax = CVector3f(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

// Change the angle through here: writing fov alone would leave the cotangent, and with it the zoom
// factor, at the old value. The matrix itself follows at the next Update.
void CCamera::SetFov(float angle)
{
    fov = angle;
    fovCotangent = 1.0f / std::tan(angle);
    projectionDirty = true;
}

float CCamera::ComputeZoomFactor() const { return ReferenceZoomTangent() * fovCotangent; }

// The order matters: the view and projection must be ready before their product, the product
// before the frustum, and the plain copies come last so that they agree with each other.
void CCamera::Update()
{
    // The copy is taken before the hook runs, so a hook that moves liveWorld changes the view only
    // at the next Update. The height limits below touch the copy too, not liveWorld.
    CMatrix4f eye = liveWorld;
    if (updateHook)
        updateHook();
    // The eye never sits within 0.62 of height 200.
    float& y = eye.m[3][1];
    // The eye is pushed to the nearer edge of the band: 199.9 becomes 199.38 and 200.3 becomes
    // 200.62.
    if (y > 199.38f && y <= 200.0f)
        y = 199.38f;
    else if (y > 200.0f && y < 200.62f)
        y = 200.62f;
    liveView = eye;
    if (!liveView.Invert())
        liveView.SetIdentity();
    if (projectionDirty)
        BuildProjection();
    liveViewProjection = liveView * liveProjection;
    // While locked, culling keeps the old planes and cone although the view moves on.
    if (!frustumLocked)
        BuildFrustum();
    world = liveWorld;
    projection = liveProjection;
    view = liveView;
    viewProjection = liveViewProjection;
    previousWorld = livePreviousWorld;
    previousProjection = livePreviousProjection;
    previousView = livePreviousView;
    previousViewProjection = livePreviousViewProjection;
    zoomFactor = ComputeZoomFactor();
}

// Rewrites the two depth entries so that near maps to 1 and far to 0. With near 1 and far 101 they
// are 0.01 and 1.01: distance 1 gives (1.01 - 0.01) / 1 = 1, distance 101 gives (1.01 - 1.01) /
// 101 = 0.
void CCamera::ApplyReversedDepth(CMatrix4f& matrix) const
{
    matrix.m[2][2] = nearPlane / (farPlane - nearPlane);
    matrix.m[3][2] = farPlane * nearPlane / (farPlane - nearPlane);
}

// Builds one of three projections: orthographic, one tile of a larger picture, or plain
// perspective. The reversed depth entries must be applied again each time, because a rebuild
// overwrites them.
void CCamera::BuildProjection()
{
    if (orthographic)
        liveProjection.SetOrthographic(orthographicWidth, orthographicHeight / aspect, nearPlane, farPlane);
    else if (tiled)
    {
        const float top = nearPlane * std::tan(fov * 0.5f);
        const float right = top * aspect;
        const float count = float(tileCount > 0 ? tileCount : 1);
        const float w = 2.0f * right / count;
        const float h = 2.0f * top / count;
        // Column 0 is the rightmost tile and row 0 the top one. With two tiles and right = 1, w is
        // 1: column 0 spans 0 to 1 and column 1 spans -1 to 0.
        const float tileRight = right - w * float(tileColumn);
        const float tileTop = top - h * float(tileRow);
        liveProjection.SetPerspectiveOffCenter(tileRight - w, tileRight, tileTop - h, tileTop, nearPlane,
                                               farPlane);
    }
    else
        liveProjection.SetPerspectiveFov(fov, aspect, nearPlane, farPlane);
    projectionDirty = false;
    verticalTangent = std::tan(fov * 0.5f);
    horizontalTangent = std::tan(aspect * fov * 0.5f);
    if (reversedDepth)
        ApplyReversedDepth(liveProjection);
    projection = liveProjection;
    zoomFactor = ComputeZoomFactor();
}

// Derives the cone and the planes from the inverse of the live view-projection, so that must be up
// to date first.
void CCamera::BuildFrustum()
{
    CMatrix4f inverse = liveViewProjection;
    if (!inverse.Invert())
        inverse.SetIdentity();

    coneApex = liveWorld.GetTranslation();
    CVector3f axis = TransformClipCorner(inverse, 0.0f, 0.0f, 1.0f) - coneApex;
    axis.Normalize();
    coneAxis = axis;
    // The cone must reach the screen corners, so the half height is scaled by the diagonal: at 4:3
    // the factor is sqrt(1 + 16/9) = 5/3. Only two ratios are used, and an aspect of 1.333 also
    // takes the wider one.
    const float ratio = aspect > 1.0f ? 1280.0f / 720.0f : 640.0f / 480.0f;
    coneTangent = std::tan(fov * 0.5f) * std::sqrt(1.0f + ratio * ratio);
    const float angle = std::atan(coneTangent);
    coneCosine = std::cos(angle);
    coneSecant = 1.0f / coneCosine;
    coneCotangent = 1.0f / coneTangent;

    CVector3f corners[8];
    for (int i = 0; i < 8; ++i)
    {
        // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for clip z. Corner 5 is
        // (1, -1, 1). kPlaneCorners relies on this numbering.
        corners[i] = TransformClipCorner(inverse, (i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f,
                                         (i & 4) ? 1.0f : 0.0f);
        if (i == 0)
        {
            frustumMin = corners[0];
            frustumMax = corners[0];
        }
        else
        {
            frustumMin.Min(corners[i]);
            frustumMax.Max(corners[i]);
        }
    }

    for (int plane = 0; plane < E_PLANE_COUNT; ++plane)
    {
        const int* c = kPlaneCorners[plane];
        const CVector4f p = PlaneFromPoints(corners[c[0]], corners[c[1]], corners[c[2]]);
        planes[plane] = p;
        const float normal[3] = {p.x, p.y, p.z};
        // A normal of (0.6, -0.8, 0) gives pattern 1 and selectors 0, 1, 1: the box's min x, max y
        // and max z. Splitting the normal by selector lets RejectsBox do this without branches.
        const int pattern = (p.x > 0.0f ? 1 : 0) + (p.y > 0.0f ? 2 : 0) + (p.z > 0.0f ? 4 : 0);
        for (int a = 0; a < 3; ++a)
        {
            const int32_t selector = kCornerSelectors[pattern][a];
            cornerSelectors[plane][a] = selector;
            splitNormals[plane][0][a] = selector == 0 ? normal[a] : 0.0f;
            splitNormals[plane][1][a] = selector == 1 ? normal[a] : 0.0f;
        }
        negatedDistances[plane] = -p.w;
    }
}

float CCamera::GetDistanceSquared(const CVector3f& point) const
{
    return CVector3f::DistanceSquared(point, liveWorld.GetTranslation());
}

// Tests in the camera's own axes, with the view along the negative third row, so a locked frustum
// has no effect here.
bool CCamera::IsPointVisible(const CVector3f& point) const
{
    const CVector3f v = point - liveWorld.GetTranslation();
    const float depth = -CVector3f::Dot(liveWorld.GetRow(2), v);
    if (depth < nearPlane || depth > farPlane)
        return false;
    // A half angle at or past 90 degrees bounds nothing sideways.
    const bool sidesBounded = aspect * fov * 0.5f < 1.5707963f;
    const float x = CVector3f::Dot(liveWorld.GetRow(0), v);
    // Past 90 degrees the tangent turns negative, and without the flag even a point straight ahead
    // would fail.
    if (sidesBounded && std::fabs(x) > depth * horizontalTangent)
        return false;
    const float y = CVector3f::Dot(liveWorld.GetRow(1), v);
    return std::fabs(y) <= depth * verticalTangent;
}

// Tests against the bounding cone, which is quick but may accept spheres just outside the screen;
// there is no far limit.
bool CCamera::IsSphereVisible(const CVector3f& centre, float radius) const
{
    const CVector3f v = centre - coneApex;
    const float l = CVector3f::Dot(coneAxis, v);
    if (!(nearPlane < l + radius))
        return false;
    const float q = (v - coneAxis * l).LengthSquared();
    // The cone's radius at depth l, widened by radius over the cosine. At 45 degrees, l = 10 and
    // radius 1 give 10 + 1.414. With a near plane that isn't negative, the test above keeps l over
    // -radius, so reach stays positive and may be squared.
    const float reach = l * coneTangent + radius * coneSecant;
    return q < reach * reach;
}

// Plane normals point out of the frustum. If even the box corner lying furthest inside is beyond
// the plane, the whole box is outside. For normal (1, 0, 0) and distance -10, a box from x 12 to
// 15 gives 12 > 10 and is rejected; a margin of 3 keeps it, as 12 is not above 13.
bool CCamera::RejectsBox(int plane, const float box[6], float margin) const
{
    const float* low = splitNormals[plane][0];
    const float* high = splitNormals[plane][1];
    const float s = low[0] * box[0] + low[1] * box[1] + low[2] * box[2] + high[0] * box[3] +
                    high[1] * box[4] + high[2] * box[5];
    return s > negatedDistances[plane] + margin;
}

// Leaves out the near plane, so boxes between the eye and that plane aren't rejected for it.
// Passing all planes doesn't prove that a box is visible, only that no single plane excludes it.
bool CCamera::IsAABBVisible(const float box[6]) const
{
    for (int plane : {E_LEFT, E_RIGHT, E_TOP, E_BOTTOM, E_FAR})
        if (RejectsBox(plane, box, 0.0f))
            return false;
    return true;
}

bool CCamera::IsAABBVisible(const CVector3f& min, const CVector3f& max) const
{
    const float box[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
    return IsAABBVisible(box);
}

// Here the far plane is left out instead, so distance alone never rejects a box.
bool CCamera::TestAABBAgainstFrustum(const float box[6]) const
{
    for (int plane : {E_NEAR, E_LEFT, E_RIGHT, E_TOP, E_BOTTOM})
        if (RejectsBox(plane, box, 0.0f))
            return false;
    return true;
}

bool CCamera::TestAABBAgainstFrustum(const CVector3f& min, const CVector3f& max) const
{
    const float box[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
    return TestAABBAgainstFrustum(box);
}

bool CCamera::TestAABBAgainstFrustumWithMargin(const float box[6], float margin) const
{
    for (int plane = 0; plane < E_PLANE_COUNT; ++plane)
        if (RejectsBox(plane, box, margin))
            return false;
    return true;
}

// The previous matrices are converted along with the current ones, so that comparing the two
// frames doesn't mix depth conventions. Products are rebuilt because they contain the old depth
// entries.
void CCamera::EnableReversedDepth()
{
    if (reversedDepth)
        return;
    reversedDepth = true;
    ApplyReversedDepth(liveProjection);
    ApplyReversedDepth(livePreviousProjection);
    liveViewProjection = liveView * liveProjection;
    livePreviousViewProjection = livePreviousView * livePreviousProjection;
    projection = liveProjection;
    viewProjection = liveViewProjection;
    previousProjection = livePreviousProjection;
    previousViewProjection = livePreviousViewProjection;
    previousWorld = livePreviousWorld;
}

// ---------------------------------------------------------------- manager

CCameraManager::CCameraManager() : m_active(&m_default) { m_cameras.push_back(&m_default); }

// The list only borrows its pointers: the default camera is a member and m_created owns the
// others.
CCameraManager::~CCameraManager() { m_cameras.clear(); }

// Picks wide above a ratio of 1.5, compared in integers: 1920 x 1080 gives 3240 < 3840, so wide;
// 1280 x 1024 gives 3072 against 2560, so 4:3.
float CCameraManager::AspectForDisplay(int width, int height)
{
    return height * 3 < width * 2 ? 1.777777f : 1.333333f;
}

bool CCameraManager::InitializeSystem(const CPropertyContainer*)
{
    const SDisplaySettings& display = g_displaySettings;
    const int width = display.fullscreen ? display.fullscreenWidth : display.windowedWidth;
    const int height = display.fullscreen ? display.fullscreenHeight : display.windowedHeight;
    m_aspect = AspectForDisplay(width, height);
    m_active->aspect = m_aspect;
    m_active->projectionDirty = true;
    return true;
}

// The manager keeps ownership. Each camera has its own allocation, so the returned pointer stays
// valid when the vectors grow. The new camera is updated but doesn't become the active one.
CCamera* CCameraManager::CreateCamera()
{
    m_created.push_back(std::make_unique<CCamera>());
    m_cameras.push_back(m_created.back().get());
    return m_created.back().get();
}

// The active camera's matrices must be saved as previous before the loop at the end overwrites
// them.
void CCameraManager::Update()
{
    CCamera& active = *m_active;
    active.livePreviousWorld = active.world;
    active.livePreviousProjection = active.projection;
    active.livePreviousView = active.view;
    active.livePreviousViewProjection = active.viewProjection;
    const int width = g_displayMode.width;
    const int height = g_displayMode.height;
    // A display size of zero is ignored, which keeps the last usable viewport and projection.
    if (width > 0 && height > 0 &&
        (width != active.viewportWidth || height != active.viewportHeight || m_aspect != active.aspect))
    {
        active.viewportWidth = width;
        active.viewportHeight = height;
        active.aspect = m_aspect;
        active.projectionDirty = true;
    }
    for (CCamera* camera : m_cameras)
        camera->Update();
}
} // namespace NGraphicsEngine
