/*
 * Draws the map screen of the device. The constructor builds the quads and reads the reserve's
 * icons from the settings; afterwards ShowClue, AddCross and AddMarker change what is shown, and
 * each Update places everything through WorldToScreen and appends it to the display. The ground is
 * four textured tiles that go straight to a render pass, with the icons, player arrow, clue
 * indicators and crosses handled as quads. m_icons owns all icons, while the two marker lists
 * point into it. One visual clue indicator is active at a time, and the audio one runs beside it.
 */
#include "Game/Equipment/Item/TervokMate/MapView.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Base/VertexPacking.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Equipment/Item/TervokMate/ClueAccess.h"
#include "Game/Equipment/Item/TervokMate/TervokMateServices.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "GameSystem/World/WorldTime.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/RenderBlockTervokMateDisplay.h"
#include "Graphics/RenderPass.h"
#include "System/Landscape/MapTexture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
uint32_t MapKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Shared by all icons and only ever increased, so a lower id means an icon numbered earlier.
// AddMarker relies on this to find its oldest marker.
int32_t g_mapIconCounter = 0;

// Ratio for the border placement; an icon straight above or beside the
// centre has none.
float EdgeRatio(float a, float b) { return b != 0.0f ? a / b : 0.0f; }

void SetUpQuad(CImageQuad& quad, const char* texture, bool inverted, uint16_t layer, float width,
               float height)
{
    quad.LoadTexture(texture, inverted);
    quad.layer = layer;
    quad.SetSize(width, height);
}

constexpr float kDigitSize = 0.08f;
// The map's indicators are black.
constexpr float kIndicatorTint[4] = {0.0f, 0.0f, 0.0f, 1.0f};

CVector2f NormalisedDirection(const SClue& clue)
{
    const float length = std::sqrt(clue.directionX * clue.directionX + clue.directionZ * clue.directionZ);
    // Written this way round, the test also catches a NaN length. A clue without a direction gets
    // the unit vector along x instead of a division by zero.
    if (!(length > 0.0f))
        return CVector2f(1.0f, 0.0f);
    return CVector2f(clue.directionX / length, clue.directionZ / length);
}

// Uniform in -1..1 from the population's generator.
float RandomSigned()
{
    CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
    return population ? population->RandomFloat(-1.0f, 1.0f) : 0.0f;
}
} // namespace

void CViewEntity::AppendQuads()
{
    // Hidden quads are handed over as well; their visible flag travels with them.
    for (IDisplayElement* quad : quads)
        m_display->Append(quad);
}

CMapIcon::CMapIcon(SGpsDisplay& display, const char* texture, bool invertTextureY,
                   const CVector3f& worldPosition, const CVector3f& iconDirection, float width, float height,
                   float offsetX, float offsetY, int32_t iconType)
    : CViewEntity(display, 1), direction(iconDirection), type(iconType)
{
    position = worldPosition;
    SetUpQuad(quad, texture, invertTextureY, 1, width, height);
    quad.SetOffset(offsetX, offsetY);
    // The list holds the address of this icon's own quad, so an icon must stay where it was built.
    // m_icons therefore stores pointers, which lets the vector grow without moving the icons.
    quads.push_back(&quad);
    Renumber();
}

void CMapIcon::Renumber() { id = ++g_mapIconCounter; }

// An ordinary icon is drawn wherever its world position falls, even outside the window. One with
// edge set is pulled back to the border, on the line from the centre to its real position, and
// drawn with kEdgeAlpha to show that it lies further off.
void CMapIcon::Update(float, const CVector3f&, const CVector3f&)
{
    const CVector2f p = m_display->WorldToScreen(position.x, position.z);
    if (!edge)
    {
        quad.SetPosition(p.x, p.y);
        quad.colour[3] = 1.0f;
        return;
    }
    // The window is centred on the camera.
    const float dx = p.x - 0.5f;
    const float dy = p.y - 0.5f;
    // The limits below apply to the quad's visible edges, so the offset is added here and taken
    // off again before SetPosition.
    float x = p.x + quad.offset.x;
    float y = p.y + quad.offset.y;
    bool held = false;
    // For a point at (-0.4, 0.3), dx is -0.9 and dy is -0.2, so the icon goes to x 0.05 and y 0.5
    // - 0.45 * 0.222 = 0.4. The four tests run in turn on the corrected values: if this y were
    // still above the top limit, the next test would move the icon along that border instead.
    if (x < 0.05f)
    {
        x = 0.05f;
        y = 0.5f - 0.45f * EdgeRatio(dy, dx);
        held = true;
    }
    if (y < 0.02f)
    {
        y = 0.02f;
        x = 0.5f - 0.48f * EdgeRatio(dx, dy);
        held = true;
    }
    if (x + quad.width > 0.92f)
    {
        x = 0.92f - quad.width;
        y = 0.5f + 0.42f * EdgeRatio(dy, dx);
        held = true;
    }
    if (y + quad.height > 0.98f)
    {
        y = 0.98f - quad.height;
        x = 0.5f + 0.48f * EdgeRatio(dx, dy);
        held = true;
    }
    quad.SetPosition(x - quad.offset.x, y - quad.offset.y);
    quad.colour[3] = held ? CMapView::kEdgeAlpha : 1.0f;
}

// A quad has a single position, so a number that repeats a digit needs a separate quad for each
// repeat. copiesPerDigit sets how many times one digit can appear in a number.
CNumberDisplay::CNumberDisplay(SGpsDisplay& display, uint16_t copiesPerDigit, bool inverted, uint16_t layer)
    : m_display(&display), m_copies(copiesPerDigit)
{
    char name[32];
    for (int d = 0; d < 10; ++d)
    {
        std::snprintf(name, sizeof(name), inverted ? "GPS\\%d_inv.dds" : "GPS\\%d.dds", d);
        m_digits[size_t(d)].resize(copiesPerDigit);
        for (CImageQuad& quad : m_digits[size_t(d)])
            SetUpQuad(quad, name, false, layer, kDigitSize, kDigitSize);
    }
}

void CNumberDisplay::SetDigitSize(float width, float height)
{
    for (auto& set : m_digits)
        for (CImageQuad& quad : set)
            quad.SetSize(width, height);
}

void CNumberDisplay::Draw()
{
    char text[24];
    // Pads with leading zeros: 7 with four minimum digits becomes 0007. A minus sign comes through
    // as text but is skipped in the loop, so only the digits are drawn.
    std::snprintf(text, sizeof(text), "%0*d", int(minimumDigits), value);
    m_used.fill(0);
    // cursor ends just past the last digit, and CMapView::Update uses it to attach the distance
    // label and the colon.
    cursor = position;
    for (const char* c = text; *c; ++c)
    {
        if (*c < '0' || *c > '9')
            continue;
        const int d = *c - '0';
        std::vector<CImageQuad>& set = m_digits[size_t(d)];
        const float advance = (d == 1 ? 0.625f : 0.75f) * kDigitSize;
        // A digit used more often than it has copies keeps its place but is
        // not drawn again.
        if (m_used[size_t(d)] >= m_copies || set.empty())
        {
            cursor.x += set.empty() ? advance : set.front().width * (d == 1 ? 0.625f : 0.75f);
            continue;
        }
        CImageQuad& quad = set[m_used[size_t(d)]++];
        quad.SetPosition(cursor.x, cursor.y);
        m_display->Append(&quad);
        // A 1 is narrower and advances less. With quads 0.08 wide, 17 moves the cursor by 0.05 and
        // then 0.06.
        cursor.x += quad.width * (d == 1 ? 0.625f : 0.75f);
    }
}

CClueIndicator::CClueIndicator(SGpsDisplay& display, const CTervokMate& device, const float tint[4])
    : CViewEntity(display, 3), m_device(&device)
{
    std::copy(tint, tint + 4, m_tint);
}

// Besides styling the quad, this registers it in quads, so the order of these calls is the order
// in which AppendQuads hands them over.
void CClueIndicator::SetUpIndicatorQuad(CImageQuad& quad, const char* texture, float width, float height,
                                        bool visible)
{
    SetUpQuad(quad, texture, false, 3, width, height);
    std::copy(m_tint, m_tint + 4, quad.colour);
    quad.visible = visible ? 1 : 0;
    quads.push_back(&quad);
}

// Gives -1 when the clue has no animal or there is no population manager; the callers pass that on
// to the tracking services as it is.
int32_t CClueIndicator::SourceSpecies() const
{
    const CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
    if (!population || !clue || !clue->animal)
        return -1;
    return population->FindAnimalTypeIndexOf(clue->animal->GetPopulation().GetType());
}

float CClueIndicator::SourceSpeed() const
{
    if (!clue || !clue->animal)
        return 0.0f;
    const CAnimalType& type = clue->animal->GetPopulation().GetType();
    // creatorFlag selects which of the type's two speeds the range estimates use, fleeing or
    // roaming.
    return clue->creatorFlag ? type.fleeSpeed : type.roamSpeed;
}

CDirectionalClue::CDirectionalClue(SGpsDisplay& display, const CTervokMate& device, const float tint[4])
    : CClueIndicator(display, device, tint)
{
    SetUpIndicatorQuad(arrow, "GPS\\TervokMateIconDirectionalClue.dds", 0.5f, 0.5f, true);
}

// The random error is drawn once per clue, not per frame, so the arrow keeps still while the clue
// is shown. A null source returns early and leaves the position and angle as they were.
void CDirectionalClue::SetClue(const SClue* source)
{
    clue = source;
    if (!clue)
        return;
    position = GetClueWorldPosition(*clue);
    const CVector2f n = NormalisedDirection(*clue);
    const float offset = m_device->GetServices().GetTrackingAngleOffset(SourceSpecies());
    // The offset is in radians, since it is added to the result of atan2, and the error lies
    // between minus and plus that amount.
    const float a = std::atan2(n.y, n.x) + RandomSigned() * offset;
    // A quarter turn minus a.
    arrow.sine = std::cos(a);
    // With no error this equals the direction itself: for (0, 1), a is a quarter turn, the sine is
    // 0 and the cosine 1, so the arrow is not rotated. CDirectionRangeClue sets the same pair
    // directly from the unit vector.
    arrow.cosine = std::sin(a);
}

void CDirectionalClue::Update(float, const CVector3f&, const CVector3f&)
{
    // The offset is half the arrow's width of 0.5, which centres it sideways on the clue.
    arrow.SetOffset(-0.25f, -0.046875f);
    const CVector2f p = m_display->WorldToScreen(position.x, position.z);
    arrow.SetPosition(p.x, p.y);
}

CRangeClue::CRangeClue(SGpsDisplay& display, const CTervokMate& device, const float tint[4])
    : CClueIndicator(display, device, tint)
{
    SetUpIndicatorQuad(ring, "GPS\\TervokMateIconRangeClue.dds", 0.0f, 0.0f, true);
    SetUpIndicatorQuad(dashedRing, "GPS\\TervokMateIconRangeClueDashed.dds", 0.0f, 0.0f, false);
}

void CRangeClue::SetClue(const SClue* source, float maxRadiusMetres)
{
    clue = source;
    if (!clue)
        return;
    position = GetClueWorldPosition(*clue);
    const float speed = SourceSpeed();
    const float offset = m_device->GetServices().GetTrackingRangeOffset(SourceSpecies());
    // Estimates how far the animal can have gone since it left the clue. With an age of 60 s, a
    // speed of 2 m/s and an offset of 30 m the radius is 150 m, converted to screen units. growth
    // then carries on from there at the same speed, so the age is not read again.
    radius = (clue->age * speed + offset) / kMetresPerScreen;
    maxRadius = maxRadiusMetres / kMetresPerScreen;
    growth = speed / kMetresPerScreen;
    // An earlier clue may have left the dashed ring showing, as this indicator is reused for each
    // clue.
    ring.visible = 1;
    dashedRing.visible = 0;
}

void CRangeClue::Update(float dt, const CVector3f&, const CVector3f&)
{
    radius += growth * dt;
    // At the maximum the ring stops growing and turns dashed, so the player sees that the estimate
    // has reached its limit.
    if (radius >= maxRadius)
    {
        radius = maxRadius;
        ring.visible = 0;
        dashedRing.visible = 1;
    }
    const CVector2f p = m_display->WorldToScreen(position.x, position.z);
    for (CImageQuad* quad : {&ring, &dashedRing})
    {
        quad->SetSize(2.0f * radius, 2.0f * radius);
        quad->SetPosition(p.x - radius, p.y - radius);
    }
}

CDirectionRangeClue::CDirectionRangeClue(SGpsDisplay& display, const CTervokMate& device, const float tint[4])
    : CClueIndicator(display, device, tint)
{
    SetUpIndicatorQuad(arrow, "GPS\\TervokMateIconDirectionalClue.dds", 1.0f, 1.0f, true);
    SetUpIndicatorQuad(arc, "GPS\\TervokMateIconArcClue.dds", 0.0f, 0.0f, true);
    SetUpIndicatorQuad(dashedArc, "GPS\\TervokMateIconArcClueDashed.dds", 0.0f, 0.0f, false);
}

// Combines the exact direction with the distance estimate. Unlike CDirectionalClue it adds no
// random error to the angle; the tracking offset affects the radius alone.
void CDirectionRangeClue::SetClue(const SClue* source, float maxRadiusMetres)
{
    clue = source;
    if (!clue)
        return;
    position = GetClueWorldPosition(*clue);
    const float speed = SourceSpeed();
    const float offset = m_device->GetServices().GetTrackingRangeOffset(SourceSpecies());
    // The extra 0.046875 is in screen units and matches the vertical offset the arrow gets in
    // Update.
    radius = (clue->age * speed + offset) / kMetresPerScreen + 0.046875f;
    maxRadius = maxRadiusMetres / kMetresPerScreen;
    growth = speed / kMetresPerScreen;
    const CVector2f n = NormalisedDirection(*clue);
    for (CImageQuad* quad : {&arrow, &arc, &dashedArc})
    {
        quad->sine = n.x;
        quad->cosine = n.y;
    }
    arc.visible = 1;
    dashedArc.visible = 0;
}

void CDirectionRangeClue::Update(float dt, const CVector3f&, const CVector3f&)
{
    radius += growth * dt;
    if (radius >= maxRadius)
    {
        radius = maxRadius;
        arc.visible = 0;
        dashedArc.visible = 1;
    }
    const CVector2f p = m_display->WorldToScreen(position.x, position.z);
    for (CImageQuad* quad : {&arc, &dashedArc})
    {
        quad->SetSize(2.0f * radius, 2.0f * radius);
        // These quads are rotated, so they are centred through the offset and positioned on the
        // clue itself; the unrotated rings of CRangeClue subtract the radius from the position
        // instead.
        quad->SetOffset(-radius, -radius);
        quad->SetPosition(p.x, p.y);
    }
    arrow.SetOffset(-0.5f, -0.046875f);
    arrow.SetPosition(p.x, p.y);
}

CAudioClue::CAudioClue(SGpsDisplay& display, const CTervokMate& device, const float tint[4])
    : CClueIndicator(display, device, tint)
{
    // Both quads use the same picture: icon keeps its size and marks the spot, while ring grows
    // around it as a pulse.
    for (CImageQuad* quad : {&icon, &ring})
    {
        SetUpIndicatorQuad(*quad, "GPS\\TervokMateIconRangeClue.dds", 0.1f, 0.1f, true);
        quad->SetOffset(-0.05f, -0.05f);
        quad->SetPosition(0.5f, 0.5f);
    }
}

// Shows the sound at a displaced spot, so the player learns roughly where it came from. The spot
// is chosen only while relocate is set; later triggers keep it and merely restore full brightness,
// so the marker does not jump about.
void CAudioClue::Trigger()
{
    if (!clue || !clue->animal)
        return;
    if (relocate)
    {
        const CVector3f where = GetClueWorldPosition(*clue);
        const CVector3f player = m_device->GetServices().GetPlayerPosition();
        const float d = HorizontalDistance(where, player);
        const float reach = m_device->GetServices().GetTrackingAudioOffset(SourceSpecies(), d);
        const float r1 = RandomSigned();
        const float r2 = RandomSigned();
        const float length = std::sqrt(r1 * r1 + r2 * r2);
        // Both draws 0: the spot stays on the sound.
        const float scale = length > 0.0f ? reach / length : 0.0f;
        position = CVector3f(where.x + r1 * scale, 0.0f, where.z + r2 * scale);
        relocate = false;
    }
    fade = 1.0f;
}

void CAudioClue::Update(float dt, const CVector3f&, const CVector3f&)
{
    // A full fade takes ten seconds. After that the marker is still updated and appended, but with
    // an alpha of 0.
    fade = std::max(fade - 0.1f * dt, 0.0f);
    const CVector2f p = m_display->WorldToScreen(position.x, position.z);
    icon.SetPosition(p.x, p.y);
    icon.colour[3] = fade;
    // One pulse lasts two seconds. Halfway through, the ring is 0.2 wide with an alpha of at most
    // 0.5; taking the smaller of the two values keeps it from outshining a fading icon.
    phase += 0.5f * dt;
    if (phase > 1.0f)
        phase = 0.0f;
    const float s = 0.1f + 0.2f * phase;
    ring.SetSize(s, s);
    ring.SetOffset(-s / 2.0f, -s / 2.0f);
    ring.SetPosition(p.x, p.y);
    ring.colour[3] = std::min(fade, 1.0f - phase);
}

CMapView::CMapView(SGpsDisplay& display, CTervokMate& device, const CPropertyContainer& settings,
                   int32_t reserve, const float displayValues[4])
    : CView(display, device), m_settings(std::make_unique<CPropertyContainer>(settings)), m_range(display, device, kIndicatorTint),
      m_directional(display, device, kIndicatorTint), m_directionRange(display, device, kIndicatorTint),
      m_audio(display, device, kIndicatorTint), m_distance(display, 6, true, 4),
      m_hours(display, 2, true, 4), m_minutes(display, 2, true, 4)
{
    for (auto& tile : m_tiles)
    {
        tile = std::make_unique<SDisplayPoolEntry>();
        NGraphicsEngine::CRenderBlockTervokMateDisplay& block = *tile->block;
        // Six vertices make the two triangles of a tile, the number UpdateTileGeometry writes.
        block.ReserveVertices(6);
        // Field order is aspect, scale, x and y offset.
        block.aspect = displayValues[0];
        // One display value serves both scales, so the array's third and fourth entries are the
        // offsets.
        block.scaleX = displayValues[1];
        block.scaleY = displayValues[1];
        block.offsetX = displayValues[2];
        block.offsetY = displayValues[3];
        block.primitiveCount = 2;
    }
    SetUpQuad(m_foreground, "GPS\\TervokMateMapForeground.dds", false, 5, 1.0f, 1.0f);
    SetUpQuad(m_clueInView, "GPS\\TervokMateClueInViewIndicator.dds", false, 6, 0.1f, 0.1f);
    m_clueInView.pulsing = 1;
    m_clueInView.SetPosition(0.098f, 0.85f);
    SetUpQuad(m_playerArrow, "GPS\\TervokMateIconPlayer.dds", false, 4, 0.125f, 0.125f);
    m_playerArrow.SetOffset(-0.0625f, -0.0425f);
    m_playerArrow.SetPosition(0.5f, 0.5f);
    SetUpQuad(m_distanceLabel, "GPS\\TervokMateLabelDistance.dds", false, 4, kDigitSize, kDigitSize);
    SetUpQuad(m_colon, "GPS\\colon_inv.dds", false, 4, kDigitSize, kDigitSize);
    m_hours.minimumDigits = 2;
    m_minutes.minimumDigits = 2;
    for (SCross& cross : m_crosses)
    {
        SetUpQuad(cross.quad, "GPS\\TervokMateIconCross.dds", false, 2, 0.04f, 0.04f);
        cross.quad.SetOffset(-0.02f, -0.02f);
        cross.quad.visible = 0;
    }
    Reset();

    // The flag is lowered while the icons load and then put back to its former value, not simply
    // to true, so a caller that had already lowered it is not disturbed.
    const bool syncLoadLock = NLibrary::g_syncLoadLock;
    NLibrary::g_syncLoadLock = false;
    DebugPrintf("\n-- Enabling CFile sync reading at LINE %d FILE '%s' --\n-- Reason: '%s'.\n", __LINE__,
                __FILE__, "Reloading map icons");
    ReadReserveIcons(reserve, *m_settings);
    NLibrary::g_syncLoadLock = syncLoadLock;
}

CMapView::~CMapView() = default;

// Clears what was gathered in use: the distance shown, the crosses and the clue indicators. Icons
// and markers are left alone.
void CMapView::Reset()
{
    m_distance.value = 0;
    for (SCross& cross : m_crosses)
    {
        cross.quad.visible = 0;
        cross.clue = nullptr;
        cross.serial = -1;
    }
    m_nextCross = 0;
    m_audio.fade = 0.0f;
    m_activeIndicator = nullptr;
}

void CMapView::ReadReserveIcons(int32_t reserve, const CPropertyContainer& settings)
{
    // The marker lists point into m_icons, so they are emptied along with it; otherwise they would
    // refer to destroyed icons.
    m_positionMarkers.clear();
    m_targetMarkers.clear();
    m_icons.clear();
    char name[32];
    std::snprintf(name, sizeof(name), "reserve_%d", reserve);
    const uint32_t key = MapKey(name);
    // A reserve without an entry in the settings gets no markers either, and AddMarker then
    // returns -1.
    if (settings.GetEntryKind(key) != CPropertyContainer::kEntryChild)
        return;
    const CPropertyContainer& node = settings.GetChild(key);
    for (const char* list : {"map_icons", "lodge_icons", "campsite_icons"})
    {
        const uint32_t listKey = MapKey(list);
        if (node.GetEntryKind(listKey) == CPropertyContainer::kEntryChild)
            ReadIconList(node.GetChild(listKey));
    }
    // One position marker is made when the settings give no number.
    int32_t markers = 1;
    node.GetInt(MapKey("num_map_view_markers"), markers);
    CreatePositionMarkers(markers);
    CreateTargetMarkers();
}

void CMapView::ReadIconList(const CPropertyContainer& list)
{
    // A key an entry leaves out keeps the previous entry's value.
    std::string texture;
    bool invert = false;
    CVector3f where;
    CVector3f direction(0.0f, 0.0f, 1.0f);
    float width = 0.0f, height = 0.0f, offsetX = 0.0f, offsetY = 0.0f;
    int32_t type = 0;
    for (auto it = list.FirstChild(); it != list.End(); it = list.NextChild(it))
    {
        const CPropertyContainer& entry = list.ChildAt(it);
        entry.GetString(MapKey("texture"), texture);
        entry.GetBool(MapKey("invertTextureY"), invert);
        entry.GetVec3(MapKey("position"), where);
        entry.GetVec3(MapKey("direction"), direction);
        entry.GetFloat(MapKey("width"), width);
        entry.GetFloat(MapKey("height"), height);
        entry.GetFloat(MapKey("offsetX"), offsetX);
        entry.GetFloat(MapKey("offsetY"), offsetY);
        entry.GetInt(MapKey("map_icon_type"), type);
        m_icons.push_back(
            std::make_unique<CMapIcon>(*m_viewDisplay, texture.empty() ? nullptr : texture.c_str(), invert,
                                       where, direction, width, height, offsetX, offsetY, type));
    }
}

// Markers are all made in advance and left inactive; AddMarker later switches them on. A count
// outside 0 to kMaxMarkers is logged and brought to the nearer limit.
void CMapView::CreatePositionMarkers(int32_t count)
{
    if (count < 0 || count > kMaxMarkers)
    {
        DebugPrintf("CMapView: %d position markers asked for, %d made\n", count, count < 0 ? 0 : kMaxMarkers);
        count = count < 0 ? 0 : kMaxMarkers;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        auto icon = std::make_unique<CMapIcon>(*m_viewDisplay, "GPS\\TervokMateIconMarker.dds", false,
                                               CVector3f(), CVector3f(0.0f, 0.0f, 1.0f), 0.04f, 0.04f, -0.02f,
                                               -0.02f, CMapIcon::kPositionMarkerType);
        icon->active = false;
        icon->edge = true;
        // The plain pointer must be taken before the move, which leaves icon empty.
        m_positionMarkers.push_back(icon.get());
        m_icons.push_back(std::move(icon));
    }
}

void CMapView::CreateTargetMarkers()
{
    for (int32_t i = 0; i < kTargetMarkerCount; ++i)
    {
        auto icon = std::make_unique<CMapIcon>(*m_viewDisplay, "GPS\\TervokMateIconTargetIndicator.dds",
                                               false, CVector3f(), CVector3f(0.0f, 0.0f, 1.0f), 0.08f, 0.08f,
                                               -0.04f, -0.04f, CMapIcon::kTargetMarkerType);
        icon->active = false;
        icon->edge = true;
        m_targetMarkers.push_back(icon.get());
        m_icons.push_back(std::move(icon));
    }
}

// Places a marker in the first inactive slot. When all are in use it takes over the one with the
// lowest id and returns the slot's index either way, or -1 if the list has no slots.
int32_t CMapView::AddMarker(std::vector<CMapIcon*>& list, const CVector3f& where)
{
    if (list.empty())
        return -1;
    size_t chosen = list.size();
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (!list[i]->active)
        {
            chosen = i;
            break;
        }
    }
    if (chosen == list.size())
    {
        chosen = 0;
        for (size_t i = 1; i < list.size(); ++i)
            if (list[i]->id < list[chosen]->id)
                chosen = i;
        // The new number makes this marker the newest, so the next takeover picks another. With
        // ids 11, 12 and 13, the first one is moved and gets a higher id, and 12 is next in line.
        list[chosen]->Renumber();
    }
    list[chosen]->active = true;
    list[chosen]->position = where;
    return int32_t(chosen);
}

// Finds the active icon of one type closest to the camera and makes it the sole one of that type
// held at the border, so distant icons do not crowd the edge. type also indexes m_hasNearest, and
// Update passes 0 and 1. Without a match, where and direction keep their old values and
// m_hasNearest tells that they are stale.
void CMapView::UpdateNearest(int32_t type, CVector3f& where, CVector3f& direction,
                             const CVector3f& cameraPosition)
{
    CMapIcon* nearest = nullptr;
    float best = 0.0f;
    for (const auto& icon : m_icons)
    {
        if (!icon->active || icon->type != type)
            continue;
        icon->edge = false;
        const CVector3f d = icon->position - cameraPosition;
        // Squared distances order the icons just as well, without a square root. Height counts
        // too, and on a tie the earlier icon wins.
        const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
        if (!nearest || distance < best)
        {
            nearest = icon.get();
            best = distance;
        }
    }
    m_hasNearest[type] = nearest != nullptr;
    if (!nearest)
        return;
    where = nearest->position;
    direction = nearest->direction;
    nearest->edge = true;
}

// Answers from the last Update, so the result is as old as that frame.
bool CMapView::GetNearestIcon(int32_t type, CVector3f& where, CVector3f& direction) const
{
    if (type < 0 || type > 1 || !m_hasNearest[type])
        return false;
    where = type == 0 ? m_nearest0Position : m_nearest1Position;
    direction = type == 0 ? m_nearest0Direction : m_nearest1Direction;
    return true;
}

void CMapView::Update(float dt, const CVector3f& cameraPosition, const CVector3f& cameraForward)
{
    m_viewDevice->SetSoftKeys(CTervokMate::QUAD_IDENTIFY, CTervokMate::QUAD_MAP);

    m_distance.value = int32_t(std::floor(m_viewDevice->GetDistanceTravelled()));
    m_distance.position = CVector2f(0.1f, 0.05f);
    m_distance.Draw();
    // Draw has just moved the cursor past the last digit; the label would be misplaced if this
    // came first.
    m_distanceLabel.SetPosition(m_distance.cursor.x, m_distance.cursor.y);
    m_viewDisplay->Append(&m_distanceLabel);

    const CWorldTime* time = CWorldTime::GetInstance();
    const float t = time ? time->timeOfDay : 0.0f;
    const int32_t hours = int32_t(t);
    m_hours.value = hours;
    // The fraction of the hour becomes whole minutes, rounded down: a time of 13.75 shows as
    // 13:45.
    m_minutes.value = int32_t((t - float(hours)) * 60.0f);
    m_hours.position = CVector2f(0.63f, 0.05f);
    m_hours.Draw();
    m_colon.SetPosition(m_hours.cursor.x, m_hours.cursor.y);
    m_viewDisplay->Append(&m_colon);
    m_minutes.position = CVector2f(m_colon.position.x + 0.025f, m_colon.position.y);
    m_minutes.Draw();

    UpdateTileTextures();
    UpdateTileGeometry();
    m_viewDisplay->Append(&m_foreground);

    // These calls set the edge flags that each icon's Update reads, so they must come before the
    // loop.
    UpdateNearest(0, m_nearest0Position, m_nearest0Direction, cameraPosition);
    UpdateNearest(1, m_nearest1Position, m_nearest1Direction, cameraPosition);
    for (const auto& icon : m_icons)
    {
        if (!icon->active)
            continue;
        icon->Update(dt, cameraPosition, cameraForward);
        icon->AppendQuads();
    }

    const float len = std::sqrt(cameraForward.x * cameraForward.x + cameraForward.z * cameraForward.z);
    // Looking straight up or down leaves no horizontal heading. The arrow then keeps its last
    // rotation.
    if (len > 0.0f)
    {
        m_playerArrow.sine = -cameraForward.x / len;
        m_playerArrow.cosine = cameraForward.z / len;
    }
    m_playerArrow.SetPosition(0.5f, 0.5f);
    m_viewDisplay->Append(&m_playerArrow);

    UpdateClueIndicator(dt);
    if (m_activeIndicator)
    {
        m_activeIndicator->Update(dt, cameraPosition, cameraForward);
        m_activeIndicator->AppendQuads();
    }
    m_audio.Update(dt, cameraPosition, cameraForward);
    m_audio.AppendQuads();
    UpdateCrosses();
}

// Lights the identify key while a clue is in range or a dead animal is looked at, and sounds an
// alert for an unknown clue. The alert fires once and is armed again only after a frame with
// neither, so walking straight from one unknown clue to the next stays silent.
void CMapView::UpdateClueIndicator(float dt)
{
    m_clueInView.Animate(dt);
    CImageQuad& lit = m_viewDevice->GetQuad(CTervokMate::QUAD_IDENTIFY_LIT);
    const SClue* inRange = m_viewDevice->GetClueInRange();
    if (inRange || m_viewDevice->GetLookedAtDeadAnimal())
    {
        m_viewDisplay->Append(&m_clueInView);
        lit.visible = 1;
        if (m_alertArmed && inRange && !m_viewDevice->IsClueKnown(*inRange))
        {
            m_viewDevice->PlayGuiSound(7);
            m_alertArmed = false;
        }
        return;
    }
    // The pulse is reset with the light, so it starts from full brightness next time.
    lit.visible = 0;
    lit.pulsePhase = 0.0f;
    lit.colour[3] = 1.0f;
    m_alertArmed = true;
}

void CMapView::UpdateCrosses()
{
    for (SCross& cross : m_crosses)
    {
        if (!cross.quad.visible)
            continue;
        // The pointer alone does not prove that this is still the clue that was marked. A changed
        // serial means the record now stands for another one, so the cross is dropped.
        if (cross.clue && GetClueSerial(*cross.clue) == cross.serial)
        {
            const CVector3f where = GetClueWorldPosition(*cross.clue);
            const CVector2f p = m_viewDisplay->WorldToScreen(where.x, where.z);
            cross.quad.SetPosition(p.x, p.y);
            m_viewDisplay->Append(&cross.quad);
            continue;
        }
        cross.quad.visible = 0;
        cross.clue = nullptr;
        cross.serial = -1;
    }
}

// Marks a clue once: a second call for the same clue and serial does nothing. If the record has
// since got a new serial, its old cross is taken over, so no record has two crosses. Otherwise
// slots are used in rotation, and once all are filled the next one in turn is overwritten.
void CMapView::AddCross(const SClue& clue)
{
    const int32_t serial = GetClueSerial(clue);
    SCross* taken = nullptr;
    for (SCross& cross : m_crosses)
    {
        if (cross.clue != &clue)
            continue;
        if (cross.serial == serial)
            return;
        taken = &cross;
        break;
    }
    if (!taken)
    {
        taken = &m_crosses[size_t(m_nextCross)];
        m_nextCross = (m_nextCross + 1) % kCrossCount;
    }
    taken->clue = &clue;
    taken->serial = serial;
    taken->quad.visible = 1;
    const CVector3f where = GetClueWorldPosition(clue);
    const CVector2f p = m_viewDisplay->WorldToScreen(where.x, where.z);
    taken->quad.SetPosition(p.x, p.y);
}

void CMapView::ShowClue(const SClue& clue, bool complete)
{
    const int32_t kind = GetClueIndicatorKind(clue);
    // A complete reading shows both direction and range whatever the clue's kind, except for kind
    // 4, which goes to the audio indicator.
    if (complete && kind != 4)
    {
        m_directionRange.SetClue(&clue, m_rangeClueMaxRadius);
        m_activeIndicator = &m_directionRange;
        return;
    }
    switch (kind)
    {
    case 1:
        m_directional.SetClue(&clue);
        m_activeIndicator = &m_directional;
        break;
    case 2:
        m_range.SetClue(&clue, m_rangeClueMaxRadius);
        m_activeIndicator = &m_range;
        break;
    case 3:
        m_directionRange.SetClue(&clue, m_rangeClueMaxRadius);
        m_activeIndicator = &m_directionRange;
        break;
    case 4:
        // m_activeIndicator is left as it is, so a sound can appear beside the indicator already
        // on the map.
        m_audio.clue = &clue;
        m_audio.Trigger();
        break;
    default:
        break;
    }
}

int32_t CMapView::CountActiveIcons() const
{
    int32_t count = 0;
    for (const auto& icon : m_icons)
        count += icon->active ? 1 : 0;
    return count;
}

// n counts active icons alone, so it runs from 0 to CountActiveIcons() - 1. Outside that range the
// result is false and the outputs are untouched.
bool CMapView::GetActiveIcon(int32_t n, int32_t& type, CVector3f& where) const
{
    for (const auto& icon : m_icons)
    {
        if (!icon->active)
            continue;
        if (n-- == 0)
        {
            type = icon->type;
            where = icon->position;
            return true;
        }
    }
    return false;
}

void CMapView::SetTileTransforms(const CMatrix4f& transform)
{
    // The two world slots alternate with the frame number. In frame 7 the parity is 1, so the
    // previous transform is read from slot 0, written in frame 6, and the new one goes to slot 1.
    // This needs a call in every frame; after a gap the previous transform would be older than one
    // frame.
    const uint32_t parity = NGraphicsEngine::GetGraphicsFrameCounter() & 1u;
    for (auto& tile : m_tiles)
    {
        tile->data.previousWorld = tile->data.world[1 - parity];
        tile->data.world[parity] = transform;
    }
}

void CMapView::UpdateTileTextures()
{
    // floor matters for negative coordinates: -10 belongs to cell -1, while a plain cast would
    // give 0.
    const int tx = int(std::floor(m_viewDisplay->mapLeft / 128.0f));
    const int tz = int(std::floor(m_viewDisplay->mapTop / 128.0f));
    const CMapTexture* maps = CMapTexture::GetInstance();
    // The order of these cells has to match origins in UpdateTileGeometry, since tile k takes its
    // texture from here and its place from there.
    const int cells[4][2] = {{tx, tz + 1}, {tx + 1, tz + 1}, {tx + 1, tz}, {tx, tz}};
    for (size_t k = 0; k < 4; ++k)
    {
        auto texture = maps ? maps->GetTexture(cells[k][0], cells[k][1]) : nullptr;
        m_tiles[k]->block->GetMaterial().SetTexture(0, texture);
    }
}

void CMapView::UpdateTileGeometry()
{
    const float left = m_viewDisplay->mapLeft;
    const float top = m_viewDisplay->mapTop;
    // Four cells cover the window wherever it starts, provided it is no more than 128 wide. A size
    // that is not positive falls back to 128.
    const float size = m_viewDisplay->mapSize > 0.0f ? m_viewDisplay->mapSize : 128.0f;
    const float X = std::floor(left / 128.0f) * 128.0f;
    const float Z = std::floor(top / 128.0f) * 128.0f;
    const float origins[4][2] = {{X, Z + 128.0f}, {X + 128.0f, Z + 128.0f}, {X + 128.0f, Z}, {X, Z}};
    const float white = PackUnitFloatsTo6Bit(1.0f, 1.0f, 1.0f, 1.0f);
    NGraphicsEngine::CRenderPass* pass = m_viewDisplay->layerPasses[0];
    for (size_t k = 0; k < 4; ++k)
    {
        const float x0 = origins[k][0];
        const float z0 = origins[k][1];
        const float corners[4][2] = {
            {x0, z0}, {x0, z0 + 128.0f}, {x0 + 128.0f, z0 + 128.0f}, {x0 + 128.0f, z0}};
        CImageQuad::SVertex v[4];
        const float s0x = (x0 - left) / size;
        const float s0y = (z0 - top) / size;
        for (int c = 0; c < 4; ++c)
        {
            const float sx = (corners[c][0] - left) / size;
            const float sy = (corners[c][1] - top) / size;
            // Clamping cuts each tile at the window's border, and the texture coordinate is
            // measured from the unclamped tile corner, so the picture is cropped, not squeezed.
            // With left 300 and size 128, the cell from 256 starts at -0.34375; its left edge is
            // clamped to 0 and samples the texture at 0.34375. A tile wholly outside shrinks to no
            // area.
            const float cx = std::min(1.0f, std::max(0.0f, sx));
            const float cy = std::min(1.0f, std::max(0.0f, sy));
            v[c] = {cx, 1.0f - cy, 0.0f, white, cx - s0x, cy - s0y};
        }
        const CImageQuad::SVertex triangles[6] = {v[0], v[1], v[2], v[0], v[2], v[3]};
        NGraphicsEngine::CRenderBlockTervokMateDisplay& block = *m_tiles[k]->block;
        // If the lock yields nothing, the tile is still queued, with the vertices it had before.
        if (void* locked = block.LockVertexBuffer())
        {
            std::memcpy(locked, triangles, sizeof(triangles));
            block.UnlockVertexBuffer();
        }
        block.primitiveCount = 2;
        if (pass && m_tiles[k]->instance)
            pass->AddInstanceToPass(m_tiles[k]->instance);
    }
}
