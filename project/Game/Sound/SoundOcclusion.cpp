/*
 * Builds occluding polygons from a property node and keeps the sound core's geometry in step with
 * them. A subclass's SetProperties runs the base first, which reads flags, events and the matrix,
 * then reads its sizes, refills the polygons and calls RebuildIfDirty. The enabled flag and the
 * matrix are kept here, so they can arrive before a geometry exists and are applied again whenever
 * one is created. Later events change the flag or the matrix through the same setters.
 */
#include "Game/Sound/SoundOcclusion.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/World/WorldEventData.h"
#include "SoundLibrary/SoundSystem.h"
#include "SoundLibrary/SoundSystemCore.h"
#include "SoundLibrary/SoundUtilities.h"

#include <initializer_list>

namespace
{
uint32_t OcclusionKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A shape without any size key keeps its 1 m edges; worth a word.
void ReportMissingOcclusionSizes(const CPropertyContainer& node, const char* owner, std::initializer_list<const char*> keys)
{
    // One key present is enough to stay quiet: a plane with "size_x" alone keeps its other edge at
    // 1 m without a message.
    for (const char* key : keys)
        if (node.GetEntryKind(OcclusionKey(key)) != CPropertyContainer::kEntryNone)
            return;
    DebugPrintf("%s: no size given; its edges stay 1 m\n", owner);
}
} // namespace

CSoundOcclusionGeometry::CSoundOcclusionGeometry() { m_description.doubleSided = true; }

CSoundOcclusionGeometry::~CSoundOcclusionGeometry() = default;

void CSoundOcclusionGeometry::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    int32_t value = 0;
    if (node.GetInt(OcclusionKey("enabled"), value))
        SetEnabled(value != 0);
    if (node.GetInt(OcclusionKey("double_sided"), value))
    {
        m_description.doubleSided = value != 0;
        m_dirty = true;
    }
    // Both reads stand in their own statements; joined by || inside the condition, a found first
    // key would skip the second.
    const bool direct = node.GetFloat(OcclusionKey("occlusion_direct_path"), m_description.directOcclusion);
    const bool reverb = node.GetFloat(OcclusionKey("occlusion_reverb_mix"), m_description.reverbOcclusion);
    // Occlusion amounts go straight to a living geometry and need no rebuild; before there is one,
    // the description carries them to CreateGeometry.
    if ((direct || reverb) && m_geometry)
        m_geometry->SetOcclusion(m_description.directOcclusion, m_description.reverbOcclusion);
    CSendEvent::LoadAndSubscribe(m_enableEvent, OcclusionKey("event_enable"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvent, OcclusionKey("event_disable"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_receiveMatrixEvent, OcclusionKey("event_receive_matrix"), this, "", node);
    CMatrix4f world;
    if (node.GetMatrix(OcclusionKey("world"), world))
        SetTransform(world);
}

// A size of 4 gives a half of 2, so the shape spans -2 to 2. Without the key the half stays as it
// was and nothing is marked dirty.
void CSoundOcclusionGeometry::ReadHalfSize(const CPropertyContainer& node, const char* key, float& half)
{
    float size = 0.0f;
    if (!node.GetFloat(OcclusionKey(key), size))
        return;
    half = size * 0.5f;
    m_dirty = true;
}

void CSoundOcclusionGeometry::RebuildIfDirty()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    CreateGeometry();
}

void CSoundOcclusionGeometry::CreateGeometry()
{
    if (!NSoundLibrary::CSoundSystem::GetInstance())
        return;
    // Created at the origin; PlaceGeometry below moves it once a matrix is known. Assigning here
    // lets go of this object's hold on the previous geometry.
    m_geometry = NSoundLibrary::CSoundSystemCore::GetInstance()->CreateGeometry(m_description,
                                                                              CVector3f(0.0f, 0.0f, 0.0f));
    if (!m_geometry)
        return;
    // A new geometry has to be told the flag, or a rebuild would lose an earlier SetEnabled.
    m_geometry->SetActive(m_enabled);
    PlaceGeometry();
}

void CSoundOcclusionGeometry::PlaceGeometry()
{
    if (!m_geometry || !m_world)
        return;
    m_geometry->SetPosition(m_world->GetRow(3));
    m_geometry->SetRotation(m_world->GetRow(2), m_world->GetRow(1));
}

void CSoundOcclusionGeometry::SetTransform(const CMatrix4f& matrix)
{
    // The null pointer doubles as "no matrix yet", which GetTransform reports, so the matrix is
    // allocated on first use.
    if (!m_world)
        m_world = std::make_unique<CMatrix4f>();
    *m_world = matrix;
    PlaceGeometry();
}

bool CSoundOcclusionGeometry::GetTransform(CMatrix4f& matrix) const
{
    if (!m_world)
        return false;
    matrix = *m_world;
    return true;
}

void CSoundOcclusionGeometry::SetEnabled(bool enabled)
{
    // Not passed on to children: the geometry stands alone.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (m_geometry)
        m_geometry->SetActive(enabled);
}

// The three checks are independent: a channel used for both enable and disable ends up disabled,
// and a matrix event without a matrix leaves the transform alone.
void CSoundOcclusionGeometry::HandleEvent(CEventChannel* channel, void* data)
{
    if (m_enableEvent.Contains(channel))
        SetEnabled(true);
    if (m_disableEvent.Contains(channel))
        SetEnabled(false);
    if (m_receiveMatrixEvent.Contains(channel))
        if (const CMatrix4f* matrix = GetWorldEventData<CMatrix4f>(data))
            SetTransform(*matrix);
}

void CSoundOcclusionPlane::SetProperties(const CPropertyContainer& node)
{
    CSoundOcclusionGeometry::SetProperties(node);
    ReportMissingOcclusionSizes(node, "CSoundOcclusionPlane", {"size_x", "size_y"});
    ReadHalfSize(node, "size_x", m_halfX);
    ReadHalfSize(node, "size_y", m_halfY);
    // Replaces the list with one empty polygon, so loading again does not add a second quad.
    m_description.polygons.assign(1, {});
    NSoundLibrary::MakeQuadXY(m_description.polygons[0], -m_halfX, -m_halfY, m_halfX, m_halfY, 0.0f);
    RebuildIfDirty();
}

void CSoundOcclusionBox::SetProperties(const CPropertyContainer& node)
{
    CSoundOcclusionGeometry::SetProperties(node);
    ReportMissingOcclusionSizes(node, "CSoundOcclusionBox", {"size_x", "size_y", "size_z"});
    ReadHalfSize(node, "size_x", m_halfX);
    ReadHalfSize(node, "size_y", m_halfY);
    ReadHalfSize(node, "size_z", m_halfZ);
    m_description.polygons.clear();
    NSoundLibrary::MakeBoxPolygons(m_description.polygons, -m_halfX, -m_halfY, -m_halfZ, m_halfX, m_halfY, m_halfZ);
    RebuildIfDirty();
}
