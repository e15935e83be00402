#pragma once
#include "Base/Profiler.h"
#include "Base/SymbolTable.h"

#include <cstdint>
#include <string>

namespace zvk
{
// A name interned in the one table of its tag: comparing two is comparing two
// ids. Every live value holds a reference on the table; the first value of a
// tag creates it and the last deletes it, so ids of a later table of the same
// tag mean nothing to an earlier one.
template <class Tag> class idstring
{
public:
    idstring() : m_id(0)
    {
        PROFILE_SCOPE("idstring::idstring", "GAME");
        init_ptr();
    }
    // Not validated; the text of an id never issued is "".
    explicit idstring(int32_t id) : m_id(id)
    {
        PROFILE_SCOPE("idstring::idstring", "GAME");
        init_ptr();
    }
    idstring(const char* text) : m_id(0)
    {
        PROFILE_SCOPE("idstring::idstring", "GAME");
        init_ptr();
        if (text)
            m_id = Table().string_to_id(text);
    }
    idstring(const std::string& text) : m_id(0)
    {
        PROFILE_SCOPE("idstring::idstring", "GAME");
        init_ptr();
        m_id = Table().string_to_id(text);
    }
    idstring(const idstring& other) : m_id(other.m_id)
    {
        PROFILE_SCOPE("idstring::idstring", "GAME");
        // The source holds a reference, so the table is alive: no binding needed.
        ms_binding.references.fetch_add(1, std::memory_order_relaxed);
    }
    ~idstring()
    {
        CSymbolTableBase* table = ms_binding.table.load(std::memory_order_acquire);
        if (ms_binding.references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            ReleaseSymbolTableSlow(ms_binding, table);
    }
    // Both values already hold a reference on the same table.
    idstring& operator=(const idstring& other)
    {
        m_id = other.m_id;
        return *this;
    }

    bool operator==(const idstring& other) const { return m_id == other.m_id; }
    bool operator!=(const idstring& other) const { return m_id != other.m_id; }
    bool operator<(const idstring& other) const { return m_id < other.m_id; }

    int32_t GetId() const { return m_id; }
    const std::string& GetText() const { return Table().GetText(m_id); }
    const char* c_str() const { return GetText().c_str(); }

    static void init_ptr()
    {
        PROFILE_SCOPE("idstring::init_ptr", "GAME");
        int32_t references = ms_binding.references.load(std::memory_order_relaxed);
        while (references > 0)
        {
            if (ms_binding.references.compare_exchange_weak(references, references + 1,
                                                            std::memory_order_acq_rel))
                return;
        }
        BindSymbolTableSlow(ms_binding, Tag::RegistryKey, &CreateTable);
    }

    // The tag's live table, or null; and the number of live values of the tag.
    static CSymbolTable<Tag>* GetTable()
    {
        return static_cast<CSymbolTable<Tag>*>(ms_binding.table.load(std::memory_order_acquire));
    }
    static int32_t GetReferenceCount() { return ms_binding.references.load(std::memory_order_acquire); }

private:
    static CSymbolTableBase& Table() { return *ms_binding.table.load(std::memory_order_acquire); }
    static std::unique_ptr<CSymbolTableBase> CreateTable() { return std::make_unique<CSymbolTable<Tag>>(); }

    int32_t m_id;
    static inline SSymbolTableBinding ms_binding;
};
} // namespace zvk
