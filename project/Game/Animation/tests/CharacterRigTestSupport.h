#pragma once
#include "AnimationTestSupport.h"
#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "TestSupport/TempFolder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace NCharacterRigTest
{
// An animation manager that lends the ragdolls a test hands it, by file key,
// and writes every loan and return into the log.
class CLendingAnimationManager : public NAnimationSystem::IAnimationManager
{
public:
    explicit CLendingAnimationManager(std::vector<std::string>& log) : m_log(log) {}

    std::shared_ptr<NAnimationSystem::IRagdollInstance> AcquireRagdollInstance(uint32_t typeKey,
                                                                               int level) override
    {
        m_log.push_back("acquire " + std::to_string(typeKey) + " level " + std::to_string(level));
        std::vector<std::shared_ptr<NAnimationSystem::IRagdollInstance>>& free = lendable[typeKey];
        if (free.empty())
            return {};
        std::shared_ptr<NAnimationSystem::IRagdollInstance> instance = free.front();
        free.erase(free.begin());
        return instance;
    }
    void ReleaseRagdollInstance(const std::shared_ptr<NAnimationSystem::IRagdollInstance>& instance) override
    {
        m_log.push_back("release " + names[instance.get()]);
    }

    std::map<uint32_t, std::vector<std::shared_ptr<NAnimationSystem::IRagdollInstance>>> lendable;
    std::map<const NAnimationSystem::IRagdollInstance*, std::string> names;

private:
    std::vector<std::string>& m_log;
};

// The animation side of a character: a lending manager over a temporary
// data folder holding a chain of four bones, Root, Pelvis, FootL and FootR,
// each a metre above the one before.
class CCharacterRig
{
public:
    CCharacterRig()
    {
        CEventSystem::SetInstance(&m_events);
        m_paths.SetMasterRoot(m_root.Path() + "/");
        CPathManager::SetInstance(&m_paths);
        NAnimationSystem::IAnimationManager::SetInstance(&animations);
        m_root.Write("Rig/rig.skel", NAnimationTest::Bytes(
                                         NAnimationTest::MakeSkeleton({"Root", "Pelvis", "FootL", "FootR"})));
    }
    ~CCharacterRig()
    {
        // The characters' controls wait for the next character update.
        NCharacterSystem::DeletePendingAnimationControls();
        NAnimationSystem::IAnimationManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }
    CCharacterRig(const CCharacterRig&) = delete;
    CCharacterRig& operator=(const CCharacterRig&) = delete;

    // A control on the rig without layers: its pose is the reference pose.
    std::unique_ptr<NCharacterSystem::CAnimationControl> MakeControl()
    {
        auto control = std::make_unique<NCharacterSystem::CAnimationControl>();
        control->Init(nullptr, "Rig\\rig.skel", 0, {}, {});
        return control;
    }

    std::vector<std::string> log;
    CLendingAnimationManager animations{log};

private:
    CEventSystem m_events;
    NTest::CTempFolder m_root;
    CPathManager m_paths;
};
} // namespace NCharacterRigTest
