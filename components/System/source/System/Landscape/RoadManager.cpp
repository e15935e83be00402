/*
 * Reads roads from streams, caches them per file name, and keeps the roads in the world in one
 * list per kind plus an index by object id. A file's roads reach a caller as copies from the
 * cache; they enter the world only when passed to AddRoad. Loads and releases of a name must
 * balance, since the cached entry lives as long as its use count. The two searches serve the mesh
 * manager: one finds roads near the camera, the other finds road ends meeting at a point.
 */
#include "System/Landscape/RoadManager.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "System/Landscape/RoadMeshManager.h"

#include <algorithm>
#include <cstring>

namespace
{
bool ReadRoadU16(NLibrary::CStream& stream, uint16_t& value)
{
    return NLibrary::ReadUInt16Array(stream, &value, 1) == 2;
}

bool ReadRoadU32(NLibrary::CStream& stream, uint32_t& value)
{
    return NLibrary::ReadInt32(stream, value) == 4;
}
} // namespace

// Fields are taken in file order, and a failure leaves the road partly filled, so the caller has
// to drop it.
bool CRoad::Read(NLibrary::CStream& stream, int32_t version)
{
    uint16_t length = 0;
    if (!ReadRoadU16(stream, length))
        return false;
    std::string name(length, '\0');
    size_t got = 0;
    if (length > 0)
        stream.Read(name.data(), 1, length, &got);
    // A zero length skips the read and leaves got at 0, so an empty name passes.
    if (got != length)
        return false;
    m_name = name;
    m_urban = name.find("CIT") != std::string::npos || name.find("URB") != std::string::npos ||
              name.find("VIL") != std::string::npos;
    uint32_t width = 0, kind = 0, reserved = 0;
    // The last value is read just to move the stream on to the curve.
    if (!ReadRoadU32(stream, width) || !ReadRoadU32(stream, m_fileValueA) ||
        !ReadRoadU32(stream, m_fileValueB) || !ReadRoadU32(stream, kind) || !ReadRoadU32(stream, reserved))
        return false;
    // The stored number is a quarter of the full width: 3 gives a half width of 6, which is 12
    // across.
    m_halfWidth = 2.0f * float(width);
    SetKindFromType(static_cast<int32_t>(kind));
    m_rawKind = static_cast<int32_t>(kind);
    // The outcome of Load is judged by the stream position: if nothing was consumed, the record
    // counts as damaged.
    const int64_t before = stream.Tell();
    m_curve.Load(stream);
    if (stream.Tell() == before)
        return false;
    if (version == 2)
    {
        uint16_t count = 0;
        if (!ReadRoadU16(stream, count))
            return false;
        m_decorations.resize(count);
        for (auto& decoration : m_decorations)
        {
            // The first eight bytes are read as four 16-bit values and kept in memory order, the
            // form in which PlaceDecorations copies them back out; the last four are single bytes.
            uint16_t halves[4];
            if (NLibrary::ReadUInt16Array(stream, halves, 4) != 8)
                return false;
            std::memcpy(decoration.data(), halves, 8);
            stream.Read(decoration.data() + 8, 1, 4, &got);
            if (got != 4)
                return false;
        }
    }
    UpdateBounds();
    return true;
}

void CRoad::SetKindFromType(int32_t type)
{
    // A stored 2 also ends up as kind 2 but stays unmeshed, since the mesh flag looks at the type
    // and not at the kind.
    m_rail = type == kRailKind;
    m_meshed = type == 0 || type == kRailKind;
    m_kind = type == 0 ? kOrdinaryKind : type;
}

void CRoad::UpdateBounds()
{
    const auto& points = m_curve.GetPoints();
    // The first and last points only shape the curve.
    const size_t first = 1;
    // With 5 points the loop covers 1 to 3. Below three points it covers none and the box stays
    // inverted, which makes FindRoadsNear reject the road.
    const size_t last = points.size() >= 2 ? points.size() - 1 : 0;
    m_boundsMin = CVector3f(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    m_boundsMax = CVector3f(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    for (size_t i = first; i < last; ++i)
    {
        const CVector3f& p = points[i].position;
        m_boundsMin = CVector3f(std::min(m_boundsMin.x, p.x), std::min(m_boundsMin.y, p.y),
                                std::min(m_boundsMin.z, p.z));
        m_boundsMax = CVector3f(std::max(m_boundsMax.x, p.x), std::max(m_boundsMax.y, p.y),
                                std::max(m_boundsMax.z, p.z));
    }
}

CRoadManager::CRoadManager() : m_meshes(std::make_unique<CRoadMeshManager>()) {}

CRoadManager::~CRoadManager()
{
    m_meshes.reset();
    m_byId.clear();
    for (auto& list : m_lists)
        list.clear();
    m_files.clear();
}

bool CRoadManager::InitializeSystem(const CPropertyContainer* settings)
{
    static const CPropertyContainer kNoSettings;
    const CPropertyContainer& params =
        settings ? settings->GetChild(CPropertyContainer::MakeKey("road_mesh_params")) : kNoSettings;
    return m_meshes->InitializeSystem(params);
}

void CRoadManager::ShutdownSystem() { m_meshes->ShutdownSystem(); }

void CRoadManager::LoadRoadFile(NLibrary::CStream& stream, const std::string& name)
{
    char tag[4] = {};
    size_t got = 0;
    stream.Read(tag, 1, 4, &got);
    uint16_t count = 0;
    // Returning here counts no use, so this call must not be matched by a release.
    if (got != 4 || !ReadRoadU16(stream, count))
    {
        DebugPrintf("CRoadManager: road file %s ends before its road count\n", name.c_str());
        return;
    }
    // An unknown tag gives version 0, which Read treats like version 1: no decoration list is
    // expected after the curve.
    const int32_t version = std::memcmp(tag, "ROAD", 4) == 0 ? 1 : std::memcmp(tag, "ROA2", 4) == 0 ? 2 : 0;
    ++m_fileLoads;
    std::vector<CRoadPtr> roads;
    // The count is signed: zero or less reads nothing.
    const int16_t total = static_cast<int16_t>(count);
    for (int16_t i = 0; i < total; ++i)
    {
        auto road = std::make_shared<CRoad>();
        if (!road->Read(stream, version))
        {
            DebugPrintf("CRoadManager: road %d of %s is damaged\n", int(i), name.c_str());
            break;
        }
        // The stream is already past this road, so dropping it does not disturb the next one.
        if (road->GetCurve().GetPointCount() >= CSpline::kMinPoints)
            roads.push_back(std::move(road));
    }
    const auto [entry, inserted] = m_files.try_emplace(name);
    // A load that stopped at a damaged road counts as a use too; two loads of one name need two
    // releases.
    ++entry->second.useCount;
    // A second load of a cached name keeps the roads everyone copied from.
    if (inserted)
        entry->second.roads = std::move(roads);
}

bool CRoadManager::CopyRoadsOfFile(const std::string& name, std::vector<CRoadPtr>& out) const
{
    const auto found = m_files.find(name);
    if (found == m_files.end())
        return false;
    for (const CRoadPtr& road : found->second.roads)
        out.push_back(std::make_shared<CRoad>(*road));
    return true;
}

void CRoadManager::ReleaseRoadFile(const std::string& name)
{
    const auto found = m_files.find(name);
    if (found == m_files.end())
        return;
    if (--found->second.useCount == 0)
        m_files.erase(found);
}

uint32_t CRoadManager::GetFileUseCount(const std::string& name) const
{
    const auto found = m_files.find(name);
    return found == m_files.end() ? 0 : found->second.useCount;
}

void CRoadManager::AddRoad(const CRoadPtr& road)
{
    if (!road)
        return;
    // The kind indexes m_lists, so it has to be in range before the road goes in.
    if (road->GetKind() < 0 || road->GetKind() >= CRoad::kKindCount)
    {
        DebugPrintf("CRoadManager: road %s has kind %d; not added\n", road->GetName().c_str(),
                    road->GetKind());
        return;
    }
    m_lists[size_t(road->GetKind())].push_back(road);
    // Zero means no id. A second road with the same id takes over the index entry, while both stay
    // in their lists.
    if (road->GetObjectId() != 0)
        m_byId[road->GetObjectId()] = road;
}

void CRoadManager::RemoveRoad(const CRoadPtr& held)
{
    // A single reference is the caller's own, so no list can hold the road.
    if (!held || held.use_count() <= 1 || held->GetKind() < 0 || held->GetKind() >= CRoad::kKindCount)
        return;
    const CRoadPtr road = held; // the caller's pointer may be a list entry
    // The list is chosen by the present kind, so the kind must not change between AddRoad and
    // RemoveRoad.
    std::vector<CRoadPtr>& list = m_lists[size_t(road->GetKind())];
    const auto found = std::find(list.begin(), list.end(), road);
    // The last entry fills the gap, so removal does not keep the list's order.
    if (found != list.end())
    {
        *found = list.back();
        list.pop_back();
    }
    if (road->GetObjectId() != 0)
        m_byId.erase(road->GetObjectId());
}

size_t CRoadManager::GetRoadCount() const
{
    size_t count = 0;
    for (const auto& list : m_lists)
        count += list.size();
    return count;
}

CRoadManager::CRoadPtr CRoadManager::FindRoadById(uint64_t id) const
{
    const auto found = m_byId.find(id);
    return found == m_byId.end() ? nullptr : found->second;
}

size_t CRoadManager::FindRoadsNear(std::vector<CRoadPtr>& out, const CVector3f& centre, float radius) const
{
    out.clear();
    const float radiusSquared = radius * radius;
    for (const auto& list : m_lists)
        for (const CRoadPtr& road : list)
        {
            if (!road->IsMeshed())
                continue;
            const CVector3f& low = road->GetBoundsMin();
            const CVector3f& high = road->GetBoundsMax();
            // The centre's height takes no part in the box test.
            if (low.x > centre.x + radius || high.x < centre.x - radius || low.z > centre.z + radius ||
                high.z < centre.z - radius || low.y > 5000.0f || high.y < -5000.0f)
                continue;
            const CSpline& curve = road->GetCurve();
            // The box only weeds out. The deciding distance is 3D, from the centre to the curve
            // position at the parameter the spline reports as nearest.
            const CVector3f nearest = curve.GetPosition(curve.FindNearestParameter(centre, 0.0f));
            if (CVector3f::DistanceSquared(nearest, centre) <= radiusSquared)
                out.push_back(road);
        }
    return out.size();
}

size_t CRoadManager::FindRoadEndsAt(std::vector<CRoadPtr>& roads, std::vector<int32_t>& ends,
                                    const CVector3f& point) const
{
    roads.clear();
    ends.clear();
    roads.reserve(4);
    ends.reserve(4);
    auto horizontal = [&point](const CVector3f& p) {
        return HorizontalDistanceSquared(p, point);
    };
    // Only this one list is searched, so rail roads, which are added under another kind, are not
    // found.
    for (const CRoadPtr& road : m_lists[size_t(CRoad::kOrdinaryKind)])
    {
        const auto& points = road->GetCurve().GetPoints();
        if (points.size() < CSpline::kMinPoints)
        {
            DebugPrintf("Error: Road '%s' has too few control points!!!\n", road->GetName().c_str());
            continue;
        }
        // Points 1 and n-2 are where the curve begins and ends. An offset of 5 m by 4 m gives 41
        // and matches; 5 m by 5 m gives 50 and does not. A road with both ends here is reported
        // once, with flag 0.
        if (horizontal(points[1].position) < kEndDistanceSquared)
        {
            roads.push_back(road);
            ends.push_back(0);
        }
        else if (horizontal(points[points.size() - 2].position) < kEndDistanceSquared)
        {
            roads.push_back(road);
            ends.push_back(1);
        }
    }
    return roads.size();
}
