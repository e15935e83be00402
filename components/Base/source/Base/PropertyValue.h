#pragma once
#include "Base/PropertyPool.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CVector2f;
class CVector3f;
class CVector4f;
class CMatrix4f;

// One typed value of a property container: a type and one pointer-sized
// payload word, holding the number itself for ints and floats and an owning
// pointer for everything else. A value keeps its payloads in the storage it
// was made with (the heap, or the pools of game-world containers); copies
// into another storage duplicate the payload there.
class CPropertyValue
{
public:
    enum EType : int32_t
    {
        kTypeNone = 0,
        kTypeInt = 1,
        kTypeFloat = 2,
        kTypeString = 3,
        kTypeVec2 = 4,
        kTypeVec3 = 5,
        kTypeVec4 = 6,
        kTypeMat3x3 = 7, // reserved: nothing makes one
        kTypeMatrix = 8,
        kTypeIntList = 9,
        kTypeFloatList = 10,
    };
    using IntList = std::vector<int32_t>;
    using FloatList = std::vector<float>;

    CPropertyValue() = default;
    explicit CPropertyValue(EPropertyStorage storage) : m_storage(storage) {}
    // Heap storage. A null string becomes a copy of "", type 7 and unknown
    // types become type 0.
    CPropertyValue(const CPropertyValue& other);
    CPropertyValue(const CPropertyValue& other, EPropertyStorage storage);
    // Takes other's payload when it lives in the same storage, else copies.
    CPropertyValue(CPropertyValue&& other, EPropertyStorage storage);
    CPropertyValue& operator=(const CPropertyValue& other)
    {
        Assign(other);
        return *this;
    }
    ~CPropertyValue() { Clear(); }

    // Equal by type; reuses this value's payload when the types match.
    void Assign(const CPropertyValue& other);
    void Clear();

    EType GetType() const { return m_type; }
    EPropertyStorage GetStorage() const { return m_storage; }
    bool IsEmpty() const { return m_type == kTypeNone; }

    void SetInt(int32_t value);
    void SetFloat(float value);
    // A null text leaves a string value with a null payload, read as "".
    // The copy ends at the first zero byte.
    void SetString(const char* text);
    void SetString(const std::string& text) { SetString(text.c_str()); }
    void SetVec2(const CVector2f& value);
    void SetVec3(const CVector3f& value);
    void SetVec4(const CVector4f& value);
    void SetMatrix(const CMatrix4f& value);
    void SetIntList(const int32_t* values, size_t count);
    void SetIntList(const IntList& values) { SetIntList(values.data(), values.size()); }
    void SetFloatList(const float* values, size_t count);
    void SetFloatList(const FloatList& values) { SetFloatList(values.data(), values.size()); }

    // Strict by type: true and the output written only for exactly that type.
    bool GetInt(int32_t& out) const;
    bool GetFloat(float& out) const;
    bool GetString(std::string& out) const;
    bool GetVec2(CVector2f& out) const;
    bool GetVec3(CVector3f& out) const;
    bool GetVec4(CVector4f& out) const;
    bool GetMatrix(CMatrix4f& out) const;

    // The text of a string value ("" for a null payload or another type).
    const char* GetText() const;
    // The list of a list value, or null for any other type.
    const IntList* GetIntList() const;
    const FloatList* GetFloatList() const;

    // The payload word as a pointer (null for scalars and empties).
    const void* GetPayloadPointer() const;

private:
    template <class T> void ReplacePayload(EType type, T&& value);
    template <class T> void FreePayload();
    template <class T> T& Payload() const { return *static_cast<T*>(m_payload.pointer); }
    void CopyPayloadFrom(const CPropertyValue& other);
    char* NewText(const char* text);
    void FreeText();

    EType m_type = kTypeNone;
    EPropertyStorage m_storage = EPropertyStorage::Heap;
    union
    {
        int32_t integer;
        float real;
        void* pointer;
    } m_payload{};
};
