/*
 * Interns strings: equal texts share one integer id, and look-ups in both directions take no lock.
 * string_to_id probes the hash first and enters Intern, under a mutex, when the text is missing.
 * Texts live in blocks that stay put for the table's life, and replaced hash arrays and
 * directories are kept too, since a reader may still hold them. Readers depend on the publication
 * order: text, then count, then hash slot. Reference-counted bindings create a table on first use
 * and delete it with the last reference.
 */
#include "Base/SymbolTable.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"

#include <cassert>
#include <map>
#include <thread>
#include <utility>

namespace zvk
{
// The capacity travels with its array, so a reader that loads one pointer cannot pair an old size
// with a new array. A slot of -1 is empty; relaxed stores suffice because Rehash publishes the
// array later.
struct CSymbolHash::SSlots
{
    explicit SSlots(int32_t count) : capacity(count), ids(std::make_unique<std::atomic<int32_t>[]>(count))
    {
        for (int32_t i = 0; i < count; ++i)
            ids[i].store(-1, std::memory_order_relaxed);
    }

    const int32_t capacity;
    std::unique_ptr<std::atomic<int32_t>[]> ids;
};

CSymbolHash::CSymbolHash(const CSymbolTableBase& owner, int32_t capacity) : m_owner(owner)
{
    PROFILE_SCOPE("CSymbolHash::CSymbolHash", "GAME");
    Rehash(capacity);
}

CSymbolHash::~CSymbolHash() = default;

// Characters are sign-extended whatever the platform's char is, so results agree everywhere. "a"
// gives 97 + (97 >> 5) = 100. Text after a null character is left out, which merely adds
// collisions, since Probe compares whole texts.
uint32_t CSymbolHash::HashText(std::string_view text)
{
    uint32_t h = 0;
    for (const char c : text)
    {
        if (c == '\0')
            break;
        h = h * 65599u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    const int32_t hs = static_cast<int32_t>(h);
    const int32_t r = static_cast<int32_t>(h + static_cast<uint32_t>(hs >> 5));
    // Negated as unsigned, because negating the smallest int32_t would overflow.
    return r < 0 ? 0u - static_cast<uint32_t>(r) : static_cast<uint32_t>(r);
}

// The added 11 lets even the smallest capacities grow: 0 becomes 11 and 1 becomes 12.
int32_t CSymbolHash::GrownCapacity(int32_t capacity)
{
    // 1.3 as a float, widened: from 100 this gives 140, not 141.
    return 11 + static_cast<int32_t>(capacity * static_cast<double>(1.3f));
}

int32_t CSymbolHash::GetCapacity() const
{
    const SSlots* slots = m_slots.load(std::memory_order_acquire);
    return slots ? slots->capacity : 0;
}

// Stops at the first empty slot, which works because ids are never removed and insert keeps at
// least half the slots free. The acquire load makes the text behind an id visible before GetText
// reads it.
int32_t CSymbolHash::Probe(const SSlots& slots, std::string_view text, uint32_t hash) const
{
    const uint32_t capacity = static_cast<uint32_t>(slots.capacity);
    for (uint32_t slot = hash % capacity;; slot = (slot + 1) % capacity)
    {
        const int32_t id = slots.ids[slot].load(std::memory_order_acquire);
        if (id < 0)
            return -1;
        if (m_owner.GetText(id) == text)
            return id;
    }
}

int32_t CSymbolHash::Find(std::string_view text) const
{
    const SSlots* slots = m_slots.load(std::memory_order_acquire);
    if (!slots || slots->capacity == 0)
        return -1;
    return Probe(*slots, text, HashText(text));
}

// Compares no texts, because the ids being moved already have distinct ones.
void CSymbolHash::Place(SSlots& slots, uint32_t hash, int32_t id)
{
    const uint32_t capacity = static_cast<uint32_t>(slots.capacity);
    uint32_t slot = hash % capacity;
    while (slots.ids[slot].load(std::memory_order_relaxed) >= 0)
        slot = (slot + 1) % capacity;
    slots.ids[slot].store(id, std::memory_order_release);
}

void CSymbolHash::insert(std::string_view text, int32_t id)
{
    PROFILE_SCOPE("CSymbolHash::insert", "GAME");
    // Keeps the array at most half full, so probes stay short and always meet an empty slot. At
    // capacity 100 the 51st entry forces a move to 140 slots.
    if (m_used + 1 > GetCapacity() / 2)
        Rehash(GrownCapacity(GetCapacity()));
    SSlots& slots = *m_slots.load(std::memory_order_relaxed);
    const uint32_t capacity = static_cast<uint32_t>(slots.capacity);
    for (uint32_t slot = HashText(text) % capacity;; slot = (slot + 1) % capacity)
    {
        const int32_t present = slots.ids[slot].load(std::memory_order_relaxed);
        if (present < 0)
        {
            slots.ids[slot].store(id, std::memory_order_release);
            ++m_used;
            return;
        }
        if (m_owner.GetText(present) == text)
        {
            slots.ids[slot].store(id, std::memory_order_release);
            return;
        }
    }
}

void CSymbolHash::Rehash(int32_t capacity)
{
    // Built aside and published whole, so that lock-free readers never see a
    // half-filled array.
    auto grown = std::make_unique<SSlots>(capacity);
    int32_t used = 0;
    if (const SSlots* old = m_slots.load(std::memory_order_relaxed))
    {
        for (int32_t i = 0; i < old->capacity; ++i)
        {
            const int32_t id = old->ids[i].load(std::memory_order_relaxed);
            if (id < 0)
                continue;
            Place(*grown, HashText(m_owner.GetText(id)), id);
            ++used;
        }
    }
    m_used = used;
    m_slots.store(grown.get(), std::memory_order_release);
    // Replaced arrays stay owned, as a reader may still be probing one. Such a reader can miss a
    // newer id, which Intern's second look-up catches.
    m_allSlots.push_back(std::move(grown));
}

// m_stringsPerBlock must be declared before m_hash, which is built from it. A size of zero or less
// becomes 1, since ids are divided by it.
CSymbolTableBase::CSymbolTableBase(int32_t stringsPerBlock)
    : m_stringsPerBlock(stringsPerBlock > 0 ? stringsPerBlock : 1), m_hash(*this, m_stringsPerBlock)
{
    PROFILE_SCOPE("CSymbolTable::CSymbolTable", "GAME");
    // Gives the empty text the table's first id.
    string_to_id(std::string_view());
}

CSymbolTableBase::~CSymbolTableBase() = default;

int32_t CSymbolTableBase::GetBlockCount() const { return static_cast<int32_t>(m_blocks.size()); }

const std::string& CSymbolTableBase::GetText(int32_t id) const
{
    static const std::string s_empty;
    // The count is loaded before the directory, so the directory seen afterwards covers the id.
    if (id < 0 || id >= m_count.load(std::memory_order_acquire))
        return s_empty;
    const std::string* const* directory = m_directory.load(std::memory_order_acquire);
    // With 100 strings per block, id 250 is entry 50 of block 2.
    return directory[id / m_stringsPerBlock][id % m_stringsPerBlock];
}

int32_t CSymbolTableBase::string_to_id(std::string_view text)
{
    PROFILE_SCOPE("CSymbolTable::string_to_id", "GAME");
    const int32_t id = m_hash.Find(text);
    if (id >= 0)
        return id;
    return Intern(text);
}

int32_t CSymbolTableBase::Intern(std::string_view text)
{
    std::lock_guard<std::mutex> lock(m_internLock);
    // Another thread may have interned it since the lock-free look-up.
    const int32_t present = m_hash.Find(text);
    if (present >= 0)
        return present;
    const int32_t id = m_count.load(std::memory_order_relaxed);
    std::string& stored = NewSlotFor(id);
    stored.assign(text);
    // The count publishes the text; the hash slot then publishes the id.
    m_count.store(id + 1, std::memory_order_release);
    m_hash.insert(stored, id);
    return id;
}

// Runs under the intern lock. Ids arrive in order, so at most one block is missing. Existing
// strings never move, so references from GetText last as long as the table.
std::string& CSymbolTableBase::NewSlotFor(int32_t id)
{
    const size_t block = static_cast<size_t>(id / m_stringsPerBlock);
    if (block < m_blocks.size())
        return m_blocks[block][id % m_stringsPerBlock];
    m_blocks.push_back(std::make_unique<std::string[]>(m_stringsPerBlock));
    if (m_blocks.size() > m_directoryCapacity)
    {
        // Doubled and published whole; readers of the old directory only reach
        // the blocks it already holds.
        m_directoryCapacity = m_directoryCapacity == 0 ? 1 : m_directoryCapacity * 2;
        auto directory = std::make_unique<std::string*[]>(m_directoryCapacity);
        for (size_t i = 0; i < m_blocks.size(); ++i)
            directory[i] = m_blocks[i].get();
        m_directory.store(directory.get(), std::memory_order_release);
        m_directories.push_back(std::move(directory));
    }
    else
    {
        // Readers reach this entry only after the count that covers it.
        m_directories.back()[block] = m_blocks.back().get();
    }
    return m_blocks[block][id % m_stringsPerBlock];
}

namespace
{
// Guards the registry, every tag's binding changes and table deletion.
// Interning itself does not take it.
std::mutex g_symbolRegistryLock;

using SymbolTableMap = std::map<int32_t, std::unique_ptr<CSymbolTableBase>>;
// A plain pointer on purpose: no static destructor may free the tables that
// idstring constants still release while the process exits.
SymbolTableMap* g_symbolRegistry = nullptr;

void CreateSymbolRegistry() { g_symbolRegistry = std::make_unique<SymbolTableMap>().release(); }
void DestroySymbolRegistry()
{
    // The global is cleared before the map is destroyed; the caller holds the registry lock.
    std::unique_ptr<SymbolTableMap>(std::exchange(g_symbolRegistry, nullptr)).reset();
}
} // namespace

bool CSymbolTableRegistry::Exists()
{
    std::lock_guard<std::mutex> lock(g_symbolRegistryLock);
    return g_symbolRegistry != nullptr;
}

size_t CSymbolTableRegistry::GetTableCount()
{
    std::lock_guard<std::mutex> lock(g_symbolRegistryLock);
    return g_symbolRegistry ? g_symbolRegistry->size() : 0;
}

// Takes no reference: the pointer is good only while some binding keeps the table alive.
CSymbolTableBase* CSymbolTableRegistry::Find(int32_t key)
{
    std::lock_guard<std::mutex> lock(g_symbolRegistryLock);
    if (!g_symbolRegistry)
        return nullptr;
    const auto it = g_symbolRegistry->find(key);
    return it == g_symbolRegistry->end() ? nullptr : it->second.get();
}

// Adds a reference to a live table or creates one. The factory runs with the registry lock held,
// so it must not call back into the registry.
void BindSymbolTableSlow(SSymbolTableBinding& binding, int32_t registryKey, SymbolTableFactory create)
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(g_symbolRegistryLock);
            int32_t references = binding.references.load(std::memory_order_relaxed);
            // A failed exchange reloads references, so a count that falls to zero meanwhile ends
            // the loop instead of being revived.
            while (references > 0)
            {
                if (binding.references.compare_exchange_weak(references, references + 1,
                                                             std::memory_order_acq_rel))
                    return;
            }
            if (!binding.table.load(std::memory_order_relaxed))
            {
                if (!g_symbolRegistry)
                    CreateSymbolRegistry();
                std::unique_ptr<CSymbolTableBase>& entry = (*g_symbolRegistry)[registryKey];
                assert(!entry && "two name spaces share one registry key");
                if (!entry)
                    entry = create();
                else
                    DebugPrintf("CSymbolTableRegistry: registry key 0x%08x is taken\n",
                                static_cast<unsigned>(registryKey));
                // The table is stored first, so whoever acquires the positive count also sees the
                // table.
                binding.table.store(entry.get(), std::memory_order_release);
                binding.references.store(1, std::memory_order_release);
                return;
            }
        }
        // The last reference went a moment ago and its table is being deleted:
        // let that finish, then create a fresh one.
        std::this_thread::yield();
    }
}

void ReleaseSymbolTableSlow(SSymbolTableBinding& binding, CSymbolTableBase* table)
{
    std::lock_guard<std::mutex> lock(g_symbolRegistryLock);
    // No one raises a count from zero outside this lock, and binders wait while
    // the table is still set, so this thread alone deletes the table.
    binding.table.store(nullptr, std::memory_order_release);
    if (!g_symbolRegistry)
        return;
    const auto it = g_symbolRegistry->find(table->GetRegistryKey());
    // The pointer is compared too, so a different table under the same key is left alone.
    if (it != g_symbolRegistry->end() && it->second.get() == table)
        g_symbolRegistry->erase(it);
    // Removing the last table also drops the registry; the next bind creates it anew.
    if (g_symbolRegistry->empty())
        DestroySymbolRegistry();
}
} // namespace zvk
