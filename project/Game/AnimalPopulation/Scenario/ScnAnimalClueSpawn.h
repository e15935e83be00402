#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioObject.h"

#include <cstdint>

struct SClue;

namespace NScenario
{
// A place where the parent animal spawn's animal leaves a clue. Reports when
// the player comes within GPS range of the clue with it in view, and (through
// the spawn) when the player examines it.
class CScnAnimalClueSpawn : public CGameObject, public NEvent::CEventHandler, public IScenarioObject
{
public:
    GAMEOBJECT_IDENTITY("CScnAnimalClueSpawn", "CScnAnimalClueSpawn", CGameObject)

    static constexpr uint32_t kParameterKey = 0xB4F9A991u;
    static constexpr uint32_t kSpawnAtStartKey = 0xB8F4CF65u;
    static constexpr uint32_t kCreateEventKey = 0xF7B4A003u;
    static constexpr uint32_t kExaminedEventKey = 0xD061825Au;
    static constexpr uint32_t kFoundEventKey = 0xCA9C825Cu;

    CScnAnimalClueSpawn() = default;
    ~CScnAnimalClueSpawn() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override { m_placement = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;
    void OnScenarioStart() override;
    void OnScenarioStop() override;

    // The placement, moved to the clue's ground position while there is one.
    void GetClueTransform(CMatrix4f& out) const;
    const SClue* GetClue() const { return m_clue; }
    bool IsFound() const { return m_found; }
    void SendExamined() const { m_examined.Send(nullptr); }
    // The grid position of a clue in the world, on the ground.
    static CVector3f ClueWorldPosition(const SClue& clue);

private:
    void CreateClue();

    int32_t m_kind = 0;
    const SClue* m_clue = nullptr;
    CMatrix4f m_placement;
    float m_parameter = 0.0f;
    bool m_spawnAtStart = true;
    CSendEvent m_create;
    CSendEvent m_examined;
    CSendEvent m_foundEvent;
    bool m_found = false;
};
} // namespace NScenario
