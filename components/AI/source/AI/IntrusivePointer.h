#pragma once
#include <utility>

namespace NVumAI
{
// A counted reference to an object that counts its own holders (AddRef and
// Release, the last Release deleting it).
template <class T> class TIntrusivePointer
{
public:
    TIntrusivePointer() = default;
    // Adds a reference to the object.
    TIntrusivePointer(T* object) : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    TIntrusivePointer(const TIntrusivePointer& other) : TIntrusivePointer(other.m_object) {}
    TIntrusivePointer(TIntrusivePointer&& other) noexcept : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    template <class U> TIntrusivePointer(const TIntrusivePointer<U>& other) : TIntrusivePointer(other.Get())
    {
    }
    ~TIntrusivePointer() { Reset(); }

    TIntrusivePointer& operator=(TIntrusivePointer other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    // Takes over a reference the caller already owns (a new object's first).
    static TIntrusivePointer Adopt(T* object)
    {
        TIntrusivePointer pointer;
        pointer.m_object = object;
        return pointer;
    }

    void Reset()
    {
        if (T* object = std::exchange(m_object, nullptr))
            object->Release();
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const TIntrusivePointer& other) const { return m_object == other.m_object; }

private:
    T* m_object = nullptr;
};
} // namespace NVumAI
