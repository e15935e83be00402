#pragma once
#include <json/value.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CQuilmInventoryTable;

// One cell of the item list: a value and the name of its column.
class CQuilmItemCell
{
public:
    CQuilmItemCell(Json::Value value, std::string columnName)
        : m_value(std::move(value)), m_columnName(std::move(columnName))
    {
    }

    const Json::Value& GetValue() const { return m_value; }
    void SetValue(Json::Value value) { m_value = std::move(value); }
    const std::string& GetColumnName() const { return m_columnName; }
    // The text of a JSON string, else empty.
    std::string AsText() const;
    // A signed JSON integer, else 0.
    int32_t AsInt() const;

private:
    Json::Value m_value;
    std::string m_columnName;
};

// One row of the item list: a cell per column the item's object has.
class CQuilmInventoryItem
{
public:
    CQuilmInventoryItem(const CQuilmInventoryTable& table, int32_t rowIndex, size_t columnCount);

    int32_t GetSlot() const { return m_slot; }
    int32_t GetRowIndex() const { return m_rowIndex; }
    int32_t GetCellCount() const { return m_cellCount; }
    const CQuilmInventoryTable& GetTable() const { return m_table; }
    // None when the name is not a column or the item has no such cell.
    const CQuilmItemCell* Cell(const std::string& columnName) const;

private:
    friend class CQuilmInventoryTable;
    CQuilmItemCell* FindCell(const std::string& columnName);
    // Sets the column's cell to `value`, creating the cell when missing.
    void SetCell(int32_t column, Json::Value value);

    int32_t m_slot = 0;
    int32_t m_rowIndex = 0;
    const CQuilmInventoryTable& m_table;
    std::vector<std::unique_ptr<CQuilmItemCell>> m_cells;
    int32_t m_cellCount = 0;
};

// The item list the service sends at connect time, one row per item in the
// order of the reply, with the fixed columns of the protocol.
class CQuilmInventoryTable
{
public:
    CQuilmInventoryTable();
    ~CQuilmInventoryTable();
    CQuilmInventoryTable(const CQuilmInventoryTable&) = delete;
    CQuilmInventoryTable& operator=(const CQuilmInventoryTable&) = delete;

    // Appends one row per element of the "inventory" section.
    void Fill(const Json::Value& section);
    void Clear();

    int32_t GetRowCount() const { return m_rowCount; }
    size_t GetColumnCount() const { return m_columns.size(); }
    const std::string& GetName() const { return m_name; }
    // None when the index is not a row.
    const CQuilmInventoryItem* ItemAt(int32_t index) const;
    // The column's index, or -1.
    int32_t ColumnIndex(const std::string& name) const;
    // The last row whose "guid" cell is this text; none when no row matches.
    const CQuilmInventoryItem* FindByGuid(const std::string& guid) const;
    // Adds `delta` to the "units" cell of the item (a missing cell counts 0).
    void AddUnits(const std::string& guid, int32_t delta);
    // Moves the item to `slot`.
    void SetSlot(const std::string& guid, int32_t slot);

private:
    CQuilmInventoryItem* FindRow(const std::string& guid);
    void AppendRow(const Json::Value& element);

    std::string m_name;
    std::map<std::string, int32_t> m_columns;
    std::vector<std::unique_ptr<CQuilmInventoryItem>> m_rows;
    int32_t m_rowCount = 0;
};
