#pragma once
#include <json/value.h>

#include <cstdint>
#include <memory>
#include <vector>

// One population of the service's spawn data and its groups.
class CQuilmSpawnEntry
{
public:
    explicit CQuilmSpawnEntry(const Json::Value& element);

    const Json::Value& GetValue() const { return m_value; }
    int32_t GetGroupCount() const { return m_groupCount; }
    // None when j is not a group.
    const Json::Value* Group(int32_t j) const;

    // "min_feature" and "max_feature" (or the weights) of an entry or group
    // value, as integers.
    static void ReadFeatureRange(const Json::Value& value, int32_t& minimum, int32_t& maximum);
    static void ReadWeightRange(const Json::Value& value, int32_t& minimum, int32_t& maximum);

private:
    Json::Value m_value;
    int32_t m_groupCount = 0;
    std::vector<Json::Value> m_groups;
};

// The "spawn" section: one entry per population.
class CQuilmSpawnList
{
public:
    CQuilmSpawnList();
    ~CQuilmSpawnList();
    CQuilmSpawnList(const CQuilmSpawnList&) = delete;
    CQuilmSpawnList& operator=(const CQuilmSpawnList&) = delete;

    void Fill(const Json::Value& section);
    void Clear();

    int32_t GetEntryCount() const { return m_entryCount; }
    // None when i is not an entry.
    const CQuilmSpawnEntry* Entry(int32_t i) const;

private:
    int32_t m_entryCount = 0;
    std::vector<std::unique_ptr<CQuilmSpawnEntry>> m_entries;
};
