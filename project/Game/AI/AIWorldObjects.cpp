/*
 * Turns world data into places the AI can use: boxes that bound an area of operations, named
 * points to walk to, and navigation mesh shapes. SetProperties reads a node and may run again on
 * the same object, so registered names are withdrawn first and entered anew at the end. Areas and
 * points live in shared objects that may outlast their game object, whose destructor marks them as
 * gone. Enable and disable events switch them while the game runs, and a named point also saves
 * its active state.
 */
#include "Game/AI/AIWorldObjects.h"

#include "AI/AreaOfOperations.h"
#include "Base/PropertyContainer.h"
#include "Base/Key.h"
#include "Graphics/RenderEngine.h"

#include <cmath>
#include <limits>

namespace
{
// Keys whose texts the world data does not carry.
constexpr uint32_t kAIHalfExtentsKey = 0x1978C687u;
constexpr uint32_t kAIMarginsKey = 0x3E2EA71Eu;
constexpr uint32_t kAIRangeLimitKey = 0xB797EC5Au;
constexpr uint32_t kAICustomRangeKey = 0xF30A1974u;
constexpr uint32_t kAIRangeToleranceKey = 0xBF9DE7C6u;
constexpr uint32_t kAIPointEventKey = 0xE7F4ADD4u;
constexpr uint32_t kAIPointIntKey = 0xC9B41F98u;
constexpr uint32_t kAIPointFlagKey = 0x9DA6701Au;
constexpr uint32_t kAINavMeshHalfExtentsKey = 0x2BE10CCEu;

// The field number in saved games: SaveState and LoadState must agree on it, and changing it makes
// existing saves lose the point's state.
constexpr uint16_t kAIActiveField = 0;

uint32_t AIObjectKey(const char* name)
{
    return CPropertyContainer::MakeKey(name);
}

// Box, local matrix and frame: the box's world frame is local x frame.
void AISetAreaBox(NVumAI::CAreaOfOperationsBox& area, const CVector3f& halfExtents, const CMatrix4f& local,
                const CMatrix4f& frame)
{
    COBB box;
    box.halfExtents = halfExtents;
    box.localTransform = local;
    box.Update(frame);
    area.SetBox(box);
}

std::map<uint32_t, NVumAI::TIntrusivePointer<CNamedPointPosition>>& AINamedPoints()
{
    // Allocated once and deliberately not destroyed, so a named point that dies during program
    // exit can still erase its entry.
    static auto* points = new std::map<uint32_t, NVumAI::TIntrusivePointer<CNamedPointPosition>>;
    return *points;
}
} // namespace

CAOOBoxGameObject::CAOOBoxGameObject() : m_area(std::make_shared<NVumAI::CAreaOfOperationsBox>()) {}

CAOOBoxGameObject::~CAOOBoxGameObject()
{
    m_area->flag = true; // removed: agents still holding it let go
    NVumAI::CNamedAreas::UnregisterArea(*m_area);
}

// Unregisters the area before anything changes, since its name may differ afterwards, and
// registers it again only when it is fully set up.
void CAOOBoxGameObject::SetProperties(const CPropertyContainer& node)
{
    NVumAI::CNamedAreas::UnregisterArea(*m_area);

    node.GetMatrix(AIObjectKey("world"), m_world);
    m_position = m_world.GetTranslation();
    // Cleared first, so a node without the key gives a zero-sized box and not the extents of an
    // earlier read.
    m_halfExtents = CVector3f();
    node.GetVec3(kAIHalfExtentsKey, m_halfExtents);

    m_base = m_world;
    AISetAreaBox(*m_area, m_halfExtents, CMatrix4f(), m_world);
    // On a repeated read the old margins are applied again to the new box; margins given by the
    // node then replace them.
    if (m_area->HasMargins())
        m_area->SetMargins(m_margins.x, m_margins.y, m_margins.z);
    CVector3f margins;
    if (node.GetVec3(kAIMarginsKey, margins))
    {
        m_area->SetMargins(margins.x, margins.y, margins.z);
        m_margins = margins;
    }

    m_area->transform = m_world;
    m_area->name.clear();
    node.GetString(AIObjectKey("name"), m_area->name);

    // An area that asks for no range limit is never beyond range.
    float tolerance = std::numeric_limits<float>::max();
    bool limited = false;
    // Three outcomes: without the limit flag the tolerance stays at the largest float; with it,
    // 15; with the custom flag as well, the node's own value, so 40 in the data gives 40. A custom
    // flag without a value keeps 15.
    if (node.GetBool(kAIRangeLimitKey, limited) && limited)
    {
        tolerance = 15.0f;
        bool custom = false;
        if (node.GetBool(kAICustomRangeKey, custom) && custom)
            node.GetFloat(kAIRangeToleranceKey, tolerance);
    }
    m_area->rangeTolerance = tolerance;

    int32_t enabledFromStart = 1;
    // Only an explicit zero disables the area; a missing key or any other number leaves it
    // enabled.
    m_area->enabled = !(node.GetInt(AIObjectKey("enabled_from_start"), enabledFromStart) && enabledFromStart == 0);

    CSendEvent::LoadAndSubscribe(m_enableEvent, "enable_event", "", node, this);
    CSendEvent::LoadAndSubscribe(m_disableEvent, "disable_event", "", node, this);

    size_t childIndex = 0;
    const uint32_t classKey = AIObjectKey("_class");
    for (auto position = node.FirstChild(); position != node.End(); position = node.NextChild(position))
    {
        const CPropertyContainer& child = node.ChildAt(position);
        std::string className;
        if (!child.GetString(classKey, className) || className != "sAIAOOChildBox")
            continue;
        // childIndex counts only matching children, so boxes from an earlier read are reused in
        // order. For two child boxes, the first read adds both (0 < 1, then 1 < 2) and a second
        // read adds none.
        if (m_area->GetChildren().size() < childIndex + 1)
            m_area->AddChild(std::make_shared<NVumAI::CAreaOfOperationsBox>());
        // The cast relies on the area's children all being boxes, as the ones added here are.
        auto* box = static_cast<NVumAI::CAreaOfOperationsBox*>(m_area->GetChildren()[childIndex].get());
        // A child's "world" is relative to the parent's.
        CMatrix4f local;
        child.GetMatrix(AIObjectKey("world"), local);
        CVector3f halfExtents;
        child.GetVec3(kAIHalfExtentsKey, halfExtents);
        AISetAreaBox(*box, halfExtents, local, m_base);
        CVector3f childMargins;
        if (child.GetVec3(kAIMarginsKey, childMargins))
            box->SetMargins(childMargins.x, childMargins.y, childMargins.z);
        ++childIndex;
    }

    // An area without a name is not registered and cannot be looked up by name.
    if (!m_area->name.empty())
        NVumAI::CNamedAreas::RegisterArea(m_area);
}

void CAOOBoxGameObject::SetTransform(const CMatrix4f& matrix)
{
    m_world = matrix;
    m_area->transform = matrix;
    const COBB& box = m_area->GetBox();
    // The box reference points into the area itself; AISetAreaBox copies both values into a new
    // box before SetBox overwrites the old one.
    AISetAreaBox(*m_area, box.halfExtents, box.localTransform, matrix);
    if (m_area->HasMargins())
        m_area->SetMargins(m_margins.x, m_margins.y, m_margins.z);
}

void CAOOBoxGameObject::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // An event named in both ends disabled.
    if (m_enableEvent.Contains(channel))
        m_area->enabled = true;
    if (m_disableEvent.Contains(channel))
        m_area->enabled = false;
}

// Compares squared distances and so needs no square root. With radius 2 and an offset of (1, 5,
// 1), the horizontal test gives 2 < 4 and succeeds, while the full test gives 27 and fails. The
// comparison is strict, so a point with radius zero is never reached.
bool CNamedPointPosition::IsReached(const CVector3f& point, bool horizontalOnly) const
{
    const CVector3f d = point - position;
    const float d2 = horizontalOnly ? d.x * d.x + d.z * d.z : d.LengthSquared();
    return d2 < radius * radius;
}

void CNamedPointPosition::OnReached()
{
    // Switched off before the event goes out, so a receiver that enables the point again is not
    // overruled.
    if (oneShot)
        active = false;
    if (!eventText.empty())
        CSendEvent::SendMsg(eventText.c_str(), "", nullptr);
}

CNamedPoint::CNamedPoint() : m_waypoint(new CNamedPointPosition) {}

// Whoever still holds the waypoint sees valid turn false; the waypoint itself goes when its last
// reference does.
CNamedPoint::~CNamedPoint()
{
    m_waypoint->valid = false;
    if (!m_name.empty())
        AINamedPoints().erase(MakeKeyFromString(m_name));
}

// Returns a plain pointer, or null for an unknown name; a caller that keeps it beyond the moment
// should hold a counted reference.
CNamedPointPosition* CNamedPoint::Find(const std::string& name)
{
    const auto found = AINamedPoints().find(MakeKeyFromString(name));
    return found == AINamedPoints().end() ? nullptr : found->second.Get();
}

void CNamedPoint::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    m_saveInfo.ReadProperties(node);
    // Must use the old name, before it is read anew, or a renamed point would stay reachable under
    // both names.
    if (!m_name.empty())
        AINamedPoints().erase(MakeKeyFromString(m_name));
    node.GetString(AIObjectKey("name"), m_name);
    bool enabled = true;
    node.GetBool(AIObjectKey("enabled_from_start"), enabled);
    node.GetMatrix(AIObjectKey("world"), m_world);
    m_waypoint->position = m_world.GetTranslation();
    m_waypoint->active = enabled;
    m_waypoint->eventText.clear();
    node.GetString(kAIPointEventKey, m_waypoint->eventText);
    m_waypoint->userInt = 0;
    node.GetInt(kAIPointIntKey, m_waypoint->userInt);
    // Unlike the text, number and flag around it, the radius is not reset first, so a node without
    // the key keeps the present value.
    node.GetFloat(AIObjectKey("radius"), m_waypoint->radius);
    CSendEvent::LoadAndSubscribe(m_enableEvent, "enable_event", "", node, this);
    CSendEvent::LoadAndSubscribe(m_disableEvent, "disable_event", "", node, this);
    m_waypoint->userFlag = false;
    node.GetBool(kAIPointFlagKey, m_waypoint->userFlag);
    // A later point of the same name takes over the entry, and Find then returns that one.
    if (!m_name.empty())
        AINamedPoints()[MakeKeyFromString(m_name)] = m_waypoint;
}

void CNamedPoint::SetTransform(const CMatrix4f& matrix)
{
    m_world = matrix;
    m_waypoint->position = matrix.GetTranslation();
}

bool CNamedPoint::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

void CNamedPoint::SetEnabled(bool enabled)
{
    m_waypoint->active = enabled;
    CGameObject::SetEnabled(enabled);
}

void CNamedPoint::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (m_enableEvent.Contains(channel))
        m_waypoint->active = true;
    // Tested after the enable event, so a channel named in both leaves the point inactive.
    if (m_disableEvent.Contains(channel))
        m_waypoint->active = false;
}

void CNamedPoint::SaveState(CSaveContainer& container)
{
    const uint64_t id = GetObjectId();
    // The 64-bit id is passed as low half, then high half: 0x0000000200000001 becomes 1 and 2.
    // LoadState has to split it the same way.
    container.BeginObject(uint32_t(id), uint32_t(id >> 32));
    const uint8_t active = m_waypoint->active ? 1 : 0;
    container.WriteField(kAIActiveField, &active, 1);
    container.EndObject();
}

void CNamedPoint::LoadState(CSaveContainer& container)
{
    const uint64_t id = GetObjectId();
    // A save without this object leaves the active state as the properties set it.
    if (!container.OpenObject(uint32_t(id), uint32_t(id >> 32)))
        return;
    CSaveContainer::SFieldInfo field;
    // Anything but one byte is not ours to read.
    if (container.FindField(kAIActiveField, field) && field.size == 1)
        m_waypoint->active = container.GetFieldData(field)[0] != 0;
}

// Draws three circles of the point's radius around its centre, two of them turned by a quarter
// turn about X and Y, which together outline the sphere of reach.
void CNamedPoint::DebugRender(CRenderContext* context)
{
    (void)context;
    NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    if (!engine)
        return;
    static constexpr float kColour[4] = {0.7f, 0.7f, 0.1f, 1.0f};
    const float radius = m_waypoint->radius;
    CMatrix4f at;
    at.SetTranslation(m_world.GetTranslation());
    engine->DebugDrawCircles(at, radius, kColour);
    constexpr float kQuarterTurn = 1.57079633f;
    CMatrix4f turned;
    turned.SetRotationX(kQuarterTurn);
    turned.SetTranslation(m_world.GetTranslation());
    engine->DebugDrawCircles(turned, radius, kColour);
    turned.SetRotationY(kQuarterTurn);
    turned.SetTranslation(m_world.GetTranslation());
    engine->DebugDrawCircles(turned, radius, kColour);
}

void CNavMeshShape::SetProperties(const CPropertyContainer& node)
{
    CVector3f halfExtents;
    node.GetVec3(kAINavMeshHalfExtentsKey, halfExtents);
    // The box is symmetric about its own centre: half extents (2, 1, 3) give corners (-2, -1, -3)
    // and (2, 1, 3). Its place in the world is kept apart, in position.
    boxMin = -halfExtents;
    boxMax = halfExtents;
    CMatrix4f world;
    node.GetMatrix(AIObjectKey("world"), world);
    position = world.GetTranslation();
}
