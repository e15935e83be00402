#pragma once
#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

// What the last heartbeat brought: missions and objectives, messages,
// group changes and trophy scores, by index. Every reader answers -1 or
// false when the index is not an update or the update is of another kind.
class CQuilmUpdateList
{
public:
    // Called at the start of every heartbeat.
    void Clear();
    // Holds a copy of each element of the reply's "updates".
    void Fill(const Json::Value& updates);

    int32_t GetCount() const { return static_cast<int32_t>(m_updates.size()); }

    // "update" as an integer.
    int32_t GetKind(int32_t i) const;
    // Kind 1: an objective of a mission.
    bool GetObjective(int32_t i, int32_t& mission, int32_t& objective) const;
    // Kind 2: a mission.
    bool GetMission(int32_t i, int32_t& mission) const;
    // Kind 3: a message to show.
    bool GetMessage(int32_t i, int32_t& type, std::string& destination, std::string& text, uint32_t& colour,
                    int32_t& timer) const;
    // Kind 5: a population's group.
    bool GetPopulationGroup(int32_t i, int32_t& populationId, int32_t& group) const;
    // Kind 6: a trophy score.
    bool GetTrophyScore(int32_t i, std::string& score, int32_t& individual, bool& trophyShot) const;

private:
    // The update at i when its "update" is `kind`; none otherwise.
    const Json::Value* Find(int32_t i, int64_t kind) const;

    std::vector<Json::Value> m_updates;
};
