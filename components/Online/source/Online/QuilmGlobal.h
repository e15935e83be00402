#pragma once
#include <json/value.h>

#include <cstdint>
#include <vector>

// The service's global tuning values.
class CQuilmGlobal
{
public:
    void Fill(const Json::Value& section) { m_value = section; }
    void Clear() { m_value = Json::Value(); }

    const Json::Value& GetValue() const { return m_value; }
    int32_t SlotDelta() const;
    int32_t HandTexture() const;
    int32_t BodyTexture() const;
    // Element i of "smell", "hearing" or "vision"; 0 outside the list.
    int32_t Smell(int32_t i) const;
    int32_t Hearing(int32_t i) const;
    int32_t Vision(int32_t i) const;

private:
    Json::Value m_value;
};

// The spawn licences, one per reserve population slot.
class CQuilmSpawnLicenseList
{
public:
    void Fill(const Json::Value& section);
    void Clear() { m_licenses.clear(); }

    int32_t GetCount() const { return static_cast<int32_t>(m_licenses.size()); }
    // 2 outside the list.
    int32_t License(int32_t i) const;

private:
    std::vector<int32_t> m_licenses;
};
