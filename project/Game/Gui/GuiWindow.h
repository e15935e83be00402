#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/SendEvent.h"

#include <cstdint>
#include <vector>

// A rectangle of the engine's own window tree, placed in screen-relative
// units (0..1) against its parent by its alignment. Windows are made by
// their users and hang below the GUI system's root.
class CGuiWindow
{
public:
    enum EFlags : uint8_t
    {
        E_MOUSE_INSIDE = 1 << 0,
        E_VISIBLE = 1 << 1,
        E_DIRTY = 1 << 2,
        E_OWN_LAYER = 1 << 4,
    };
    enum EAlign : uint8_t
    {
        E_ALIGN_START = 0,
        E_ALIGN_CENTRE = 1,
        E_ALIGN_END = 2,
    };
    static constexpr int kHiddenFrames = 5;

    CGuiWindow() = default;
    // Children lose their parent; the window leaves its own.
    virtual ~CGuiWindow();
    CGuiWindow(const CGuiWindow&) = delete;
    CGuiWindow& operator=(const CGuiWindow&) = delete;

    // Joins the parent's children, leaving the former parent; null detaches.
    virtual void SetParent(CGuiWindow* parent);
    virtual CGuiWindow* GetParent() const { return m_parent; }
    virtual void AddChild(CGuiWindow* child);
    virtual void RemoveChild(CGuiWindow* child);
    // Lays out the window and its subtree; the window's render data.
    virtual void* Update();
    virtual bool IsMouseOver() const { return (m_flags & E_MOUSE_INSIDE) != 0; }
    virtual void SetProperties(const CPropertyContainer& properties);
    virtual float GetAlpha() const { return float(m_alpha) / 255.0f; }
    virtual void SetAlpha(float alpha);
    virtual void SetClickEvents(const char* names) { m_clickEvents.Parse(names); }
    virtual void SetClickEvents(const CSendEvent& events) { m_clickEvents = events; }
    virtual void SetMouseOverEvents(const char* names) { m_mouseOverEvents.Parse(names); }
    virtual void SetMouseOverEvents(const CSendEvent& events) { m_mouseOverEvents = events; }
    virtual void SetMouseExitEvents(const char* names) { m_mouseExitEvents.Parse(names); }
    virtual void SetMouseExitEvents(const CSendEvent& events) { m_mouseExitEvents = events; }
    // Pixels against the absolute rectangle scaled by the screen.
    virtual bool HitTest(int32_t x, int32_t y) const;
    virtual void OnMouseLeave();
    virtual void OnMouseEnter();
    // After the position is computed, before the children.
    virtual void OnLayout() {}

    // Screen-relative size; sets the dirty bit.
    void SetSize(float width, float height);
    // Pixels of the GUI system's screen.
    void SetSizePixels(int32_t width, int32_t height);
    void SetPosition(float x, float y);
    void SetVisible(bool visible);
    bool IsVisible() const { return (m_flags & E_VISIBLE) != 0; }
    bool IsDirty() const { return (m_flags & E_DIRTY) != 0; }
    void SetAlignment(uint8_t alignment) { m_alignment = alignment, m_flags |= E_DIRTY; }
    // Depth-first from this window: itself, then its children in order.
    CGuiWindow* FindByNameId(uint32_t nameId);

    float GetAbsoluteX() const { return m_absoluteX; }
    float GetAbsoluteY() const { return m_absoluteY; }
    float GetAbsoluteWidth() const { return m_absoluteWidth; }
    float GetAbsoluteHeight() const { return m_absoluteHeight; }
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    uint8_t GetFlags() const { return m_flags; }
    uint8_t GetAlignment() const { return m_alignment; }
    uint8_t GetLayer() const { return m_layer; }
    void SetLayer(uint8_t layer) { m_layer = layer; }
    int32_t GetHiddenFrames() const { return m_hiddenFrames; }
    int32_t GetId() const { return m_id; }
    uint32_t GetNameId() const { return m_nameId; }
    uint32_t GetParentNameId() const { return m_parentNameId; }
    bool IsAlphaChanged() const { return m_alphaChanged; }
    const std::vector<CGuiWindow*>& GetChildren() const { return m_children; }
    const CSendEvent& GetClickEvents() const { return m_clickEvents; }

protected:
    bool m_alphaChanged = false;
    int32_t m_id = 0;
    float m_absoluteX = 0.0f;
    float m_absoluteY = 0.0f;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_absoluteWidth = 0.0f;
    float m_absoluteHeight = 0.0f;
    float m_width = 0.0f;
    float m_height = 0.0f;
    uint8_t m_flags = 0;
    uint8_t m_alignment = 0;
    uint8_t m_alpha = 255;
    uint8_t m_layer = 0;
    int32_t m_hiddenFrames = kHiddenFrames;
    uint32_t m_nameId = 0;
    uint32_t m_parentNameId = 0;
    CGuiWindow* m_parent = nullptr;
    void* m_renderData = nullptr;
    std::vector<CGuiWindow*> m_children;
    CSendEvent m_mouseOverEvents;
    CSendEvent m_mouseExitEvents;
    CSendEvent m_clickEvents;
};

// Reads of a window property node: a number may be stored as a float or an
// integer.
namespace NGuiProperties
{
bool ReadFloat(const CPropertyContainer& properties, const char* name, float& out);
bool ReadInt(const CPropertyContainer& properties, const char* name, int32_t& out);
} // namespace NGuiProperties
