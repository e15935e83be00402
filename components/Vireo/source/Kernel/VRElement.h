#pragma once

#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
class CAttributeMap;
class CElementHub;
struct STypeInfo2;

// A node of a presentation's element tree. It fronts its attribute map:
// names resolve against its own class, reads can search the ancestors, and
// every write is reported to the hub. The hub owns every element; links
// here never own what they point to.
//
// The local-only flag of the reads: non-zero asks this element only, zero
// walks up to the root. Owner ids report which element answered.
class CElement
{
public:
    CElement(const STypeInfo2* record, CAttributeMap* map, CElementHub* hub, const ELEMENTREF& id,
             int32_t owner);
    virtual ~CElement();
    CElement(const CElement&) = delete;
    CElement& operator=(const CElement&) = delete;

    const STypeInfo2* GetClassRecord() const { return m_Record; }
    const ELEMENTREF& GetId() const { return m_Id; }
    void SetId(ELEMENTREF id) { m_Id = id; }
    int32_t GetOwner() const { return m_Owner; }
    CElementHub* GetHub() const { return m_Hub; }
    CAttributeMap* GetAttributeMap() const { return m_Map; }
    bool IsA(uint64_t classBit) const;

    // Tree links. A child is never linked under itself or its own
    // descendant; a child linked here first leaves the list it was in.
    CElement* GetParent() const { return m_Parent; }
    // A new parent also throws away what the subtree cached from its old
    // ancestors (activity, opacity, transforms).
    void SetParent(CElement* parent);
    CElement* GetFirstChild() const { return m_FirstChild; }
    CElement* GetNextSibling() const { return m_NextSibling; }
    bool AppendChild(CElement* child);
    void RemoveChild(CElement* child);
    bool InsertChildBefore(CElement* child, CElement* sibling);
    // Whether linking child under this element keeps the tree a tree.
    bool CanAdopt(const CElement* child) const;

    class CChildIterator
    {
    public:
        explicit CChildIterator(const CElement* element) : m_Current(element->m_FirstChild) {}
        CElement* Current() const { return m_Current; }
        CElement* Next()
        {
            CElement* current = m_Current;
            m_Current = current->m_NextSibling;
            return current;
        }

    private:
        CElement* m_Current;
    };

    // The live element a reference names, or null for -1 and stale handles.
    CElement* GetReferencedElement(const ELEMENTREF* reference) const;

    int32_t ResolveAttributeId(int32_t attribute) const;
    int32_t GetAttributeIndex(int32_t attribute) const;
    int32_t GetAttributeType(int32_t attribute, int32_t localOnly) const;
    bool HasAttribute(int32_t attribute, int32_t localOnly, ELEMENTREF* owner) const;

    bool GetByte(int32_t attribute, uint8_t* value, int32_t localOnly, ELEMENTREF* owner) const;
    bool GetShort(int32_t attribute, uint16_t* value, int32_t localOnly, ELEMENTREF* owner) const;
    bool GetLong(int32_t attribute, uint32_t* value, int32_t localOnly, ELEMENTREF* owner) const;
    bool GetFloat(int32_t attribute, float* value, int32_t localOnly, ELEMENTREF* owner) const;
    bool GetVector4(int32_t attribute, float* value, int32_t localOnly, ELEMENTREF* owner) const;
    bool GetString(int32_t attribute, TString* value, int32_t localOnly, ELEMENTREF* owner) const;
    bool GetArray(int32_t attribute, void** elements, int32_t* count, int32_t localOnly,
                  ELEMENTREF* owner) const;
    bool GetArrayBytes(int32_t attribute, void** elements, int32_t* bytes, int32_t localOnly,
                       ELEMENTREF* owner) const;

    void* GetValuePtr(int32_t attribute, void* defaultValue, int32_t localOnly) const;
    float* GetMatrixPtr(int32_t attribute, float* defaultValue, int32_t localOnly) const;
    TString* GetStringPtr(int32_t attribute, TString* defaultValue, int32_t localOnly) const;
    // Its flag has the opposite sense: non-zero searches the ancestors.
    void* GetArrayData(int32_t attribute, void* defaultValue, int32_t search) const;

    void SetBool(int32_t attribute, const BOOLEAN* value);
    void SetUChar(int32_t attribute, const UINT8* value);
    void SetLong(int32_t attribute, const INT32* value);
    void SetULong(int32_t attribute, const UINT32* value);
    void SetFloat(int32_t attribute, const FLOAT* value);
    void SetElementRef(int32_t attribute, const ELEMENTREF* value);
    void SetVector4(int32_t attribute, const float* value);
    void SetColor(int32_t attribute, const UINT32* value);
    void SetMatrix(int32_t attribute, const float* value);
    void SetString(int32_t attribute, const TString* value);
    void* SetFloatArray(int32_t attribute, const FLOAT* elements, int32_t count);
    void* SetUCharArray(int32_t attribute, const UINT8* elements, int32_t count);
    void* SetElementRefArray(int32_t attribute, const ELEMENTREF* elements, int32_t count);

    void NotifyAttributeChanged(int32_t attribute, int32_t localOnly);
    bool CopyAttribute(int32_t destination, int32_t sourceAttribute, const CElement& source);
    // Scope -1: this element only; any other scope: the whole subtree,
    // except below an element that held no value.
    bool ResetAttribute(int32_t attribute, int32_t scope);

private:
    static constexpr int32_t kNoAttribute = 0x7FFFFFFF;

    int32_t AttributeFor(const CElement& relative, int32_t attribute) const;
    void Report(int32_t resolved);
    template <class TRead>
    bool FindUp(int32_t attribute, int32_t localOnly, ELEMENTREF* owner, TRead read) const;
    // The pointer the nearest holder of the attribute gives, else the default.
    template <class T, class TGet>
    T* FindPointerUp(int32_t attribute, T* defaultValue, int32_t localOnly, TGet get) const;
    bool Unlink(CElement* child);

    const STypeInfo2* m_Record;
    ELEMENTREF m_Id;
    int32_t m_Owner;
    CElementHub* m_Hub;
    CAttributeMap* m_Map;
    CElement* m_Parent = nullptr;
    CElement* m_FirstChild = nullptr;
    CElement* m_NextSibling = nullptr;
};
} // namespace Vireo
