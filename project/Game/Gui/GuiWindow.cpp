/*
 * Keeps a tree of windows and turns their parent-relative placement into absolute screen
 * fractions. Setters store local values and mostly just raise the dirty flag; Update then walks
 * from parent to child, recomputes dirty windows and passes the flag down. SetProperties fills a
 * window from a property node and links it below the root by name. HitTest reads the absolute
 * rectangle, so it answers for the last layout. The mouse handlers send events and offer click
 * events to CGuiSystem, where the highest layer wins. The tree holds plain pointers and owns none
 * of its windows.
 */
#include "Game/Gui/GuiWindow.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/Gui/GuiSystem.h"

#include <algorithm>
#include <string>

namespace NGuiProperties
{
bool ReadFloat(const CPropertyContainer& properties, const char* name, float& out)
{
    const uint32_t key = CPropertyContainer::MakeKey(name);
    if (properties.GetFloat(key, out))
        return true;
    int32_t whole = 0;
    if (!properties.GetInt(key, whole))
        return false;
    out = float(whole);
    return true;
}

// The integer form is tried first; a float is cut toward zero, so 2.9 becomes 2 and -2.9 becomes
// -2.
bool ReadInt(const CPropertyContainer& properties, const char* name, int32_t& out)
{
    const uint32_t key = CPropertyContainer::MakeKey(name);
    if (properties.GetInt(key, out))
        return true;
    float value = 0.0f;
    if (!properties.GetFloat(key, value))
        return false;
    out = int32_t(value);
    return true;
}
} // namespace NGuiProperties

namespace
{
// A plain key, or on a wide screen its "widescreen_" form unless that is
// missing or -1. Missing values are 0.
float ReadWindowPlacement(const CPropertyContainer& properties, const char* key, bool wide)
{
    float value = 0.0f;
    if (wide && NGuiProperties::ReadFloat(properties, (std::string("widescreen_") + key).c_str(), value) &&
        value != -1.0f)
        return value;
    // The widescreen read may have left -1 here, which would otherwise be returned when the plain
    // key is missing too.
    value = 0.0f;
    NGuiProperties::ReadFloat(properties, key, value);
    return value;
}

// For a parent of 1.0 and a size of 0.25, centre gives 0.375 and end gives 0.75; other values
// align to the start. A window larger than its parent gets a negative offset.
float AlignedWindowOffset(uint8_t alignment, float parentSize, float size)
{
    switch (alignment)
    {
    case CGuiWindow::E_ALIGN_CENTRE:
        return (parentSize - size) * 0.5f;
    case CGuiWindow::E_ALIGN_END:
        return parentSize - size;
    default:
        return 0.0f;
    }
}
} // namespace

CGuiWindow::~CGuiWindow()
{
    // Children are not deleted. Their link is cleared so that their own destructors do not reach
    // back into this window.
    for (CGuiWindow* child : m_children)
        child->m_parent = nullptr;
    m_children.clear();
    // The parent would otherwise keep a pointer to a destroyed window and update it.
    if (m_parent)
        m_parent->RemoveChild(this);
}

// Setting the same parent again returns early, which keeps the window's place among its siblings.
void CGuiWindow::SetParent(CGuiWindow* parent)
{
    if (parent == m_parent || parent == this)
        return;
    if (m_parent)
        m_parent->RemoveChild(this);
    if (parent)
        parent->AddChild(this);
}

void CGuiWindow::AddChild(CGuiWindow* child)
{
    if (!child || child == this || child->m_parent == this)
        return;
    if (child->m_parent)
        child->m_parent->RemoveChild(child);
    child->m_parent = this;
    // The absolute position depends on the parent, so joining a new one calls for a fresh layout.
    child->m_flags |= E_DIRTY;
    m_children.push_back(child);
}

// A window that is not in this list is left alone, including its link to another parent.
void CGuiWindow::RemoveChild(CGuiWindow* child)
{
    const auto at = std::find(m_children.begin(), m_children.end(), child);
    if (at == m_children.end())
        return;
    m_children.erase(at);
    child->m_parent = nullptr;
}

// With duplicate ids the first match wins. Unnamed windows hold id 0, so a search for 0 finds the
// first of those.
CGuiWindow* CGuiWindow::FindByNameId(uint32_t nameId)
{
    if (m_nameId == nameId)
        return this;
    for (CGuiWindow* child : m_children)
        if (CGuiWindow* found = child->FindByNameId(nameId))
            return found;
    return nullptr;
}

void CGuiWindow::SetSize(float width, float height)
{
    m_width = width;
    m_height = height;
    m_flags |= E_DIRTY;
}

// On a 1920 wide screen 480 pixels become 0.25. With no GUI system or a zero screen size the
// divisor is 1, which avoids dividing by zero.
void CGuiWindow::SetSizePixels(int32_t width, int32_t height)
{
    const CGuiSystem* gui = CGuiSystem::GetInstance();
    const float screenWidth = gui && gui->GetScreenWidth() ? float(gui->GetScreenWidth()) : 1.0f;
    const float screenHeight = gui && gui->GetScreenHeight() ? float(gui->GetScreenHeight()) : 1.0f;
    SetSize(float(width) / screenWidth, float(height) / screenHeight);
}

void CGuiWindow::SetPosition(float x, float y)
{
    if (x == m_x && y == m_y)
        return;
    m_x = x;
    m_y = y;
    m_flags |= E_DIRTY;
}

// Update skips hidden windows without clearing their dirty flag, so a window shown later is laid
// out at once.
void CGuiWindow::SetVisible(bool visible)
{
    m_flags = uint8_t(visible ? (m_flags | E_VISIBLE) : (m_flags & ~E_VISIBLE));
    m_flags |= E_DIRTY;
}

void CGuiWindow::SetAlpha(float alpha)
{
    // The product is cut, not rounded: 0.5 is stored as 127 and GetAlpha then returns about 0.498.
    m_alpha = uint8_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
    m_alphaChanged = true;
}

void CGuiWindow::SetProperties(const CPropertyContainer& properties)
{
    CGuiSystem* gui = CGuiSystem::GetInstance();
    CGuiWindow* root = gui ? gui->GetRootWindow() : nullptr;
    std::string text;
    if (properties.GetStringByName("name", text))
    {
        m_nameId = MakeKeyFromString(text.c_str());
        // If the search meets another window with this name, that one is detached but not
        // destroyed, so the name leads to the new holder. The root is exempt.
        if (!text.empty() && root)
            if (CGuiWindow* namesake = root->FindByNameId(m_nameId); namesake && namesake != this && namesake != root)
                namesake->SetParent(nullptr);
    }
    // The root is the fallback when the parent name is missing, unknown or the window's own. The
    // named parent must already hang in the tree, since the lookup happens only here.
    CGuiWindow* parent = root;
    if (properties.GetStringByName("parent_name", text))
    {
        m_parentNameId = MakeKeyFromString(text.c_str());
        if (CGuiWindow* named = root ? root->FindByNameId(m_parentNameId) : nullptr; named && named != this)
            parent = named;
    }
    if (parent && parent != this)
        SetParent(parent);

    // 16:9 is about 1.78 and counts as wide; 4:3 is about 1.33 and does not.
    const bool wide = gui && gui->GetAspectRatio() > 1.5f;
    SetPosition(ReadWindowPlacement(properties, "pos_x", wide), ReadWindowPlacement(properties, "pos_y", wide));
    SetSize(ReadWindowPlacement(properties, "size_x", wide), ReadWindowPlacement(properties, "size_y", wide));

    int32_t value = 0;
    // Both flags are cleared first, so a node without "visible" makes the window hidden, and one
    // without "own_layer" makes it take its layer from its parent.
    m_flags &= uint8_t(~(E_VISIBLE | E_OWN_LAYER));
    if (NGuiProperties::ReadInt(properties, "visible", value) && value != 0)
        m_flags |= E_VISIBLE;
    if (NGuiProperties::ReadInt(properties, "own_layer", value) && value != 0)
        m_flags |= E_OWN_LAYER;
    // Horizontal alignment sits in the low four bits and vertical in the high four: horizontal 1
    // with vertical 2 is 0x21. A missing property keeps its half.
    if (NGuiProperties::ReadInt(properties, "align_horizontal", value))
        m_alignment = uint8_t((m_alignment & 0xF0) | (value & 0x0F));
    if (NGuiProperties::ReadInt(properties, "align_vertical", value))
        m_alignment = uint8_t((m_alignment & 0x0F) | (value & 0x0F) << 4);
    // This lasts only with E_OWN_LAYER or without a parent; otherwise Update replaces it with the
    // parent's layer plus one.
    if (NGuiProperties::ReadInt(properties, "layer", value))
        m_layer = uint8_t(value);
    NGuiProperties::ReadInt(properties, "id", m_id);

    if (properties.GetStringByName("on_mouse_over_msg", text))
        m_mouseOverEvents.Parse(text.c_str());
    if (properties.GetStringByName("on_mouse_exit_msg", text))
        m_mouseExitEvents.Parse(text.c_str());
    if (properties.GetStringByName("click_msg", text))
        m_clickEvents.Parse(text.c_str());
    m_flags |= E_DIRTY;
}

void* CGuiWindow::Update()
{
    if (!IsVisible())
    {
        // The count restarts while hidden and drops by one per visible Update, so OnMouseEnter
        // accepts clicks only after five of them. Returning here also skips the whole subtree.
        m_hiddenFrames = kHiddenFrames;
        return m_renderData;
    }
    if (m_hiddenFrames > 0)
        --m_hiddenFrames;
    if (!m_parent)
    {
        m_absoluteX = m_x;
        m_absoluteY = m_y;
        m_absoluteWidth = m_width;
        m_absoluteHeight = m_height;
    }
    else
    {
        if (!(m_flags & E_OWN_LAYER))
            m_layer = uint8_t(m_parent->m_layer + 1);
        // The parent clears its own flag only after updating its children, so it is still readable
        // here. Clearing it earlier would leave children at their old place.
        if (m_parent->IsDirty())
            m_flags |= E_DIRTY;
        if (IsDirty())
        {
            const CGuiWindow& p = *m_parent;
            // The window's own position is in screen fractions, not fractions of the parent.
            // Centred with width 0.25 and position 0 in a parent at 0.5 with width 0.5, it lands
            // at 0.5 + 0 + 0.125 = 0.625.
            m_absoluteX = p.m_absoluteX + m_x + AlignedWindowOffset(m_alignment & 0x0F, p.m_absoluteWidth, m_width);
            m_absoluteY = p.m_absoluteY + m_y + AlignedWindowOffset(m_alignment >> 4, p.m_absoluteHeight, m_height);
            m_absoluteWidth = m_width;
            m_absoluteHeight = m_height;
        }
    }
    OnLayout();
    for (CGuiWindow* child : m_children)
        child->Update();
    m_flags &= uint8_t(~E_DIRTY);
    return m_renderData;
}

// Both edges count as inside, so neighbours sharing a border both report a hit on it. At 0.25 with
// width 0.5 on a 1920 wide screen, x from 480 to 1440 hits. Visibility is not considered.
bool CGuiWindow::HitTest(int32_t x, int32_t y) const
{
    const CGuiSystem* gui = CGuiSystem::GetInstance();
    if (!gui)
        return false;
    const float width = float(gui->GetScreenWidth());
    const float height = float(gui->GetScreenHeight());
    const float px = float(x);
    const float py = float(y);
    return m_absoluteX * width <= px && px <= (m_absoluteX + m_absoluteWidth) * width &&
           m_absoluteY * height <= py && py <= (m_absoluteY + m_absoluteHeight) * height;
}

// The mouse-over events go out once per entry, but the click target is offered on each call. A
// layer must exceed the current one, so on a tie the first window keeps the click; the initial -1
// lets layer 0 qualify.
void CGuiWindow::OnMouseEnter()
{
    if (!(m_flags & E_MOUSE_INSIDE))
    {
        m_flags |= E_MOUSE_INSIDE | E_DIRTY;
        m_mouseOverEvents.Send();
    }
    CGuiSystem* gui = CGuiSystem::GetInstance();
    if (gui && !m_clickEvents.IsEmpty() && m_hiddenFrames == 0 && int32_t(m_layer) > gui->GetClickLayer())
        gui->SetClickTarget(m_layer, m_clickEvents);
}

void CGuiWindow::OnMouseLeave()
{
    if (!(m_flags & E_MOUSE_INSIDE))
        return;
    m_flags &= uint8_t(~E_MOUSE_INSIDE);
    m_flags |= E_DIRTY;
    m_mouseExitEvents.Send();
}
