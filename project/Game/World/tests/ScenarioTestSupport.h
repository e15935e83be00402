#pragma once
#include "Base/EventHandler.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "Game/World/Scenario/ScnPlayerSpawn.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NScenarioTest
{
// Counts the events sent on the names it listens to.
class CEventLog final : public NEvent::CEventHandler
{
public:
    CEventLog() = default;
    CEventLog(const CEventLog&) = delete;
    CEventLog& operator=(const CEventLog&) = delete;
    ~CEventLog() override
    {
        for (auto& [name, handle] : m_handles)
            handle->Unsubscribe(this);
    }
    void Listen(const std::string& name)
    {
        auto handle = std::make_unique<CSendEvent>();
        handle->Resubscribe(this, name.c_str());
        m_handles.emplace_back(name, std::move(handle));
    }
    void HandleEvent(CEventChannel* channel, void*) override
    {
        for (auto& [name, handle] : m_handles)
            if (handle->Contains(channel))
                ++counts[name];
    }
    int Count(const std::string& name) const
    {
        const auto found = counts.find(name);
        return found == counts.end() ? 0 : found->second;
    }
    std::map<std::string, int> counts;

private:
    std::vector<std::pair<std::string, std::unique_ptr<CSendEvent>>> m_handles;
};

// A world object made as the factory makes it, then read from the node.
template <class T> std::shared_ptr<T> MakeObject(const CPropertyContainer& node)
{
    CGameObjectCreator<T> creator;
    auto object = std::static_pointer_cast<T>(std::dynamic_pointer_cast<CGameObject>(creator.Create()));
    object->SetProperties(node);
    return object;
}

// Offers one scenario, "hunt", while online.
class COneScenarioService final : public NScenario::IScenarioService
{
public:
    bool GetScenarios(std::vector<NScenario::SScenarioEntry>& entries, int32_t& index) const override
    {
        if (!online)
            return false;
        NScenario::SScenarioEntry entry;
        entry.name = "hunt";
        entries.push_back(entry);
        index = 0;
        return true;
    }
    bool DownloadFile(const std::string&, const std::string&, const DownloadCallback&) override
    {
        return false;
    }
    bool online = true;
};

// A running scenario for the code that tells it what the player and the
// animals do: the manager over the one-scenario service (the game's host) and
// its player spawn, whose event of each `ESend` is named by PlayerEvent. The
// test owns the event system; the path and scenario managers in place before
// are put back at the end.
class CActiveScenario
{
public:
    CActiveScenario()
        : m_previousPaths(CPathManager::GetInstance()),
          m_previousScenarios(NScenario::CScenarioManager::GetInstance())
    {
        CPathManager::SetInstance(&m_paths);
        m_paths.SetDirectory(CPathManager::KeyOf("ScenarioDownloadDirectory"), "scenarios/");
        m_manager = std::make_unique<NScenario::CScenarioManager>(&m_service);
        NScenario::CScenarioManager::SetInstance(m_manager.get());
        m_manager->InitializeSystem(nullptr);
        CPropertyContainer node;
        for (int32_t which = 0; which < NScenario::CScnPlayerSpawn::E_SEND_COUNT; ++which)
            node.SetString(NScenario::CScnPlayerSpawn::kSendKeys[size_t(which)], PlayerEvent(which).c_str());
        m_playerSpawn = MakeObject<NScenario::CScnPlayerSpawn>(node);
    }
    ~CActiveScenario()
    {
        m_playerSpawn.reset();
        NScenario::CScenarioManager::SetInstance(m_previousScenarios);
        m_manager.reset();
        CPathManager::SetInstance(m_previousPaths);
    }
    CActiveScenario(const CActiveScenario&) = delete;
    CActiveScenario& operator=(const CActiveScenario&) = delete;

    static std::string PlayerEvent(int32_t which) { return "scenario_test.player_" + std::to_string(which); }
    NScenario::CScenarioManager& GetManager() { return *m_manager; }

private:
    CPathManager* m_previousPaths;
    NScenario::CScenarioManager* m_previousScenarios;
    CPathManager m_paths;
    COneScenarioService m_service;
    std::unique_ptr<NScenario::CScenarioManager> m_manager;
    std::shared_ptr<NScenario::CScnPlayerSpawn> m_playerSpawn;
};
} // namespace NScenarioTest
