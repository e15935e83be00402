#pragma once
#include "Base/Geometry.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Spline.h"
#include "Base/Vector.h"
#include "Graphics/Material.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CExtrudedMesh;

// A tube drawn for the object that carries it: a ring swept along a curve
// (four levels of detail built a few points per update, one drawn by camera
// distance) or between two points (built at once into the next of four
// slots). A plain mix-in; the carrier calls it from its own operations.
class CExtrudableObject
{
public:
    static constexpr uint32_t kInUseKey = 0xc375b2fcu;
    static constexpr uint32_t kSidesKey = 0xe9c021d0u;
    static constexpr uint32_t kSegmentsKey = 0xd5991ed3u;
    static constexpr uint32_t kTilingKey = 0x8fc5fa2du;
    static constexpr uint32_t kTextureKeys[3] = {0xdd74dbb8u, 0x4c48d0d0u, 0x633a18f7u};
    static constexpr int kLevelCount = 4;
    static constexpr int kPointsPerUpdate = 11;

    enum EMode : int32_t
    {
        MODE_NONE = 0,
        MODE_SEGMENT = 1,
        MODE_SPLINE = 2,
    };
    enum EBuildStep : int32_t
    {
        STEP_READY = 0,
        STEP_START = 1,
        STEP_BUILDING = 2,
        STEP_MEASURING = 3,
    };

    CExtrudableObject();
    ~CExtrudableObject();
    CExtrudableObject(const CExtrudableObject&) = delete;
    CExtrudableObject& operator=(const CExtrudableObject&) = delete;

    void SetProperties(const CPropertyContainer& node);
    // Starts a progressive build; needs the tube in use and a curve of at
    // least four control points.
    void SetSpline(const CSpline& curve, bool usePath);
    // Builds the tube between two points now.
    void SetSegment(const CVector3f& from, const CVector3f& to);
    // Advances a build, picks the level and submits the mesh; false only
    // when the tube is not in use.
    bool Update();
    // World box follows at once; meshes built keep their own matrix.
    void SetMatrix(const CMatrix4f& matrix);
    // Who carries the tube, for its diagnostics: a class name and an object id (0: none).
    void SetOwner(const char* className, uint64_t objectId)
    {
        m_ownerClass = className;
        m_ownerId = objectId;
    }

    bool IsInUse() const { return m_inUse; }
    float GetRadius() const { return m_radius; }
    float GetLength() const { return m_length; }
    int32_t GetSides() const { return m_sides; }
    int32_t GetMode() const { return m_mode; }
    int32_t GetBuildStep() const { return m_buildStep; }
    int32_t GetCurrent() const { return m_current; }
    const CAABB& GetWorldBox() const { return m_worldBox; }
    const std::vector<CVector3f>& GetProfile() const { return m_profile; }
    const CExtrudedMesh* GetMesh(int slot) const { return m_meshes[size_t(slot & 3)].get(); }

protected:
    // Sets the local box and the world box from it (the carrier's first box).
    void SetLocalBox(const CAABB& box);

private:
    void ReleaseMeshes();
    std::unique_ptr<CExtrudedMesh> MakeMesh() const;
    void StepReady();
    void StepBuilding();
    void StepMeasuring();
    CVector3f GetPoint(float t) const;
    void SubmitCurrent() const;
    void ReportRefusedMesh(const CExtrudedMesh& mesh) const;
    CAABB TransformedBox() const;

    bool m_inUse = false;
    bool m_usePath = false;
    int32_t m_sides = 0;
    int32_t m_buildPoint = 0;
    int32_t m_buildLevel = 0;
    int32_t m_buildSegments = 0;
    int32_t m_segments = 4;
    int32_t m_current = 0;
    float m_radius = 0.0f;
    float m_length = 0.0f;
    int32_t m_mode = MODE_NONE;
    int32_t m_buildStep = STEP_READY;
    std::array<std::string, 3> m_textureNames;
    std::vector<CVector3f> m_points;
    std::vector<CVector3f> m_profile;
    CAABB m_worldBox;
    CAABB m_localBox;
    // A mesh's own default until the description gives one.
    float m_tiling[2] = {3.0f, 1.0f};
    CMatrix4f m_matrix;
    CSplinePath m_path;
    CSpline m_curve;
    NGraphicsEngine::CMaterial m_material;
    std::array<std::unique_ptr<CExtrudedMesh>, kLevelCount> m_meshes;
    std::array<int32_t, kLevelCount> m_levelSegments = {};
    const char* m_ownerClass = "CExtrudableObject";
    uint64_t m_ownerId = 0;
};
