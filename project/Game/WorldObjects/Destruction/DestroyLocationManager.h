#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/Gui/VireoGui.h"
#include "Game/World/GameObject.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class CDlmTrigger;
class CGeometryObject;

// A destruction goal for an area: gathers the structures inside its include
// boxes and outside its exclude boxes, shows on the HUD bar the share of
// their health destroyed, and tells the world once the goal is reached.
class CDestroyLocationManager : public CGameObject, public NEvent::CEventHandler, public CVireoGui::IVireoBar
{
    GAMEOBJECT_IDENTITY("CDestroyLocationManager", "CDestroyLocationManager", CGameObject)

    static constexpr uint32_t kInvertBarKey = 0x38f842deu;
    static constexpr uint32_t kMinHealthKey = 0x56910621u;
    static constexpr uint32_t kMaxHealthKey = 0x77ddef29u;
    static constexpr uint32_t kRequiredKey = 0x1f7eaa20u;
    static constexpr uint32_t kAbsoluteKey = 0x64734c67u;
    static constexpr const char* kLoadedEvent = "__LocationFinishedLoading";
    static constexpr const char* kBarName = "hud_bar_04";
    // Below this the manager has nothing to measure.
    static constexpr float kMinimumTotal = 1e-7f;
    static constexpr float kComplete = 0.9999999f;

    using TStructures = std::set<std::shared_ptr<CGeometryObject>>;

    CDestroyLocationManager() = default;
    ~CDestroyLocationManager() override;
    CDestroyLocationManager(const CDestroyLocationManager&) = delete;
    CDestroyLocationManager& operator=(const CDestroyLocationManager&) = delete;

    void SetProperties(const CPropertyContainer& node) override;
    void PostLoad() override;
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override
    {
        matrix = m_world;
        return true;
    }
    // Not passed to the children.
    void SetEnabled(bool enabled) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    float GetBarValue() const override { return m_invertBar ? 1.0f - m_progress : m_progress; }
    const std::string& GetBarName() const override;

    // Links the structures inside and sums their health; only while enabled.
    void Gather();
    // A linked structure took more damage.
    void AddDamage(float delta);
    void UpdateBar();
    static TStructures StructuresInside(const CDlmTrigger& trigger);

    bool IsEnabled() const { return m_enabled; }
    float GetProgress() const { return m_progress; }
    float GetDamage() const { return m_damage; }
    float GetTotal() const { return m_total; }
    const TStructures& GetChosen() const { return m_chosen; }

private:
    bool InHealthRange(const CGeometryObject& structure) const;

    bool m_enabled = false;
    bool m_invertBar = false;
    float m_progress = 0.0f;
    float m_damage = 0.0f;
    size_t m_reportedExcluded = 0;
    float m_total = 0.0f;
    int32_t m_minHealth = 0;
    int32_t m_maxHealth = INT32_MAX;
    int32_t m_required = 100;
    int32_t m_absolute = 0;
    CMatrix4f m_world;
    TStructures m_chosen;
    CSendEvent m_destroyedEvents;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_loadedEvents;
};
