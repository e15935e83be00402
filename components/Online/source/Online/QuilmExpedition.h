#pragma once
#include <json/value.h>

#include <cstdint>
#include <vector>

// The expedition the service starts the player in, with its tutorial data.
class CQuilmExpedition
{
public:
    void Fill(const Json::Value& section);
    void Clear();

    const Json::Value& GetValue() const { return m_value; }
    int32_t GetTutorialDataCount() const { return static_cast<int32_t>(m_tutorialData.size()); }
    // None when i is not an element.
    const Json::Value* TutorialData(int32_t i) const;

private:
    Json::Value m_value;
    std::vector<Json::Value> m_tutorialData;
};
