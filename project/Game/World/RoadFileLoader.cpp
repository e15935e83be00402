/*
 * Places the roads of one road file into the road manager and keeps their control points in world
 * space. SetProperties drives the work: it drops the roads held so far, loads the new file and
 * then applies the world matrix. Load asks the manager's cache first and reads the file only on a
 * miss. CenterRoads then registers the copies and shifts them to a common origin, which the
 * placement relies on. Since the points themselves are moved, SetTransform needs the old matrix in
 * m_world to take them back first.
 */
#include "Game/World/RoadFileLoader.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "System/Landscape/RoadManager.h"

#include <algorithm>
#include <cctype>

// The copies leave the manager before the cached file does. Only a loader whose own read filled
// the cache releases that entry.
CRoadFileLoader::~CRoadFileLoader()
{
    ReleaseRoads();
    if (m_loadedHere)
        if (CRoadManager* roads = CRoadManager::GetInstance())
            roads->ReleaseRoadFile(FileKey(m_path));
}

// Both kinds of slash count, so "Editor\Roads\Main.x" gives "main.x". Files of the same name in
// different folders therefore share one key.
std::string CRoadFileLoader::FileKey(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    std::string key = slash == std::string::npos ? path : path.substr(slash + 1);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

void CRoadFileLoader::SetProperties(const CPropertyContainer& node)
{
    int32_t centre = 0;
    // Must be read before Load, because CenterRoads picks its origin by this flag.
    if (node.GetInt(kCentreOnBoxKey, centre))
        m_centreOnBox = centre > 0;
    std::string file;
    if (node.GetString(kFileKey, file))
    {
        ReleaseRoads();
        m_path = std::string(kRoadFolder) + file;
        Load(m_path);
        // A missing file leaves the loader without roads, silently.
        if (!m_roads.empty())
            DebugPrintf("CRoadFileLoader: %zu roads from %s\n", m_roads.size(), m_path.c_str());
    }
    CMatrix4f world;
    // Applied after Load, whose centring leaves the points relative to the file's own origin.
    if (node.GetMatrix(CPropertyContainer::MakeKey("world"), world))
    {
        m_world = world;
        TransformRoads(m_world);
    }
}

void CRoadFileLoader::Load(const std::string& path)
{
    const std::string key = FileKey(path);
    CRoadManager* roads = CRoadManager::GetInstance();
    if (!roads)
        return;
    if (roads->CopyRoadsOfFile(key, m_roads))
    {
        CenterRoads();
        return;
    }
    NLibrary::CFile file;
    if (!file.Open(path))
        return;
    LoadRoad(key, file);
    file.Close();
}

void CRoadFileLoader::LoadRoad(const std::string& key, NLibrary::CStream& file)
{
    PROFILE_SCOPE("CRoadFileLoader::LoadRoad", "AI");
    CRoadManager* roads = CRoadManager::GetInstance();
    if (!roads)
        return;
    // Checked again because LoadRoad is public and can be called with a stream directly, without
    // the check in Load.
    if (roads->CopyRoadsOfFile(key, m_roads))
    {
        CenterRoads();
        return;
    }
    roads->LoadRoadFile(file, key);
    // The manager parses into its cache, and the copies are then taken from there as on a cache
    // hit.
    if (roads->CopyRoadsOfFile(key, m_roads))
    {
        m_loadedHere = true;
        CenterRoads();
        return;
    }
    DebugPrintf("Error reading roadfile %s", key.c_str());
}

void CRoadFileLoader::CenterRoads()
{
    // Starting from the largest float and its negative lets the first road replace both corners.
    CVector3f min(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    CVector3f max = -min;
    CRoadManager* manager = CRoadManager::GetInstance();
    for (const std::shared_ptr<CRoad>& road : m_roads)
    {
        const CVector3f& a = road->GetBoundsMin();
        const CVector3f& b = road->GetBoundsMax();
        min = CVector3f(std::min(min.x, a.x), std::min(min.y, a.y), std::min(min.z, a.z));
        max = CVector3f(std::max(max.x, b.x), std::max(max.y, b.y), std::max(max.z, b.z));
        if (manager)
            manager->AddRoad(road);
    }
    // For bounds (10, 0, 20) to (30, 4, 60) the origin is the centre (20, 2, 40), or else the
    // corner (10, 0, 20).
    const CVector3f offset = m_centreOnBox ? (min + max) * 0.5f : min;
    for (const std::shared_ptr<CRoad>& road : m_roads)
    {
        CSpline& curve = road->GetCurve();
        // A copy by value, as Clear empties the curve that the points are added back to.
        const std::vector<CSpline::SControlPoint> points = curve.GetPoints();
        curve.Clear();
        for (const CSpline::SControlPoint& point : points)
            curve.AddPoint(point.position - offset, point.tension);
    }
}

void CRoadFileLoader::TransformRoads(const CMatrix4f& matrix)
{
    for (const std::shared_ptr<CRoad>& road : m_roads)
    {
        CSpline& curve = road->GetCurve();
        const std::vector<CSpline::SControlPoint> points = curve.GetPoints();
        curve.Clear();
        for (const CSpline::SControlPoint& point : points)
        {
            const CVector3f& p = point.position;
            // The point is a row vector and row 3 holds the translation: with no rotation and
            // m[3][0] = 5, x = 2 becomes 7.
            const CVector3f moved(
                p.x * matrix.m[0][0] + p.y * matrix.m[1][0] + p.z * matrix.m[2][0] + matrix.m[3][0],
                p.x * matrix.m[0][1] + p.y * matrix.m[1][1] + p.z * matrix.m[2][1] + matrix.m[3][1],
                p.x * matrix.m[0][2] + p.y * matrix.m[1][2] + p.z * matrix.m[2][2] + matrix.m[3][2]);
            curve.AddPoint(moved, point.tension);
        }
        road->UpdateBounds();
    }
}

void CRoadFileLoader::SetTransform(const CMatrix4f& matrix)
{
    CMatrix4f back = m_world;
    // A placement that cannot be inverted cannot be undone: keep the roads where they are.
    if (!back.Invert())
    {
        DebugPrintf("CRoadFileLoader: the placement of %s cannot be inverted; the roads stay\n",
                    m_path.c_str());
        return;
    }
    // Undo the old placement, then apply the new one: with a shift of 10 replaced by 25, a point
    // at 13 goes to 3 and then to 28.
    TransformRoads(back);
    m_world = matrix;
    TransformRoads(m_world);
}

bool CRoadFileLoader::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

// The list is emptied even when the manager is already gone; then only the shared pointers are
// dropped.
void CRoadFileLoader::ReleaseRoads()
{
    CRoadManager* manager = CRoadManager::GetInstance();
    while (!m_roads.empty())
    {
        if (manager)
            manager->RemoveRoad(m_roads.back());
        m_roads.pop_back();
    }
}
