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

    static T* GetFirst() { return Object(ms_first); }
    static T* GetLast() { return Object(ms_last); }
    static int32_t GetCount() { return ms_count; }
    T* GetNext() const { return Object(m_next); }
    T* GetPrevious() const { return Object(m_previous); }

private:
    // The links hold the collection part: while a T is being built or torn
    // down its collection part is not yet (or no longer) a T, so the cast to
    // T waits until somebody reads the list.
    static T* Object(CCollection* part) { return part ? static_cast<T*>(part) : nullptr; }

    void Link()
    {
        m_previous = ms_last;
        m_next = nullptr;
        if (ms_last)
            ms_last->m_next = this;
        else
            ms_first = this;
        ms_last = this;
        ++ms_count;
    }
    void Unlink()
    {
        --ms_count;
        if (ms_last == this)
            ms_last = m_previous;
        if (ms_first == this)
            ms_first = m_next;
        if (m_previous)
            m_previous->m_next = m_next;
        if (m_next)
            m_next->m_previous = m_previous;
    }

    static inline CCollection* ms_first = nullptr;
    static inline CCollection* ms_last = nullptr;
    static inline int32_t ms_count = 0;
    CCollection* m_previous = nullptr;
    CCollection* m_next = nullptr;
};
