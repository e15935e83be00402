/*
 * Stores the service's item list as rows of optional cells, addressed by column number. The
 * constructor builds the map from column name to number, and each row sizes its cells by it, so
 * the columns must not change afterwards. Fill appends rows and Clear removes them while keeping
 * the columns. Later edits find a row by GUID and then replace or create one cell. Rows refer back
 * to the table for name lookups, so it must outlive them.
 */
#include "Online/QuilmInventoryTable.h"

#include "Online/QuilmJson.h"
#include "Online/QuilmKeys.h"

#include <algorithm>
#include <cstring>
#include <limits>

std::string CQuilmItemCell::AsText() const { return NQuilm::AsText(m_value); }

int32_t CQuilmItemCell::AsInt() const { return NQuilm::AsInt(m_value); }

CQuilmInventoryItem::CQuilmInventoryItem(const CQuilmInventoryTable& table, int32_t rowIndex,
                                         size_t columnCount)
    : m_rowIndex(rowIndex), m_table(table), m_cells(columnCount)
{
}

const CQuilmItemCell* CQuilmInventoryItem::Cell(const std::string& columnName) const
{
    // Null means either an unknown column name or a known column for which this row has no value.
    const int32_t column = m_table.ColumnIndex(columnName);
    return column < 0 ? nullptr : m_cells[static_cast<size_t>(column)].get();
}

CQuilmItemCell* CQuilmInventoryItem::FindCell(const std::string& columnName)
{
    const int32_t column = m_table.ColumnIndex(columnName);
    return column < 0 ? nullptr : m_cells[static_cast<size_t>(column)].get();
}

void CQuilmInventoryItem::SetCell(int32_t column, Json::Value value)
{
    // The column is not range checked here; it must be a valid index into both the cells and
    // kItemColumns.
    std::unique_ptr<CQuilmItemCell>& cell = m_cells[static_cast<size_t>(column)];
    if (cell)
    {
        cell->SetValue(std::move(value));
        return;
    }
    cell = std::make_unique<CQuilmItemCell>(std::move(value), NQuilm::kItemColumns[column]);
    // Counts only newly created cells; replacing a value returns earlier.
    ++m_cellCount;
}

CQuilmInventoryTable::CQuilmInventoryTable()
{
    // The end marker stops the walk and gets no column. Each number is also the position in
    // kItemColumns, which SetCell relies on to name a cell.
    for (int32_t column = 0; std::strcmp(NQuilm::kItemColumns[column], NQuilm::kEndOfHeaders) != 0; ++column)
        m_columns.emplace(NQuilm::kItemColumns[column], column);
}

CQuilmInventoryTable::~CQuilmInventoryTable() = default;

void CQuilmInventoryTable::Fill(const Json::Value& section)
{
    const int32_t count = NQuilm::ElementCount(section);
    for (int32_t i = 0; i < count; ++i)
        AppendRow(NQuilm::Element(section, i));
}

void CQuilmInventoryTable::Clear()
{
    m_rows.clear();
    m_rowCount = 0;
}

void CQuilmInventoryTable::AppendRow(const Json::Value& element)
{
    auto row = std::make_unique<CQuilmInventoryItem>(*this, m_rowCount, m_columns.size());
    // Members come in the value's own (sorted) order; an element that is not
    // an object gives a row without cells, so row indices still follow the
    // reply.
    if (element.isObject())
    {
        for (const std::string& name : element.getMemberNames())
        {
            const int32_t column = ColumnIndex(name);
            // Members that match no column are dropped.
            if (column < 0)
                continue;
            Json::Value value = element[name];
            if (column == 0)
            {
                // Column 0 is the slot. The cell gets the converted integer rather than the raw
                // value, so it agrees with m_slot.
                row->m_slot = NQuilm::AsInt(value);
                value = row->m_slot;
            }
            row->SetCell(column, std::move(value));
        }
    }
    m_rows.push_back(std::move(row));
    ++m_rowCount;
}

const CQuilmInventoryItem* CQuilmInventoryTable::ItemAt(int32_t index) const
{
    if (index < 0 || index >= m_rowCount)
        return nullptr;
    return m_rows[static_cast<size_t>(index)].get();
}

int32_t CQuilmInventoryTable::ColumnIndex(const std::string& name) const
{
    const auto found = m_columns.find(name);
    return found == m_columns.end() ? -1 : found->second;
}

const CQuilmInventoryItem* CQuilmInventoryTable::FindByGuid(const std::string& guid) const
{
    // Searches from the newest row, so if rows 0 and 4 share a GUID, row 4 is found and edited.
    // Rows without a GUID cell never match, not even an empty GUID.
    for (auto row = m_rows.rbegin(); row != m_rows.rend(); ++row)
    {
        const CQuilmItemCell* cell = (*row)->Cell(NQuilm::kColumnGuid);
        if (cell && cell->AsText() == guid)
            return row->get();
    }
    return nullptr;
}

CQuilmInventoryItem* CQuilmInventoryTable::FindRow(const std::string& guid)
{
    return const_cast<CQuilmInventoryItem*>(FindByGuid(guid));
}

void CQuilmInventoryTable::AddUnits(const std::string& guid, int32_t delta)
{
    CQuilmInventoryItem* row = FindRow(guid);
    if (!row)
        return;
    // A row without a units cell counts as 0, so adding 5 creates the cell with 5.
    const CQuilmItemCell* cell = row->FindCell(NQuilm::kColumnUnits);
    // Saturates: the count comes from the service and the delta from the game.
    int64_t units = (cell ? cell->AsInt() : 0) + static_cast<int64_t>(delta);
    // The 64-bit sum lets 2147483647 + 1 be clamped back to 2147483647 instead of overflowing.
    // Zero is no lower bound: 2 with a delta of -5 gives -3.
    units = std::min<int64_t>(std::max<int64_t>(units, std::numeric_limits<int32_t>::min()),
                              std::numeric_limits<int32_t>::max());
    row->SetCell(ColumnIndex(NQuilm::kColumnUnits), Json::Value(static_cast<int32_t>(units)));
}

void CQuilmInventoryTable::SetSlot(const std::string& guid, int32_t slot)
{
    CQuilmInventoryItem* row = FindRow(guid);
    if (!row)
        return;
    // The slot lives in both the member and cell 0, so both change together.
    row->m_slot = slot;
    row->SetCell(0, Json::Value(slot));
}
