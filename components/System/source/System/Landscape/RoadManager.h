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

// One road: a named curve with a width and a kind, always held through a
// shared pointer.
class CRoad
{
public:
    static constexpr int32_t kKindCount = 9;

    CRoad() = default;
    CRoad(const CRoad& other) = default;
    CRoad& operator=(const CRoad& other) = default;

    // One record of a road file section; false when the record does not read whole.
    bool Read(NLibrary::CStream& stream, int32_t version);
    // The box of the inner control points (all points when there are fewer than three).
    void UpdateBounds();

    const std::string& GetName() const { return m_name; }
    float GetHalfWidth() const { return m_halfWidth; }
    int32_t GetKind() const { return m_kind; }
    int32_t GetRawKind() const { return m_rawKind; }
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

private:
    std::string m_name = "Unnamed road";
    float m_halfWidth = 1.0f;
    int32_t m_kind = 2;
    int32_t m_rawKind = 0;
    CSpline m_curve;
    uint32_t m_fileValueA = 0;
    uint32_t m_fileValueB = 0;
    CVector3f m_boundsMin{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    CVector3f m_boundsMax{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    uint64_t m_objectId = 0;
    bool m_meshed = true;
    bool m_rail = false;
    bool m_urban = false;
    std::vector<std::array<uint8_t, 12>> m_decorations;
};

// Keeps the roads of the landscape: those in the world, by kind, and the
// roads of each road file read, shared by everyone who copies them.
class CRoadManager : public IAppSystem, public CSingle<CRoadManager>
{
public:
    using CRoadPtr = std::shared_ptr<CRoad>;

    const char* GetName() const override { return "CRoadManager"; }

    // A road file section into the cache under the name (its use count
    // grows by one). A damaged file keeps the roads read before the damage.
    void LoadRoadFile(NLibrary::CStream& stream, const std::string& name);
    // Appends deep copies of the cached roads; false when the name is not cached.
    bool CopyRoadsOfFile(const std::string& name, std::vector<CRoadPtr>& out) const;
    // One use of the file less; the cache forgets it at zero.
    void ReleaseRoadFile(const std::string& name);
    bool IsFileCached(const std::string& name) const { return m_files.count(name) != 0; }
    int GetFileUseCount(const std::string& name) const;
    int GetFileLoads() const { return m_fileLoads; }

    // Kinds outside 0..8 are refused with a diagnostic.
    void AddRoad(const CRoadPtr& road);
    // Nothing when the caller's pointer is the road's only reference.
    void RemoveRoad(const CRoadPtr& road);
    const std::vector<CRoadPtr>& GetRoads(int32_t kind) const { return m_lists[size_t(kind)]; }
    size_t GetRoadCount() const;

private:
    struct SFile
    {
        uint8_t useCount = 0;
        std::vector<CRoadPtr> roads;
    };
    std::map<std::string, SFile> m_files;
    std::array<std::vector<CRoadPtr>, CRoad::kKindCount> m_lists;
    std::map<uint64_t, CRoadPtr> m_byId;
    int m_fileLoads = 0;
};
