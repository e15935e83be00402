#pragma once
#include "Base/AppSystem.h"
#include "Base/Spline.h"
#include "Base/Vector.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}
class CRoadMeshManager;

// One road: a named curve with a width and a kind, always held through a
// shared pointer. Road objects also set the sidewalk, width-division and
// flag values below; they travel with every copy but nothing meshes them.
class CRoad
{
public:
    static constexpr int32_t kKindCount = 9;
    static constexpr int32_t kOrdinaryKind = 2;
    static constexpr int32_t kRailKind = 6;
    // Twelve bytes in a file: x, y, z halves, rotation, id, kind, point, spare.
    using SDecoration = std::array<uint8_t, 12>;

    CRoad() = default;
    CRoad(const CRoad& other) = default;
    CRoad& operator=(const CRoad& other) = default;

    // One record of a road file section; false when the record does not read whole.
    bool Read(NLibrary::CStream& stream, int32_t version);
    // The box of the inner control points 1 .. n-2; empty below three points.
    void UpdateBounds();
    // Stored kind 0 is the ordinary meshed road (kind 2), 6 the meshed rail
    // road; any other kind keeps its list and gets no mesh.
    void SetKindFromType(int32_t type);

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    float GetHalfWidth() const { return m_halfWidth; }
    void SetHalfWidth(float halfWidth) { m_halfWidth = halfWidth; }
    int32_t GetKind() const { return m_kind; }
    int32_t GetRawKind() const { return m_rawKind; }
    void SetRawKind(int32_t rawKind) { m_rawKind = rawKind; }
    bool IsMeshed() const { return m_meshed; }
    bool IsRail() const { return m_rail; }
    bool IsUrban() const { return m_urban; }
    uint64_t GetObjectId() const { return m_objectId; }
    void SetObjectId(uint64_t id) { m_objectId = id; }
    CSpline& GetCurve() { return m_curve; }
    const CSpline& GetCurve() const { return m_curve; }
    const CVector3f& GetBoundsMin() const { return m_boundsMin; }
    const CVector3f& GetBoundsMax() const { return m_boundsMax; }
    size_t GetDecorationCount() const { return m_decorations.size(); }
    const std::vector<SDecoration>& GetDecorations() const { return m_decorations; }
    std::vector<SDecoration>& GetDecorations() { return m_decorations; }

    // Left, right, offset left, offset right.
    void SetSidewalks(float left, float right, float offsetLeft, float offsetRight)
    {
        m_sidewalks = {left, right, offsetLeft, offsetRight};
    }
    const std::array<float, 4>& GetSidewalks() const { return m_sidewalks; }
    int32_t GetWidthDivisions() const { return m_widthDivisions; }
    void SetWidthDivisions(int32_t divisions) { m_widthDivisions = divisions; }
    float GetDivisionWidth() const { return m_divisionWidth; }
    void SetDivisionWidth(float width) { m_divisionWidth = width; }
    bool IsValid() const { return m_valid; }
    void SetValid(bool valid) { m_valid = valid; }
    float GetCrossSteps() const { return m_crossSteps; }
    void SetCrossSteps(float steps) { m_crossSteps = steps; }
    int32_t GetOverrideValue() const { return m_overrideValue; }
    void SetOverrideValue(int32_t value) { m_overrideValue = value; }
    bool GetSizeFlag() const { return m_sizeFlag; }
    void SetSizeFlag(bool flag) { m_sizeFlag = flag; }
    uint32_t GetFileValueA() const { return m_fileValueA; }
    uint32_t GetFileValueB() const { return m_fileValueB; }

private:
    std::string m_name = "Unnamed road";
    float m_halfWidth = 1.0f;
    int32_t m_kind = kOrdinaryKind;
    int32_t m_rawKind = 0;
    CSpline m_curve;
    uint32_t m_fileValueA = 0;
    uint32_t m_fileValueB = 0;
    std::array<float, 4> m_sidewalks{};
    int32_t m_widthDivisions = 2;
    float m_divisionWidth = 6.0f;
    CVector3f m_boundsMin{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    CVector3f m_boundsMax{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    uint64_t m_objectId = 0;
    [[maybe_unused]] float m_carriedFloats[2] = {0.0f, 0.0f};
    bool m_meshed = true;
    bool m_rail = false;
    [[maybe_unused]] bool m_carriedFlag = false;
    bool m_urban = false;
    bool m_valid = true;
    [[maybe_unused]] bool m_carriedFlags[2] = {false, false};
    [[maybe_unused]] float m_carriedValue = -1.0f;
    float m_crossSteps = 0.0f;
    int32_t m_overrideValue = -1;
    [[maybe_unused]] int32_t m_carriedInt = 0;
    std::vector<SDecoration> m_decorations;
    bool m_sizeFlag = false;
};

// Keeps the roads of the landscape: those in the world, by kind, and the
// roads of each road file read, shared by everyone who copies them. Owns
// the mesh manager that draws the roads near the camera.
class CRoadManager : public IAppSystem, public CSingle<CRoadManager>
{
public:
    using CRoadPtr = std::shared_ptr<CRoad>;
    static constexpr float kEndDistanceSquared = 49.0f;

    CRoadManager();
    ~CRoadManager() override;
    CRoadManager(const CRoadManager&) = delete;
    CRoadManager& operator=(const CRoadManager&) = delete;

    const char* GetName() const override { return "CRoadManager"; }
    // Hands "road_mesh_params" to the mesh manager; its answer is ours.
    bool InitializeSystem(const CPropertyContainer* settings) override;
    void ShutdownSystem() override;

    // A road file section into the cache under the name. A name cached
    // already gains a use and keeps its first roads. A damaged file keeps
    // the roads read before the damage; roads under 4 points are dropped.
    void LoadRoadFile(NLibrary::CStream& stream, const std::string& name);
    // Appends deep copies of the cached roads; false when the name is not cached.
    bool CopyRoadsOfFile(const std::string& name, std::vector<CRoadPtr>& out) const;
    // One use of the file less; the cache forgets it at zero.
    void ReleaseRoadFile(const std::string& name);
    bool IsFileCached(const std::string& name) const { return m_files.count(name) != 0; }
    uint32_t GetFileUseCount(const std::string& name) const;
    int GetFileLoads() const { return m_fileLoads; }

    // Kinds outside 0..8 are refused with a diagnostic.
    void AddRoad(const CRoadPtr& road);
    // Nothing when the caller's pointer is the road's only reference.
    void RemoveRoad(const CRoadPtr& road);
    const std::vector<CRoadPtr>& GetRoads(int32_t kind) const { return m_lists[size_t(kind)]; }
    size_t GetRoadCount() const;
    // The road added under a nonzero object id, or null.
    CRoadPtr FindRoadById(uint64_t id) const;
    size_t GetIdIndexSize() const { return m_byId.size(); }

    // Meshed roads whose box meets the horizontal square around the centre
    // and whose nearest inner control point lies within the radius (3D).
    size_t FindRoadsNear(std::vector<CRoadPtr>& out, const CVector3f& centre, float radius) const;
    // Kind-2 roads with control point 1 (end flag 0) or n-2 (flag 1) within
    // 7 m of the point horizontally.
    size_t FindRoadEndsAt(std::vector<CRoadPtr>& roads, std::vector<int32_t>& ends, const CVector3f& point) const;

    CRoadMeshManager& GetMeshManager() { return *m_meshes; }
    const CRoadMeshManager& GetMeshManager() const { return *m_meshes; }

private:
    struct SFile
    {
        uint32_t useCount = 0;
        std::vector<CRoadPtr> roads;
    };
    std::map<std::string, SFile> m_files;
    std::array<std::vector<CRoadPtr>, CRoad::kKindCount> m_lists;
    std::unique_ptr<CRoadMeshManager> m_meshes;
    std::map<uint64_t, CRoadPtr> m_byId;
    int m_fileLoads = 0;
};
