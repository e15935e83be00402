/*
 * Gives an element its place in the tree and access to its attributes. Reads climb: FindUp asks
 * this element's map, then each ancestor's, with AttributeFor deciding what each relative may be
 * asked. Setters resolve the attribute, write to this element's own map and report to the hub only
 * if the map accepted the value. Child links and parent pointer are separate state: AppendChild,
 * InsertChildBefore and RemoveChild change only the links, SetParent only the pointer, and
 * inherited reads follow the pointer.
 */
#include "Kernel/VRElement.h"

#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRNodeState.h"

#include <cstring>

namespace Vireo
{
CElement::CElement(const STypeInfo2* record, CAttributeMap* map, CElementHub* hub, const ELEMENTREF& id,
                   int32_t owner)
    : m_Record(record), m_Id(id), m_Owner(owner), m_Hub(hub), m_Map(map)
{
}

CElement::~CElement() = default;

bool CElement::IsA(uint64_t classBit) const { return m_Record->IsA(classBit); }

void CElement::SetParent(CElement* parent)
{
    if (parent == m_Parent)
        return;
    m_Parent = parent;
    // Inherited values are read through m_Parent, so state derived from the old chain is dropped,
    // and only after the pointer has changed.
    InvalidateInheritedState(this);
}

// Refuses a child whose subtree already contains this element. With A holding B and B holding C,
// C.CanAdopt(A) walks down from A, meets C and returns false. The pending list replaces recursion,
// so a deep tree does not use up the call stack.
bool CElement::CanAdopt(const CElement* child) const
{
    if (!child || child == this)
        return false;
    // Walk the child's subtree by its links, which are what could close a
    // cycle, whatever the parent pointers say.
    TVector<const CElement*> pending;
    for (const CElement* node = child->m_FirstChild; node; node = node->m_NextSibling)
        pending.push_back(node);
    while (!pending.empty())
    {
        const CElement* node = pending.back();
        pending.pop_back();
        if (node == this)
            return false;
        for (const CElement* next = node->m_FirstChild; next; next = next->m_NextSibling)
            pending.push_back(next);
    }
    return true;
}

// Walks the address of each link rather than the nodes, so removing the first child needs no case
// of its own. Returns false if the child is not in this list; its parent pointer is left alone
// either way.
bool CElement::Unlink(CElement* child)
{
    CElement** link = &m_FirstChild;
    while (*link && *link != child)
        link = &(*link)->m_NextSibling;
    if (!*link)
        return false;
    *link = child->m_NextSibling;
    child->m_NextSibling = nullptr;
    return true;
}

bool CElement::AppendChild(CElement* child)
{
    if (!CanAdopt(child))
        return false;
    if (child->m_Parent)
        child->m_Parent->Unlink(child);
    // The child may stand in this list although its parent pointer names another element or none.
    // Without this step, appending a child that is already last would make it its own next
    // sibling.
    Unlink(child);
    CElement** link = &m_FirstChild;
    while (*link)
        link = &(*link)->m_NextSibling;
    *link = child;
    return true;
}

void CElement::RemoveChild(CElement* child) { Unlink(child); }

bool CElement::InsertChildBefore(CElement* child, CElement* sibling)
{
    if (!CanAdopt(child) || child == sibling)
        return false;
    // The sibling is checked before anything is unlinked, so a refused call leaves the lists as
    // they were. An empty list takes the child whatever the sibling is, even null.
    if (m_FirstChild)
    {
        bool listed = false;
        for (const CElement* node = m_FirstChild; node && !listed; node = node->m_NextSibling)
            listed = node == sibling;
        if (!listed)
            return false;
    }
    if (child->m_Parent)
        child->m_Parent->Unlink(child);
    Unlink(child);
    if (!m_FirstChild)
    {
        m_FirstChild = child;
        return true;
    }
    CElement** link = &m_FirstChild;
    // Needs no null test: the sibling was found in this list above and is not the child that was
    // just unlinked.
    while (*link != sibling)
        link = &(*link)->m_NextSibling;
    child->m_NextSibling = sibling;
    *link = child;
    return true;
}

CElement* CElement::GetReferencedElement(const ELEMENTREF* reference) const
{
    return reference ? m_Hub->GetElement(*reference) : nullptr;
}

// A declared key becomes this class's index; a key the class does not declare comes back
// unchanged, so the map can still be asked by key.
int32_t CElement::ResolveAttributeId(int32_t attribute) const
{
    const int32_t index = m_Record->FindIndex(attribute);
    return index >= 0 ? index : attribute;
}

int32_t CElement::GetAttributeIndex(int32_t attribute) const { return m_Map->GetAttributeIndex(attribute); }

// What a relative is asked for: a key as it stands (each class resolves it
// itself); an index only where the relative's class declares the same
// attribute there.
int32_t CElement::AttributeFor(const CElement& relative, int32_t attribute) const
{
    // Keys are negative as int32_t and indices are not, so the sign tells the two forms apart.
    if (attribute < 0 || relative.m_Record == m_Record)
        return attribute;
    const STypeInfo2& mine = *m_Record;
    const STypeInfo2& theirs = *relative.m_Record;
    // The range test must come first, since entries at or above a class's count are not declared
    // attributes. An index 3, for example, passes only if both classes have more than three
    // attributes and agree on the type and name of number 3.
    if (uint32_t(attribute) >= mine.count || uint32_t(attribute) >= theirs.count)
        return kNoAttribute;
    if (theirs.types[attribute] != mine.types[attribute] ||
        std::strcmp(theirs.names[attribute], mine.names[attribute]) != 0)
        return kNoAttribute;
    return attribute;
}

// The climb shared by the readers: it stops at the first element for which read returns true. A
// relative whose class lacks the attribute is skipped and the search goes on above it. With
// localOnly nonzero only this element is tried. The owner is written on success alone, so callers
// must not read it after false.
template <class TRead>
bool CElement::FindUp(int32_t attribute, int32_t localOnly, ELEMENTREF* owner, TRead read) const
{
    for (const CElement* element = this; element; element = localOnly ? nullptr : element->m_Parent)
    {
        const int32_t asked = AttributeFor(*element, attribute);
        if (asked == kNoAttribute || !read(*element, asked))
            continue;
        if (owner)
            *owner = element->m_Id;
        return true;
    }
    return false;
}

int32_t CElement::GetAttributeType(int32_t attribute, int32_t localOnly) const
{
    int32_t type = VT_NONE;
    FindUp(attribute, localOnly, nullptr, [&type](const CElement& element, int32_t asked) {
        // Each miss stores VT_NONE, so a climb that finds nothing returns VT_NONE too.
        type = element.m_Map->GetAttributeType(element.ResolveAttributeId(asked));
        return type != VT_NONE;
    });
    return type;
}

bool CElement::HasAttribute(int32_t attribute, int32_t localOnly, ELEMENTREF* owner) const
{
    return FindUp(attribute, localOnly, owner, [](const CElement& element, int32_t asked) {
        // Resolved anew for each element, because the same key can have a different index in
        // another class.
        return element.m_Map->HasValue(element.ResolveAttributeId(asked));
    });
}

// Generates the typed readers, each calling the map method of the same name. The map receives the
// attribute as asked, without ResolveAttributeId.
#define VR_ELEMENT_GETTER(Name, Type)                                                                        \
    bool CElement::Name(int32_t attribute, Type* value, int32_t localOnly, ELEMENTREF* owner) const          \
    {                                                                                                        \
        return FindUp(attribute, localOnly, owner, [value](const CElement& element, int32_t asked) {         \
            return element.m_Map->Name(asked, value);                                                        \
        });                                                                                                  \
    }
VR_ELEMENT_GETTER(GetByte, uint8_t)
VR_ELEMENT_GETTER(GetShort, uint16_t)
VR_ELEMENT_GETTER(GetLong, uint32_t)
VR_ELEMENT_GETTER(GetFloat, float)
VR_ELEMENT_GETTER(GetVector4, float)
VR_ELEMENT_GETTER(GetString, TString)
#undef VR_ELEMENT_GETTER

bool CElement::GetArray(int32_t attribute, void** elements, int32_t* count, int32_t localOnly,
                        ELEMENTREF* owner) const
{
    // The capture copies the two output pointers, so the map still writes to the caller's
    // variables.
    return FindUp(attribute, localOnly, owner, [=](const CElement& element, int32_t asked) {
        return element.m_Map->GetArray(asked, elements, count);
    });
}

bool CElement::GetArrayBytes(int32_t attribute, void** elements, int32_t* bytes, int32_t localOnly,
                             ELEMENTREF* owner) const
{
    return FindUp(attribute, localOnly, owner, [=](const CElement& element, int32_t asked) {
        return element.m_Map->GetArrayBytes(asked, elements, bytes);
    });
}

// The found flag, not the pointer, ends the climb: a null reported as found is returned in place
// of the default. The callers below pass the map a null default, because defaultValue may apply
// only after every level has missed.
template <class T, class TGet>
T* CElement::FindPointerUp(int32_t attribute, T* defaultValue, int32_t localOnly, TGet get) const
{
    T* result = defaultValue;
    FindUp(attribute, localOnly, nullptr, [&result, &get](const CElement& element, int32_t asked) {
        bool found = false;
        T* value = get(*element.m_Map, asked, &found);
        if (found)
            result = value;
        return found;
    });
    return result;
}

void* CElement::GetValuePtr(int32_t attribute, void* defaultValue, int32_t localOnly) const
{
    return FindPointerUp(attribute, defaultValue, localOnly,
                         [](const CAttributeMap& map, int32_t asked, bool* found) {
                             return map.GetValuePtr(asked, nullptr, found);
                         });
}

float* CElement::GetMatrixPtr(int32_t attribute, float* defaultValue, int32_t localOnly) const
{
    return FindPointerUp(attribute, defaultValue, localOnly,
                         [](const CAttributeMap& map, int32_t asked, bool* found) {
                             return map.GetMatrixPtr(asked, nullptr, found);
                         });
}

TString* CElement::GetStringPtr(int32_t attribute, TString* defaultValue, int32_t localOnly) const
{
    return FindPointerUp(attribute, defaultValue, localOnly,
                         [](const CAttributeMap& map, int32_t asked, bool* found) {
                             return map.GetStringPtr(asked, nullptr, found);
                         });
}

void* CElement::GetArrayData(int32_t attribute, void* defaultValue, int32_t search) const
{
    // The search argument has the opposite sense of localOnly: nonzero climbs to the parents, zero
    // becomes -1 and stays on this element.
    return FindPointerUp(attribute, defaultValue, search ? 0 : -1,
                         [](const CAttributeMap& map, int32_t asked, bool* found) {
                             return map.GetArrayData(asked, nullptr, found);
                         });
}

void CElement::Report(int32_t resolved)
{
    // The hub gets the address of this local, which is valid only during the call.
    const uint32_t key = uint32_t(resolved);
    m_Hub->OnAttributeChanged(this, &key);
}

// A write the map refuses (a value that does not fit the slot) is not
// reported: nothing changed.
#define VR_ELEMENT_SETTER(Name, Type)                                                                        \
    void CElement::Name(int32_t attribute, const Type* value)                                                \
    {                                                                                                        \
        const int32_t resolved = ResolveAttributeId(attribute);                                              \
        if (m_Map->Name(resolved, value, true))                                                              \
            Report(resolved);                                                                                \
    }
// Each setter resolves the attribute once, so the slot written and the change reported carry the
// same id. Parents and children are not written.
VR_ELEMENT_SETTER(SetBool, BOOLEAN)
VR_ELEMENT_SETTER(SetUChar, UINT8)
VR_ELEMENT_SETTER(SetLong, INT32)
VR_ELEMENT_SETTER(SetULong, UINT32)
VR_ELEMENT_SETTER(SetFloat, FLOAT)
VR_ELEMENT_SETTER(SetElementRef, ELEMENTREF)
VR_ELEMENT_SETTER(SetVector4, float)
VR_ELEMENT_SETTER(SetColor, UINT32)
VR_ELEMENT_SETTER(SetMatrix, float)
VR_ELEMENT_SETTER(SetString, TString)
#undef VR_ELEMENT_SETTER

#define VR_ELEMENT_ARRAY_SETTER(Name, Type)                                                                  \
    void* CElement::Name(int32_t attribute, const Type* elements, int32_t count)                             \
    {                                                                                                        \
        const int32_t resolved = ResolveAttributeId(attribute);                                              \
        void* stored = m_Map->Name(resolved, elements, count, true);                                         \
        if (stored)                                                                                          \
            Report(resolved);                                                                                \
        return stored;                                                                                       \
    }
VR_ELEMENT_ARRAY_SETTER(SetFloatArray, FLOAT)
VR_ELEMENT_ARRAY_SETTER(SetUCharArray, UINT8)
VR_ELEMENT_ARRAY_SETTER(SetElementRefArray, ELEMENTREF)
#undef VR_ELEMENT_ARRAY_SETTER

void CElement::NotifyAttributeChanged(int32_t attribute, int32_t localOnly)
{
    // Announces a change without writing anything. With localOnly zero every ancestor reports as
    // well, under its own id for the attribute; those whose class lacks it are passed over.
    Report(ResolveAttributeId(attribute));
    if (localOnly)
        return;
    for (CElement* ancestor = m_Parent; ancestor; ancestor = ancestor->m_Parent)
    {
        const int32_t asked = AttributeFor(*ancestor, attribute);
        if (asked != kNoAttribute)
            ancestor->Report(ancestor->ResolveAttributeId(asked));
    }
}

bool CElement::CopyAttribute(int32_t destination, int32_t sourceAttribute, const CElement& source)
{
    // Each side resolves through its own class record, since source and destination may differ in
    // class and so in index.
    const int32_t resolved = ResolveAttributeId(destination);
    if (!m_Map->CopyAttribute(resolved, source.ResolveAttributeId(sourceAttribute), *source.m_Map))
        return false;
    Report(resolved);
    return true;
}

// A scope of -1 stays on this element; other values carry the reset down the child links. The
// result speaks for this element only, as the children's results are ignored. Where a map refuses
// the reset, that branch ends and the elements below it keep their values.
bool CElement::ResetAttribute(int32_t attribute, int32_t scope)
{
    const int32_t resolved = ResolveAttributeId(attribute);
    if (!m_Map->ResetAttribute(resolved))
        return false;
    Report(resolved);
    if (scope == -1)
        return true;
    for (CChildIterator children(this); children.Current();)
    {
        // The iterator moves on before the child is reset, so the reports sent during the reset do
        // not find it still standing on that child.
        CElement* child = children.Next();
        // Starts from the caller's form of the attribute, not from resolved: a key lets each
        // child's class find its own index, while this class's index could mean another attribute
        // there.
        const int32_t asked = AttributeFor(*child, attribute);
        if (asked != kNoAttribute)
            child->ResetAttribute(asked, scope);
    }
    return true;
}
} // namespace Vireo
