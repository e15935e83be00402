#pragma once
#include <cstdint>

// Reaches every live object of T without a registry: T derives from
// CCollection<T>, whose constructor appends the object to one process-wide
// list per class and whose destructor unlinks it. The list is in order of
// construction. Main thread only: the lists have no lock.
template <class T> class CCollection
{
public:
    CCollection() { Link(); }
    // A copy is a new object of its own: it joins the list, links and all.
    CCollection(const CCollection&) { Link(); }
    CCollection& operator=(const CCollection&) { return *this; }
    virtual ~CCollection() { Unlink(); }

    static T* GetFirst() { return ms_first; }
    static T* GetLast() { return ms_last; }
    static int32_t GetCount() { return ms_count; }
    T* GetNext() const { return m_next; }
    T* GetPrevious() const { return m_previous; }

private:
    static CCollection& Part(T* object) { return *static_cast<CCollection*>(object); }
    T* Self() { return static_cast<T*>(this); }

    void Link()
    {
        m_previous = ms_last;
        m_next = nullptr;
        if (ms_last)
            Part(ms_last).m_next = Self();
        else
            ms_first = Self();
        ms_last = Self();
        ++ms_count;
    }
    void Unlink()
    {
        --ms_count;
        if (ms_last == Self())
            ms_last = m_previous;
        if (ms_first == Self())
            ms_first = m_next;
        if (m_previous)
            Part(m_previous).m_next = m_next;
        if (m_next)
            Part(m_next).m_previous = m_previous;
    }

    static inline T* ms_first = nullptr;
    static inline T* ms_last = nullptr;
    static inline int32_t ms_count = 0;
    T* m_previous = nullptr;
    T* m_next = nullptr;
};
