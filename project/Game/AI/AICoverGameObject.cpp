/*
 * Builds a cover object from a property tree and keeps its nodes fitted to the ground. Loading
 * reads the settings and the world matrix first, then turns children into corner or fire line
 * nodes and checks their orientation against that matrix. Height adjustment waits until the object
 * has been placed once; from then on, loading and moving repeat it when the setting asks for it.
 * Validation and debug drawing work on the same nodes, and ground and sweep queries go through
 * replaceable probes that fall back to the landscape and the physics system.
 */
#include "Game/AI/AICoverGameObject.h"

#include "AI/Cover.h"
#include "AI/DebugDrawer.h"
#include "AI/TerrainTests.h"
#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/AI/AIDebugDrawer.h"
#include "Game/AI/AITerrain.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"

#include <cmath>
#include <cstdio>

namespace
{
uint32_t CoverKey(const char* name)
{
    return CPropertyContainer::MakeKey(name);
}

// Comparisons with NaN are false, so Validate has to catch such a point before its height tests,
// which would let it through.
bool IsCoverPointNumber(const CVector3f& p)
{
    return !std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z);
}
} // namespace

CAICoverGameObject::CAICoverGameObject() : m_cover(std::make_shared<NVumAI::CCoverObject>()) {}

CAICoverGameObject::~CAICoverGameObject()
{
    // The cover object is shared through GetCoverObject and may outlive this one, so whoever still
    // holds it must be able to tell from the flags that its nodes can no longer be used.
    for (const auto& node : m_cover->GetNodes())
        if (node->usable)
            node->usable = false;
    m_cover->active = false;
}

// The terrain is held as a plain pointer and must stay alive while it is set. A null terrain or an
// empty sweep brings back the default for that probe.
void CAICoverGameObject::SetProbes(const IAITerrain* terrain, TSweep sweep)
{
    m_terrain = terrain;
    m_sweep = std::move(sweep);
}

const IAITerrain& CAICoverGameObject::Terrain() const
{
    return m_terrain ? *m_terrain : GetLandscapeAITerrain();
}

bool CAICoverGameObject::Sweep(const CVector3f& start, const CVector3f& end, float radius,
                               std::string& obstacle) const
{
    // Validate passes the same string to two sweeps, so a name left from the first must not
    // survive into the second.
    obstacle.clear();
    if (m_sweep)
        return m_sweep(start, end, radius, obstacle);
    // With no physics system nothing counts as hit. Validate then finds no obstruction, but no
    // support under the node either.
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    const NPlatform::CPhysicsObject* first = nullptr;
    if (!physics || !physics->CollideSphere(start, end, radius, false, true, first))
        return false;
    // The game object whose body the sweep met first names the obstruction.
    if (const std::shared_ptr<IPfxInstance> owner = GetBodyOwner(first))
        if (const auto* object = dynamic_cast<const CPhysicsGameObject*>(owner->GetOwner()))
            obstacle = object->GetObjectName();
    return true;
}

void CAICoverGameObject::SetProperties(const CPropertyContainer& node)
{
    CMatrix4f world;
    // Without a transform there is nothing to place.
    if (!node.GetMatrix(CoverKey("world"), world))
        return;
    // The rotation limit has to be read before the children, because AddCorners and AddFireLine
    // use it as they create each node.
    node.GetFloat(CoverKey("adjust_terrain_offset"), m_terrainOffset);
    node.GetFloat(CoverKey("corner_max_rotation"), m_cornerMaxRotation);
    node.GetBool(CoverKey("disable_when_parent_destructs"), m_disableWhenParentDestructs);
    node.GetBool(CoverKey("universal_cover"), m_cover->universalCover);
    node.GetBool(CoverKey("adjust_to_terrain"), m_adjustToTerrain);
    node.GetBool(CoverKey("spawn_enabled"), m_cover->spawnEnabled);

    // Dropping the old nodes keeps a second load from doubling them. The matrix must be in place
    // before the children are read, since new nodes are checked against it.
    m_cover->ClearNodes();
    m_cover->SetMatrix(world);
    const uint32_t typeKey = CoverKey("_internal_type");
    for (auto position = node.FirstChild(); position != node.End(); position = node.NextChild(position))
    {
        const CPropertyContainer& child = node.ChildAt(position);
        int32_t type = 0;
        if (!child.GetInt(typeKey, type))
            continue;
        // A corner child gives up to two nodes, one for each side, and a fire line gives one.
        // Other types are ignored.
        if (type == 1)
            AddCorners(child);
        else if (type == 2)
            AddFireLine(child);
    }
    // On the first load the flag is still set, so the adjustment is left to OnPlacedOnTerrain. A
    // reload after that adjusts its new nodes here.
    if (m_adjustToTerrain && !m_notYetAdjusted)
        AdjustToTerrain();
    // New nodes were checked when they were added; this pass repeats the check after a possible
    // height adjustment.
    CheckOrientations(false);
}

void CAICoverGameObject::AddCorners(const CPropertyContainer& child)
{
    const std::vector<float>* values = child.GetValue(CoverKey("points")).GetFloatList();
    if (!values)
        return;
    // Four points of four values make 16. A longer list is reported and a shorter one is skipped
    // silently.
    if (values->size() > 16)
    {
        DebugPrintf("Unable to create corners objects with more than 4 points, skipping corner\n");
        return;
    }
    int32_t useRight = 0;
    int32_t useLeft = 0;
    // Both side settings must be present, even if one is 0; if either is absent, neither side gets
    // a node.
    if (values->size() < 16 || !child.GetInt(CoverKey("use_right_stretch"), useRight) ||
        !child.GetInt(CoverKey("use_left_stretch"), useLeft))
        return;
    CVector3f points[4];
    bool allAtOrigin = true;
    for (int i = 0; i < 4; ++i)
    {
        // The fourth value of each point is not used.
        points[i] = CVector3f((*values)[4 * i], (*values)[4 * i + 1], (*values)[4 * i + 2]);
        allAtOrigin = allAtOrigin && points[i] == CVector3f();
    }
    // Only all four points at the origin count as unplaced; a single point there is accepted.
    if (allAtOrigin)
    {
        DebugPrintf("All points in a covernode corner is located in origo, this will cause invalid covernode, "
                    "skipping\n");
        DebugPrintf("This could be a result of not placing the points after creation, check if the covernode "
                    "points has been moved at all.\n");
        return;
    }
    const CMatrix4f& world = m_cover->GetMatrix();
    if (useLeft != 0)
    {
        auto node = NVumAI::CCoverNodeCorner::MakeLeft(points);
        // The check has to come before the move into the cover object, which leaves node empty.
        node->CheckOrientation(world, m_cornerMaxRotation);
        m_cover->AddNode(std::move(node));
    }
    if (useRight != 0)
    {
        auto node = NVumAI::CCoverNodeCorner::MakeRight(points);
        node->CheckOrientation(world, m_cornerMaxRotation);
        m_cover->AddNode(std::move(node));
    }
}

void CAICoverGameObject::AddFireLine(const CPropertyContainer& child)
{
    const std::vector<float>* values = child.GetValue(CoverKey("points")).GetFloatList();
    if (!values)
        return;
    // Three points of four values make 12. Point 1 takes values 4 to 6, and value 7 is not used.
    if (values->size() > 12)
    {
        DebugPrintf("Unable to create firelines objects with more than 3 points, skipping fireline\n");
        return;
    }
    if (values->size() < 12)
        return;
    CVector3f points[3];
    for (int i = 0; i < 3; ++i)
        points[i] = CVector3f((*values)[4 * i], (*values)[4 * i + 1], (*values)[4 * i + 2]);
    auto node = NVumAI::CCoverNodeFireLine::Make(points[0], points[1], points[2]);
    // Make returns null for points it rejects, so the result must be tested before the orientation
    // check uses it.
    if (!node)
    {
        DebugPrintf("Invalid First, Second or lowpoint, this will produce invalid covernodes (Fireline), skipping "
                    "this node...\n");
        return;
    }
    node->CheckOrientation(m_cover->GetMatrix(), m_cornerMaxRotation);
    m_cover->AddNode(std::move(node));
}

void CAICoverGameObject::PostLoad()
{
    CGameObject::PostLoad();
    OnPlacedOnTerrain();
}

void CAICoverGameObject::OnPlacedOnTerrain()
{
    // The flag is cleared even when adjustment is switched off, and nothing here sets it again.
    // SetProperties and SetTransform may adjust by themselves from now on.
    m_notYetAdjusted = false;
    if (m_adjustToTerrain)
        AdjustToTerrain();
}

void CAICoverGameObject::AdjustToTerrain()
{
    const CMatrix4f& world = m_cover->GetMatrix();
    for (const auto& node : m_cover->GetNodes())
        if (!node->called && node->usable)
            node->AdjustToTerrain(world, Terrain(), m_terrainOffset);
}

// SetTransform passes true because a new matrix changes the tilt of claimed and unusable nodes as
// well; SetProperties passes false and leaves those alone.
void CAICoverGameObject::CheckOrientations(bool everyNode)
{
    const CMatrix4f& world = m_cover->GetMatrix();
    for (const auto& node : m_cover->GetNodes())
        if (everyNode || (!node->called && node->usable))
            node->CheckOrientation(world, m_cornerMaxRotation);
}

void CAICoverGameObject::SetTransform(const CMatrix4f& matrix)
{
    // An unchanged matrix ends the call here and saves the terrain queries and checks for every
    // node.
    if (matrix == m_cover->GetMatrix())
        return;
    // Both steps below read the matrix from the cover object, so it must be stored first.
    m_cover->SetMatrix(matrix);
    if (m_adjustToTerrain && !m_notYetAdjusted)
        AdjustToTerrain();
    CheckOrientations(true);
}

bool CAICoverGameObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_cover->GetMatrix();
    return true;
}

bool CAICoverGameObject::Validate(std::vector<std::string>& errors) const
{
    // The list may arrive with errors from elsewhere, so the result depends on whether it grew,
    // not on whether it is empty.
    const size_t before = errors.size();
    const CMatrix4f& world = m_cover->GetMatrix();
    for (const auto& node : m_cover->GetNodes())
    {
        const CVector3f p = CVector3f::TransformCoord(node->GetPosition(), world);
        const float r = node->GetProbeRadius();
        // Such a node is only logged. It adds no error and does not turn the result false.
        if (!IsCoverPointNumber(p) || std::isnan(r))
        {
            DebugPrintf("a covernode is containing invalid data and will be skipped(_isnan returned true). This "
                        "could be a result of a invalid transformation\n");
            continue;
        }
        std::string obstacle;
        // With r = 0.5 a sphere of radius 0.4 moves from 1.5 down to 1.0 above the node, so its
        // lowest reach is 0.6 above it and lower objects do not count as obstructions.
        if (Sweep(p + CVector3f(0.0f, 1.5f, 0.0f), p + CVector3f(0.0f, r + 0.5f, 0.0f), r - 0.1f, obstacle))
            errors.push_back(obstacle.empty() ? std::string("AI Cover node obstructed by some geometry (not terrain).")
                                              : "AI Cover node unreachable, obstructed by a \"" + obstacle + "\".");
        // For a node at height 10, ground at 10.4 passes and ground at 10.6 is an error. A buried
        // node is not tested for floating as well. With r = 0.5 the sweep below reaches 1.6 + 0.4
        // = 2.0 under the node, and a miss means nothing supports it.
        const float ground = Terrain().GetTerrainHeight(p);
        if (ground > p.y + 0.5f)
            errors.push_back("AI Cover node more than 0.5 meters below terrain level.");
        else if (!Sweep(p, p - CVector3f(0.0f, 1.6f, 0.0f), r - 0.1f, obstacle))
            errors.push_back("AI Cover node floating in the air. Do not stack objects with active cover nodes.");
    }
    return errors.size() == before;
}

void CAICoverGameObject::OnParentDestroyed()
{
    // The nodes keep their own usable flags; the object as a whole is marked instead.
    if (m_disableWhenParentDestructs)
        m_cover->disabled = true;
}

void CAICoverGameObject::DebugRender(CRenderContext* context)
{
    (void)context;
    if (!CEngineAIDebugDrawer::IsAvailable())
        return;
    CEngineAIDebugDrawer drawer;
    DebugDraw(drawer, true);
}

void CAICoverGameObject::DebugDraw(NVumAI::IDebugDrawer& drawer, bool detailed) const
{
    static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    static constexpr float kDim[4] = {0.66f, 0.66f, 0.66f, 1.0f};
    const CMatrix4f& world = m_cover->GetMatrix();
    char text[64];
    std::snprintf(text, sizeof(text), "CoverObject <%i nodes>.", int(m_cover->GetNodes().size()));
    drawer.AddText(world.GetTranslation(), text, kWhite);
    if (!detailed)
        return;
    CVector3f minimum, maximum;
    m_cover->GetWorldBox(minimum, maximum);
    drawer.AddBox(minimum, maximum, kWhite);
    for (const auto& node : m_cover->GetNodes())
    {
        // An inactive or disabled cover object dims all its nodes, whatever their own flags say.
        // Being claimed is shown separately, so a label can carry both marks.
        const bool unusable = !m_cover->active || m_cover->disabled || !node->usable;
        std::string label = "<Node>";
        if (unusable)
            label += "<UNUSABLE>";
        if (node->called)
            label += "<Called>!";
        drawer.AddText(CVector3f::TransformCoord(node->GetPosition(), world), label.c_str(), kWhite);
        node->DebugDraw(drawer, world, unusable ? kDim : kWhite);
    }
}
