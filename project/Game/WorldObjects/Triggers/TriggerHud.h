#pragma once
#include "Base/PropertyContainer.h"
#include "Game/Gui/VireoGui.h"

#include <cstdint>
#include <string>

// The HUD element of a counting trigger: a bar, or the trigger's own kind
// (counter or timer), with its caption. The bridge hands each kind to one
// owner at a time, so hiding gives it back only when the trigger owns it.
template <class TOwner> class TTriggerHud
{
public:
    // Takes the HUD element when it is free.
    void SetVisible(bool visible)
    {
        if (m_shown == visible)
            return;
        m_shown = visible;
        if (!visible)
        {
            HideHud();
            return;
        }
        if (CVireoGui* bridge = CVireoGui::GetInstance())
        {
            if (m_bar)
                bridge->ShowBar(Owner());
            else
                ShowOwnKind(*bridge, Owner());
        }
    }
    bool IsShown() const { return m_shown; }
    const std::string& GetText() const { return m_text; }

protected:
    static constexpr uint32_t kHudBarKey = 0xa6c2ceb8u;

    ~TTriggerHud() = default;

    // The "bar", "visible" and "text" keys; an element already shown goes first.
    void ReadHud(const CPropertyContainer& node)
    {
        if (m_shown)
            SetVisible(false);
        m_bar = false;
        node.GetBool(kHudBarKey, m_bar);
        bool visible = false;
        node.GetBool(CPropertyContainer::MakeKey("visible"), visible);
        SetVisible(visible);
        m_text.clear();
        node.GetString(CPropertyContainer::MakeKey("text"), m_text);
    }

    void HideHud()
    {
        CVireoGui* bridge = CVireoGui::GetInstance();
        if (!bridge)
            return;
        if (m_bar)
            bridge->HideBar(Owner());
        else
            HideOwnKind(*bridge, Owner());
    }

    bool m_shown = false;
    bool m_bar = false;
    std::string m_text;

private:
    TOwner* Owner() { return static_cast<TOwner*>(this); }
    static void ShowOwnKind(CVireoGui& bridge, CVireoGui::IVireoCounter* owner) { bridge.ShowCounter(owner); }
    static void ShowOwnKind(CVireoGui& bridge, CVireoGui::IVireoTimer* owner) { bridge.ShowTimer(owner); }
    static void HideOwnKind(CVireoGui& bridge, const CVireoGui::IVireoCounter* owner) { bridge.HideCounter(owner); }
    static void HideOwnKind(CVireoGui& bridge, const CVireoGui::IVireoTimer* owner) { bridge.HideTimer(owner); }
};
