#pragma once
#include "AI/MemoryPool.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Rtti.h"
#include "Base/Vector.h"

#include <string>

namespace NLibrary
{
class CStream;
}

namespace NVumAI
{
// A blackboard value: counted by its holders, returned to its pool with the
// last reference. Abstract: its kind is the concrete value class's.
class CBBVariantBase : public CRtti
{
public:
    CBBVariantBase() = default;
    CBBVariantBase(const CBBVariantBase&) = delete;
    CBBVariantBase& operator=(const CBBVariantBase&) = delete;

    void AddRef() { ++m_references; }
    void Release()
    {
        if (--m_references == 0)
            delete this;
    }
    int GetReferenceCount() const { return m_references; }

    // A new value of the same class (one reference), null when its pool is
    // exhausted.
    virtual CBBVariantBase* Clone() const = 0;
    // Same class and equal values.
    virtual bool Equals(const CBBVariantBase& other) const = 0;
    virtual void WriteToStream(NLibrary::CStream& stream) const = 0;
    // False when the stream ends or holds a value out of bounds.
    virtual bool ReadFromStream(NLibrary::CStream& stream) = 0;
    // Writes "Value".
    virtual void SaveToContainer(CPropertyContainer& container) const = 0;

protected:
    ~CBBVariantBase() override = default;

private:
    int m_references = 1;
};

// What each value type brings: its type-name text, equality, stream and
// container forms, and the shared default readers get on a type mismatch.
template <class T> struct SBBValueTraits;

template <class T>
class CBBVariantClass final : public CBBVariantBase, public TPoolAllocated<CBBVariantClass<T>>
{
    RTTI_CLASS_IDENTITY(SBBValueTraits<T>::kTypeName, CRtti)

public:
    explicit CBBVariantClass(const T& value = T()) : m_value(value) {}

    const T& Get() const { return m_value; }
    void Set(const T& value) { m_value = value; }

    CBBVariantBase* Clone() const override { return new CBBVariantClass(m_value); }
    bool Equals(const CBBVariantBase& other) const override
    {
        return other.IsKindOf(StaticClassId()) &&
               SBBValueTraits<T>::Equal(m_value, static_cast<const CBBVariantClass&>(other).m_value);
    }
    void WriteToStream(NLibrary::CStream& stream) const override
    {
        SBBValueTraits<T>::Write(stream, m_value);
    }
    bool ReadFromStream(NLibrary::CStream& stream) override
    {
        return SBBValueTraits<T>::Read(stream, m_value);
    }
    void SaveToContainer(CPropertyContainer& container) const override
    {
        SBBValueTraits<T>::Save(container, m_value);
    }

    // The stored T when the value is of this class; otherwise (null
    // included) a shared read-only default of T.
    static const T* GetValuePtr(const CBBVariantBase* value)
    {
        if (value && value->IsKindOf(StaticClassId()))
            return &static_cast<const CBBVariantClass*>(value)->m_value;
        static const T fallback = SBBValueTraits<T>::Default();
        return &fallback;
    }

private:
    T m_value;
};

// A length-prefixed text of at most 1,024 bytes that must lie in the stream;
// false otherwise.
bool ReadBoundedString(NLibrary::CStream& stream, std::string& text);

#define NVUMAI_BB_VALUE_TRAITS(Type, Name)                                                                   \
    template <> struct SBBValueTraits<Type>                                                                  \
    {                                                                                                        \
        static constexpr const char* kTypeName = Name;                                                       \
        static Type Default() { return Type(); }                                                             \
        static bool Equal(const Type& a, const Type& b) { return a == b; }                                   \
        static void Write(NLibrary::CStream& stream, const Type& value);                                     \
        static bool Read(NLibrary::CStream& stream, Type& value);                                            \
        static void Save(CPropertyContainer& container, const Type& value);                                  \
    };

NVUMAI_BB_VALUE_TRAITS(std::string, "CBBVariantClass<bb_variant_string>")
NVUMAI_BB_VALUE_TRAITS(int, "CBBVariantClass<int>")
NVUMAI_BB_VALUE_TRAITS(bool, "CBBVariantClass<bool>")
NVUMAI_BB_VALUE_TRAITS(float, "CBBVariantClass<float>")
NVUMAI_BB_VALUE_TRAITS(CVector3f, "CBBVariantClass<CVector3f>")
#undef NVUMAI_BB_VALUE_TRAITS

using CBBString = CBBVariantClass<std::string>;
using CBBInt = CBBVariantClass<int>;
using CBBBool = CBBVariantClass<bool>;
using CBBFloat = CBBVariantClass<float>;
using CBBVector = CBBVariantClass<CVector3f>;

// The streamable value types, sorted by type-name text: a type code is a
// position here. Every type is listed at once, so codes never change while
// the program runs. -1 for a class that is not streamed.
int GetStreamTypeCode(const CBBVariantBase& value);
// A new value of the type with that code (one reference); null for a code
// without a type or an exhausted pool.
CBBVariantBase* CreateStreamValue(int code);
} // namespace NVumAI
