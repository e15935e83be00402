/*
 * Turns the health of the structures in an area into a progress value between 0 and 1. Gather
 * picks the structures through the include and exclude boxes among the children, gives the chosen
 * ones a weak link back to the manager, and sums their total health and the damage they already
 * have. Those structures then report further damage through AddDamage, and UpdateBar works out the
 * progress anew. Once the goal is reached it sends the destroyed events and disables the manager.
 * Subscribed events switch the manager on and off or make it gather again.
 */
#include "Game/WorldObjects/Destruction/DestroyLocationManager.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Base/Scalar.h"
#include "Game/WorldObjects/Destruction/DlmTrigger.h"
#include "Game/WorldObjects/Destruction/GeometryObject.h"

#include <iterator>

namespace
{
uint32_t ManagerKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A box of no size still touches what it sits in; it marks nothing.
bool HasVolume(const CDlmTrigger& trigger)
{
    const CVector3f& half = trigger.GetBox().halfExtents;
    return half.x > 0.0f && half.y > 0.0f && half.z > 0.0f;
}
} // namespace

CDestroyLocationManager::~CDestroyLocationManager()
{
    // ShowBar was given a bare this pointer, so the bar is taken down before the object goes.
    if (CVireoGui* bridge = CVireoGui::GetInstance())
        bridge->HideBar(this);
}

const std::string& CDestroyLocationManager::GetBarName() const
{
    // Static because the caller gets a reference, which must outlive the call.
    static const std::string name = kBarName;
    return name;
}

void CDestroyLocationManager::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetMatrix(ManagerKey("world"), m_world);
    node.GetBool(ManagerKey("enabled"), m_enabled);
    node.GetBool(kInvertBarKey, m_invertBar);
    node.GetInt(kMinHealthKey, m_minHealth);
    node.GetInt(kMaxHealthKey, m_maxHealth);
    node.GetInt(kRequiredKey, m_required);
    node.GetInt(kAbsoluteKey, m_absolute);
    CSendEvent::Load(m_destroyedEvents, ManagerKey("location_destroyed"), "", node);
    CSendEvent::LoadAndSubscribe(m_enableEvents, ManagerKey("enable"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, ManagerKey("disable"), this, "", node);
    // The old subscription goes first, so a second reading of the properties starts from an
    // unsubscribed list.
    m_loadedEvents.Unsubscribe(this);
    m_loadedEvents.Parse(kLoadedEvent, "", true);
    m_loadedEvents.Subscribe(this);
}

void CDestroyLocationManager::PostLoad()
{
    CGameObject::PostLoad();
    // SetProperties merely stored the flag; this call acts on it, gathering and showing the bar if
    // it is set.
    SetEnabled(m_enabled);
}

void CDestroyLocationManager::SetEnabled(bool enabled)
{
    // Set before Gather runs, since Gather returns at once while the flag is false.
    m_enabled = enabled;
    CVireoGui* bridge = CVireoGui::GetInstance();
    if (!enabled)
    {
        if (bridge)
            bridge->HideBar(this);
        return;
    }
    Gather();
    // A bar owned by someone else stays theirs; progress is still tracked.
    if (bridge)
        bridge->ShowBar(this);
}

void CDestroyLocationManager::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (m_enableEvents.Contains(channel))
        SetEnabled(true);
    else if (m_disableEvents.Contains(channel))
        SetEnabled(false);
    else if (m_loadedEvents.Contains(channel))
        Gather();
}

bool CDestroyLocationManager::InHealthRange(const CGeometryObject& structure) const
{
    // Both limits are inclusive: with limits 100 and 500, a total of 500.0 passes and 500.5 does
    // not.
    const float total = structure.GetTotalHealth();
    return float(m_minHealth) <= total && total <= float(m_maxHealth);
}

CDestroyLocationManager::TStructures CDestroyLocationManager::StructuresInside(const CDlmTrigger& trigger)
{
    TStructures inside;
    for (const std::shared_ptr<CGameObject>& object : CGameObject::GetRegisteredObjects())
    {
        auto structure = std::dynamic_pointer_cast<CGeometryObject>(object);
        CAABB bounds;
        if (!structure || !structure->GetWorldBoundingBox(bounds))
            continue;
        COBB box;
        COBB::Set(bounds.min, bounds.max, box, CMatrix4f());
        if (box.Intersects(trigger.GetBox()))
            inside.insert(std::move(structure));
    }
    return inside;
}

void CDestroyLocationManager::Gather()
{
    // Leaving here keeps the sums and links of the last gathering as they were.
    if (!m_enabled || GetChildCount() == 0)
        return;
    // A set, so a structure touched by two include boxes is summed once.
    TStructures chosen;
    for (size_t i = 0; i < GetChildCount(); ++i)
        if (const auto include = std::dynamic_pointer_cast<CIncludeTrigger>(GetChild(i)))
            for (const std::shared_ptr<CGeometryObject>& structure : StructuresInside(*include))
                if (InHealthRange(*structure))
                    chosen.insert(structure);
    // Runs after all the includes, so the order of the children does not matter. Erase returns 0
    // for a structure that was not chosen, so this counts real removals.
    size_t excluded = 0;
    for (size_t i = 0; i < GetChildCount(); ++i)
    {
        const auto exclude = std::dynamic_pointer_cast<CExcludeTrigger>(GetChild(i));
        if (exclude && HasVolume(*exclude))
            for (const std::shared_ptr<CGeometryObject>& structure : StructuresInside(*exclude))
                if (InHealthRange(*structure))
                    excluded += chosen.erase(structure);
    }
    const std::weak_ptr<CDestroyLocationManager> self =
        std::static_pointer_cast<CDestroyLocationManager>(GetSelfPointer());
    // The sums start again from the structures' own figures, so gathering twice does not count
    // damage twice.
    m_total = 0.0f;
    m_damage = 0.0f;
    for (const std::shared_ptr<CGeometryObject>& structure : chosen)
    {
        structure->SetLocationManager(self);
        m_total += structure->GetTotalHealth();
        m_damage += structure->GetDamage();
    }
    m_chosen = std::move(chosen);
    DebugPrintf("CDestroyLocationManager: %zu structures gathered, total health %.1f\n", m_chosen.size(),
                double(m_total));
    // Gathering repeats as the location streams; the exclusion is told when it changes.
    if (excluded > 0 && excluded != m_reportedExcluded)
        DebugPrintf("CDestroyLocationManager: %zu structures, %zu excluded\n", m_chosen.size(), excluded);
    m_reportedExcluded = excluded;
    UpdateBar();
}

// The delta is what one destruction pass of a structure added to its damage, not its damage so
// far.
void CDestroyLocationManager::AddDamage(float delta)
{
    m_damage += delta;
    UpdateBar();
    DebugPrintf("CDestroyLocationManager: progress %.2f\n", double(m_progress));
}

void CDestroyLocationManager::UpdateBar()
{
    // Also keeps the division by m_total below from dividing by zero.
    if (m_total < kMinimumTotal)
        return;
    // With a total of 2000, damage of 500 and 50 required, the relative goal gives 0.25 * 2 = 0.5.
    // With the absolute flag, 1000 required is an amount of damage: 500 / 1000 = 0.5.
    float progress = 0.0f;
    if (m_required == 0)
        // No goal: done at the first damage, with no 0 x infinity on the bar.
        progress = m_damage > 0.0f ? 1.0f : 0.0f;
    else if (m_absolute != 0)
        progress = m_damage / float(m_required);
    else
        progress = (m_damage / m_total) * (100.0f / float(m_required));
    m_progress = SaturateF(progress);
    if (m_progress < kComplete)
        return;
    m_damage = m_total;
    m_progress = 1.0f;
    DebugPrintf("CDestroyLocationManager: goal reached, %zu structures\n", m_chosen.size());
    // Goes out while the manager is still enabled. Disabling it afterwards hides the bar and makes
    // ReportDamage of the structures pass it by.
    m_destroyedEvents.Send();
    SetEnabled(false);
}
