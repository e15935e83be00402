#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zvk
{
class CSymbolTableBase;

// Index from text to id over the owner's stored texts. Open addressing with
// linear probing, never more than half full.
//
// Readers (Find) take no lock: the slot array is published whole and a
// replaced array stays allocated until the hash dies, so a reader on an old
// array still probes valid ids. Writers (insert, Rehash) must be serialised by
// the owner.
class CSymbolHash
{
public:
    CSymbolHash(const CSymbolTableBase& owner, int32_t capacity);
    ~CSymbolHash();
    CSymbolHash(const CSymbolHash&) = delete;
    CSymbolHash& operator=(const CSymbolHash&) = delete;

    int32_t Find(std::string_view text) const; // -1 when absent
    void insert(std::string_view text, int32_t id);
    void Rehash(int32_t capacity);

    int32_t GetCapacity() const;
    int32_t GetUsed() const { return m_used; }

    // h = h * 65599 + c over the signed bytes up to the first zero, folded and
    // made non-negative.
    static uint32_t HashText(std::string_view text);
    // The capacity that a full index grows to.
    static int32_t GrownCapacity(int32_t capacity);

private:
    struct SSlots;

    static void Place(SSlots& slots, uint32_t hash, int32_t id);
    int32_t Probe(const SSlots& slots, std::string_view text, uint32_t hash) const;

    const CSymbolTableBase& m_owner;
    int32_t m_used = 0;
    std::atomic<SSlots*> m_slots{nullptr};
    std::vector<std::unique_ptr<SSlots>> m_allSlots; // the live array last
};

// The texts of one name space by id, in the order of first use; id 0 is "".
// Texts live in blocks that never move, so references to them stay valid for
// the table's life.
//
// Looking up a text already interned takes no lock; interning a new text takes
// the table's own mutex, and readers see a new id only once its text is stored.
class CSymbolTableBase
{
public:
    explicit CSymbolTableBase(int32_t stringsPerBlock);
    virtual ~CSymbolTableBase();
    CSymbolTableBase(const CSymbolTableBase&) = delete;
    CSymbolTableBase& operator=(const CSymbolTableBase&) = delete;

    virtual int32_t GetRegistryKey() const = 0;

    int32_t string_to_id(std::string_view text);
    // The empty text for an id the table never issued.
    const std::string& GetText(int32_t id) const;

    int32_t GetCount() const { return m_count.load(std::memory_order_acquire); }
    int32_t GetBlockCount() const;
    int32_t GetStringsPerBlock() const { return m_stringsPerBlock; }
    const CSymbolHash& GetHash() const { return m_hash; }

private:
    int32_t Intern(std::string_view text);
    std::string& NewSlotFor(int32_t id);

    const int32_t m_stringsPerBlock;
    std::atomic<int32_t> m_count{0};
    // Readers index the published directory; a grown directory replaces it and
    // the old one stays allocated, like the hash's slot arrays.
    std::atomic<std::string* const*> m_directory{nullptr};
    std::vector<std::unique_ptr<std::string*[]>> m_directories;
    size_t m_directoryCapacity = 0;
    std::vector<std::unique_ptr<std::string[]>> m_blocks;
    CSymbolHash m_hash;
    std::mutex m_internLock;
};

template <class Tag> class CSymbolTable final : public CSymbolTableBase
{
public:
    CSymbolTable() : CSymbolTableBase(Tag::StringsPerBlock) {}
    int32_t GetRegistryKey() const override { return Tag::RegistryKey; }
};

// The process-wide tables by registry key. Exists only while some table does.
class CSymbolTableRegistry
{
public:
    static bool Exists();
    static size_t GetTableCount();
    static CSymbolTableBase* Find(int32_t key);
};

// A tag's table and the number of live idstrings of the tag. The count lives
// here, not in the table, so that a binding thread can test it without
// touching a table that another thread may be deleting.
struct SSymbolTableBinding
{
    std::atomic<CSymbolTableBase*> table{nullptr};
    std::atomic<int32_t> references{0};
};

using SymbolTableFactory = std::unique_ptr<CSymbolTableBase> (*)();

// Slow paths of binding and release: they take the registry lock.
void BindSymbolTableSlow(SSymbolTableBinding& binding, int32_t registryKey, SymbolTableFactory create);
void ReleaseSymbolTableSlow(SSymbolTableBinding& binding, CSymbolTableBase* table);

// A name space: its fixed registry key and its strings per block. Tags derive
// from TSymbolTableTag<...> with one of the values of SymbolTableTags.h.
struct SSymbolNameSpace
{
    int32_t registryKey;
    int32_t stringsPerBlock;
};

template <SSymbolNameSpace NameSpace> struct TSymbolTableTag
{
    static constexpr int32_t RegistryKey = NameSpace.registryKey;
    static constexpr int32_t StringsPerBlock = NameSpace.stringsPerBlock;
};
} // namespace zvk
