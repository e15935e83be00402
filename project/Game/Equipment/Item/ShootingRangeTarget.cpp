/*
 * Turns impact points on ring targets into points on the HUD. SetProperties fills the ring list
 * from the data; a ring stores its width, not its radius, so drawing and scoring both add the
 * widths up as they walk outward. ScoreImpact checks the player's area, asks the targets of the
 * collection in turn through RingAt, and hands the outcome to ShowPoints, which queues the text.
 */
#include "Game/Equipment/Item/ShootingRangeTarget.h"

#include "Base/PropertyContainer.h"
#include "Game/Gui/MessageManager.h"
#include "Game/Player/Player.h"
#include "GameSystem/Text/Locator.h"
#include "Graphics/DebugRenderer.h"

#include <cmath>
#include <cstdio>

namespace
{
uint32_t TargetKey(const char* name) { return CPropertyContainer::MakeKey(name); }

std::string TargetLocalised(const char* key)
{
    // Without a locator the key itself becomes the text, so the message still has a label.
    const CLocator* locator = CLocator::GetInstance();
    return locator ? locator->GetText(key) : std::string(key);
}

void QueueTargetMessage(const std::string& text, int32_t priority, int32_t kind)
{
    CMessageManager* messages = CMessageManager::GetInstance();
    if (!messages)
        return;
    CMessageManager::SMessage message;
    message.priority = priority;
    message.type = kind;
    message.texts.push_back(text);
    messages->Add(message);
    messages->ShowNext();
}
} // namespace

void CShootingRangeTarget::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    // Cleared so that a second call replaces the rings instead of appending to them.
    m_rings.clear();
    node.GetMatrix(TargetKey("world"), m_world);
    node.GetString(kDisplayNameKey, m_displayName);
    // Rings are numbered from 0 without gaps: a missing or zero width, or missing points, ends the
    // list and later entries go unread. Widths of 0.1, 0.1 and 0.2 give outer edges at 0.1, 0.2
    // and 0.4.
    for (int32_t i = 0;; ++i)
    {
        char key[32];
        std::snprintf(key, sizeof key, "target_radius%d", i);
        SRing ring;
        if (!node.GetFloat(TargetKey(key), ring.width) || ring.width == 0.0f)
            break;
        std::snprintf(key, sizeof key, "target_points%d", i);
        if (!node.GetInt(TargetKey(key), ring.points))
            break;
        m_rings.push_back(ring);
    }
}

bool CShootingRangeTarget::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

float CShootingRangeTarget::GetTotalWidth() const
{
    float total = 0.0f;
    for (const SRing& ring : m_rings)
        total += ring.width;
    return total;
}

void CShootingRangeTarget::DebugRender(CRenderContext* context)
{
    (void)context;
    constexpr int kSegments = 32;
    constexpr float kStep = 6.28318531f / float(kSegments);
    const CColor4f white(1.0f, 1.0f, 1.0f, 1.0f);
    // The face's plane is spanned by the first two rows (the third is its
    // normal, as scoring takes it).
    CVector3f across = m_world.GetRow(0);
    CVector3f up = m_world.GetRow(1);
    // Scale in the matrix would stretch the circles, so both axes are brought to unit length; a
    // zero axis stays as it is instead of being divided by zero.
    if (across.Length() > 0.0f)
        across = across * (1.0f / across.Length());
    if (up.Length() > 0.0f)
        up = up * (1.0f / up.Length());
    const CVector3f centre = m_world.GetTranslation();
    float radius = 0.0f;
    for (const SRing& ring : m_rings)
    {
        radius += ring.width;
        CVector3f previous = centre + across * radius;
        for (int k = 1; k <= kSegments; ++k)
        {
            const float a = float(k) * kStep;
            const CVector3f point = centre + across * (std::cos(a) * radius) + up * (std::sin(a) * radius);
            GetDebugRenderer().AddLine(previous, point, white, white);
            previous = point;
        }
    }
}

const CShootingRangeTarget::SRing* CShootingRangeTarget::RingAt(const CVector3f& point) const
{
    const CVector3f centre = m_world.GetTranslation();
    const CVector3f offset = point - centre;
    // The full 3D distance, so a point far in front of or behind the face is refused even when its
    // projection falls on a ring.
    if (offset.Length() > GetTotalWidth())
        return nullptr;
    // Distance from the centre within the face's plane.
    CVector3f normal = m_world.GetRow(2);
    const float normalLength = normal.Length();
    if (normalLength > 0.0f)
        normal = normal * (1.0f / normalLength);
    // Taking away the part along the normal leaves the in-plane offset: with normal (0, 0, 1),
    // (0.3, 0.4, 0.1) becomes (0.3, 0.4, 0) and r is 0.5.
    const CVector3f inPlane = offset - normal * CVector3f::Dot(offset, normal);
    const float r = inPlane.Length();
    float reach = 0.0f;
    // With three widths of 0.2 the edges lie at 0.2, 0.4 and 0.6, so r = 0.5 takes the third ring.
    // A point exactly on an edge counts for the inner ring.
    for (const SRing& ring : m_rings)
    {
        reach += ring.width;
        if (reach >= r)
            return &ring;
    }
    return nullptr;
}

bool CShootingRangeTarget::ScoreImpact(const CVector3f& point)
{
    const CPlayer* player = CPlayer::GetInstance();
    const uint32_t inRange = CPlayer::E_AREA_TARGET_RANGE | CPlayer::E_AREA_ARCHERY_RANGE;
    // Without a player nothing scores; either of the two area flags is enough.
    return ScoreImpact(point, player && (player->GetAreaFlags() & inRange) != 0);
}

bool CShootingRangeTarget::ScoreImpact(const CVector3f& point, bool playerInRange)
{
    if (!playerInRange)
        return false;
    // The first target with a ring at the point ends the search, so one impact scores at most
    // once.
    for (CShootingRangeTarget* target = GetFirst(); target; target = target->GetNext())
    {
        if (const SRing* ring = target->RingAt(point))
        {
            ShowPoints(target, ring);
            return true;
        }
    }
    // A miss inside the range still shows the zero text, whereas an impact outside it shows
    // nothing.
    ShowPoints(nullptr, nullptr);
    return false;
}

void CShootingRangeTarget::ShowPoints(const CShootingRangeTarget* target, const SRing* ring)
{
    const std::string label = TargetLocalised("[tvk_trapshooting_points]");
    std::string text;
    if (target && ring)
    {
        if (!target->m_displayName.empty())
            text = target->m_displayName + " - ";
        text += label + ": " + std::to_string(ring->points);
    }
    else
        text = label + ": 0";
    QueueTargetMessage(text, 2, 4);
}
