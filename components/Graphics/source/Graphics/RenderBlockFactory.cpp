/*
 * Hands out kind indices from one process-wide table and keeps the registered kinds in a vector
 * sorted by name key. Building a kind takes an index and destroying it gives the index back, so
 * rejecting or unregistering a kind needs no index code of its own. Creating a block finds the
 * kind by binary search and lets it build the block. The table's mutex covers the indices, not the
 * factory's vector.
 */
#include "Graphics/RenderBlockFactory.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/Profiler.h"
#include "Graphics/RenderBlockKinds.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace NGraphicsEngine
{
namespace
{
// live equals the number of true entries in used; the two change together under the lock.
struct STypeTable
{
    std::mutex lock;
    bool used[kMaxRenderBlockTypes] = {};
    int live = 0;
};

STypeTable& TypeTable()
{
    // A local static exists as soon as the first kind asks for it, even during static
    // initialisation.
    static STypeTable table;
    return table;
}
} // namespace

// A full table does not stop construction: the type keeps index -1 and can try again through
// TakeIndex.
IRenderBlockType::IRenderBlockType() { TakeIndex(); }

IRenderBlockType::~IRenderBlockType() { ReleaseIndex(); }

bool IRenderBlockType::TakeIndex()
{
    // A repeated call keeps the index already held, so that one type cannot occupy two entries.
    if (m_index >= 0)
        return true;
    STypeTable& table = TypeTable();
    std::lock_guard<std::mutex> guard(table.lock);
    for (int i = 0; i < kMaxRenderBlockTypes; ++i)
    {
        if (table.used[i])
            continue;
        table.used[i] = true;
        ++table.live;
        m_index = i;
        return true;
    }
    DebugPrintf("Render block type gets no index: all %d are taken\n", kMaxRenderBlockTypes);
    return false;
}

void IRenderBlockType::ReleaseIndex()
{
    // A type that got no index has nothing to return, and -1 must not reach the array.
    if (m_index < 0)
        return;
    STypeTable& table = TypeTable();
    std::lock_guard<std::mutex> guard(table.lock);
    table.used[m_index] = false;
    --table.live;
    m_index = -1;
}

int GetRenderBlockTypeCount()
{
    STypeTable& table = TypeTable();
    std::lock_guard<std::mutex> guard(table.lock);
    // Past the highest used entry, not the live count: a freed index below a
    // used one must not hide the higher bucket from the passes.
    int count = kMaxRenderBlockTypes;
    // With indices 0, 1 and 5 in use this returns 6, while the live count is 3.
    while (count > 0 && !table.used[count - 1])
        --count;
    return count;
}

int GetLiveRenderBlockTypeCount()
{
    STypeTable& table = TypeTable();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.live;
}

// Keeps the pointer and not a copy, so the name must outlive the type, as a literal does. A null
// name is hashed as an empty one.
CRenderBlockType::CRenderBlockType(const char* name)
    : m_name(name), m_nameHash(MakeKeyFromString(std::string(name ? name : "")))
{
}

CRenderBlockFactory::~CRenderBlockFactory() = default;

bool CRenderBlockFactory::InitializeSystem(const CPropertyContainer*)
{
    m_types.reserve(30);
    RegisterBuiltInRenderBlockTypes(*this);
    std::vector<std::string> names;
    std::string list;
    for (const std::string& name : GetTypeNames(names))
        list += (list.empty() ? "" : ", ") + name;
    DebugPrintf("render-block kinds: %zu (%s)\n", names.size(), list.c_str());
    return true;
}

// Finds the first entry whose key is not below hash: the match if there is one, otherwise the
// place to insert. It relies on m_types staying sorted.
std::vector<CRenderBlockFactory::TEntry>::const_iterator CRenderBlockFactory::LowerBound(uint32_t hash) const
{
    return std::lower_bound(m_types.begin(), m_types.end(), hash,
                            [](const TEntry& entry, uint32_t key) { return entry.first < key; });
}

IRenderBlockType* CRenderBlockFactory::FindType(uint32_t hash) const
{
    auto it = LowerBound(hash);
    return it != m_types.end() && it->first == hash ? it->second.get() : nullptr;
}

// An unknown key gives null. The kind makes the block, and DestroyRenderBlock deletes it.
IRenderBlock* CRenderBlockFactory::CreateRenderBlock(uint32_t hash, const char* args)
{
    PROFILE_SCOPE("CRenderBlockFactory::CreateRenderBlock", "MODEL");
    IRenderBlockType* type = FindType(hash);
    return type ? type->CreateRenderBlock(args) : nullptr;
}

IRenderBlock* CRenderBlockFactory::CreateRenderBlock(uint32_t hash)
{
    PROFILE_SCOPE("CRenderBlockFactory::CreateRenderBlock", "MODEL");
    IRenderBlockType* type = FindType(hash);
    return type ? type->CreateRenderBlock() : nullptr;
}

IRenderBlock* CRenderBlockFactory::CreateRenderBlockByName(const char* name, const char* args)
{
    return CreateRenderBlock(MakeKeyFromString(std::string(name ? name : "")), args);
}

IRenderBlock* CRenderBlockFactory::CreateRenderBlockByName(const char* name)
{
    return CreateRenderBlock(MakeKeyFromString(std::string(name ? name : "")));
}

void CRenderBlockFactory::DestroyRenderBlock(IRenderBlock* block)
{
    // The block is deleted at the end of the scope; null does nothing.
    std::unique_ptr<IRenderBlock> owned(block);
}

bool CRenderBlockFactory::RegisterType(std::unique_ptr<IRenderBlockType> type)
{
    if (!type)
        return false;
    // Read before the move below, which leaves type empty.
    const uint32_t hash = type->GetNameHash();
    auto it = LowerBound(hash);
    if (it != m_types.end() && it->first == hash)
    {
        DebugPrintf("CRenderBlockFactory: %s tried to register itself again\n", type->GetName());
        return false; // the newcomer goes, and its index with it
    }
    // Inserting at the lower bound keeps the vector sorted without another sort.
    m_types.emplace(it, hash, std::move(type));
    return true;
}

void CRenderBlockFactory::UnregisterType(IRenderBlockType* type)
{
    if (!type)
        return;
    auto it = LowerBound(type->GetNameHash());
    // A type that is not the registered one is not ours to delete.
    if (it == m_types.end() || it->second.get() != type)
        return;
    // Erasing deletes the type and frees its index, so the caller's pointer is dead afterwards.
    m_types.erase(it);
}

std::vector<std::string>& CRenderBlockFactory::GetTypeNames(std::vector<std::string>& names) const
{
    names.clear();
    for (const auto& entry : m_types)
        names.emplace_back(entry.second->GetName());
    return names;
}
} // namespace NGraphicsEngine
