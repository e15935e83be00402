#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>

namespace NGraphicsEngine
{
// A world transform and a lens turned into view and projection matrices,
// with the previous frame's kept for velocity effects, and the visibility
// tests every culling client asks. Row 0 of the world is right, row 1 up,
// row 2 backward, row 3 the position: the camera looks along minus row 2.
// A plain copyable value.
class CCamera
{
public:
    CCamera();
    CCamera(const CCamera&) = default;
    CCamera& operator=(const CCamera&) = default;
    virtual ~CCamera() = default;

    // Everything from the live world matrix.
    virtual void Update();

    void SetFov(float angle);
    float GetFov() const { return fov; }
    float GetAspect() const { return aspect; }
    void SetAspect(float value)
    {
        aspect = value;
        projectionDirty = true;
    }
    // Writes the live and published world, as the camera controls do.
    void SetWorld(const CMatrix4f& matrix)
    {
        liveWorld = matrix;
        world = matrix;
    }

    float GetDistanceSquared(const CVector3f& point) const;
    bool IsPointVisible(const CVector3f& point) const;
    bool IsSphereVisible(const CVector3f& centre, float radius) const;
    // Boxes are min x, y, z then max x, y, z. This one skips the near plane.
    bool IsAABBVisible(const float box[6]) const;
    bool IsAABBVisible(const CVector3f& min, const CVector3f& max) const;
    // This one skips the far plane.
    bool TestAABBAgainstFrustum(const float box[6]) const;
    bool TestAABBAgainstFrustum(const CVector3f& min, const CVector3f& max) const;
    bool TestAABBAgainstFrustumWithMargin(const float box[6], float margin) const;

    // Near maps to depth 1 and far to 0 from now on; a second call does
    // nothing. The frustum keeps describing the ordinary range.
    void EnableReversedDepth();
    bool IsReversedDepth() const { return reversedDepth; }

    void BuildProjection();
    void BuildFrustum();
    float ComputeZoomFactor() const;

    enum EPlane
    {
        E_NEAR,
        E_FAR,
        E_LEFT,
        E_RIGHT,
        E_TOP,
        E_BOTTOM,
        E_PLANE_COUNT
    };

    bool projectionDirty = true;
    bool reversedDepth = false;
    void (*updateHook)() = nullptr;
    float orthographicWidth = 0.0f;
    float orthographicHeight = 0.0f;
    bool tiled = false;
    bool frustumLocked = false;
    int32_t tileCount = 1;
    int32_t tileColumn = 0;
    int32_t tileRow = 0;
    bool orthographic = false;

    // Published: what readers use between updates.
    CMatrix4f world, projection, view, viewProjection;
    CMatrix4f previousWorld, previousProjection, previousView, previousViewProjection;
    // Live: as computed.
    CMatrix4f liveWorld, liveProjection, liveView, liveViewProjection;
    CMatrix4f livePreviousWorld, livePreviousProjection, livePreviousView, livePreviousViewProjection;

    // (a, b, c, d) with outward unit normals, in EPlane order.
    CVector4f planes[E_PLANE_COUNT];
    int32_t cornerSelectors[E_PLANE_COUNT][3];
    float splitNormals[E_PLANE_COUNT][2][3] = {};
    float negatedDistances[E_PLANE_COUNT] = {};
    CVector3f coneApex;
    CVector3f coneAxis;
    float coneTangent = 0.0f;
    float coneSecant = 0.0f;
    float coneCosine = 0.0f;
    float coneCotangent = 0.0f;

    float fov = 1.134464f;
    float fovCotangent;
    float zoomFactor;
    float nearPlane = 0.5f;
    float farPlane = 30000.0f;
    float horizontalTangent = 0.0f;
    float verticalTangent = 0.0f;
    float aspect = 1.0f;
    int32_t viewportWidth = 1;
    int32_t viewportHeight = 1;
    CVector3f frustumMin;
    CVector3f frustumMax;

private:
    bool RejectsBox(int plane, const float box[6], float margin) const;
    void ApplyReversedDepth(CMatrix4f& matrix) const;
};
} // namespace NGraphicsEngine
