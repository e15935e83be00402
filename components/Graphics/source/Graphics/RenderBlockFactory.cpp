#include "Graphics/RenderBlockFactory.h"

#include "Base/Debug.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace NGraphicsEngine
{
namespace
{
struct STypeTable
{
    std::mutex lock;
    IRenderBlockType* types[kMaxRenderBlockTypes] = {};
    int count = 0;
};

STypeTable& TypeTable()
{
    static STypeTable table;
    return table;
}
} // namespace

IRenderBlockType::~IRenderBlockType() { ReleaseIndex(); }

bool IRenderBlockType::TakeIndex()
{
    if (m_index >= 0)
        return true;
    STypeTable& table = TypeTable();
    std::lock_guard<std::mutex> guard(table.lock);
    for (int i = 0; i < kMaxRenderBlockTypes; ++i)
    {
        if (table.types[i])
            continue;
        table.types[i] = this;
        m_index = i;
        table.count = std::max(table.count, i + 1);
        return true;
    }
    DebugPrintf("Render block type %s gets no index: all %d are taken\n", GetName(), kMaxRenderBlockTypes);
    return false;
}

void IRenderBlockType::ReleaseIndex()
{
    if (m_index < 0)
        return;
    STypeTable& table = TypeTable();
    std::lock_guard<std::mutex> guard(table.lock);
    table.types[m_index] = nullptr;
    m_index = -1;
    while (table.count > 0 && !table.types[table.count - 1])
        --table.count;
}

int GetRenderBlockTypeCount()
{
    STypeTable& table = TypeTable();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.count;
}

CRenderBlockFactory::~CRenderBlockFactory() = default;

bool CRenderBlockFactory::RegisterType(std::unique_ptr<IRenderBlockType> type)
{
    if (!type)
        return false;
    for (const auto& known : m_types)
        if (std::strcmp(known->GetName(), type->GetName()) == 0)
            return false;
    type->TakeIndex();
    m_types.push_back(std::move(type));
    return true;
}

void CRenderBlockFactory::UnregisterType(IRenderBlockType* type)
{
    m_types.erase(std::remove_if(m_types.begin(), m_types.end(),
                                 [type](const auto& known) { return known.get() == type; }),
                  m_types.end());
}

std::vector<std::string>& CRenderBlockFactory::GetTypeNames(std::vector<std::string>& names) const
{
    for (const auto& type : m_types)
        names.emplace_back(type->GetName());
    return names;
}

std::unique_ptr<IRenderBlock> CRenderBlockFactory::CreateRenderBlockByName(const std::string& name) const
{
    for (const auto& type : m_types)
        if (name == type->GetName())
            return type->CreateRenderBlock();
    return nullptr;
}
} // namespace NGraphicsEngine
