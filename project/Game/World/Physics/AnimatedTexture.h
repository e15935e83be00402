#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "Graphics/UVAnimationHandler.h"

#include <cstdint>
#include <string>
#include <vector>

// Makes the texture of its parent rigid object's model move: a list of named
// strategies read from its children, registered with the render engine's UV
// animation handler; two events step through the active ones.
class CAnimatedTexture : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CAnimatedTexture", "CAnimatedTexture", CGameObject)

    struct SStrategyEntry
    {
        std::string name;
        NGraphicsEngine::SUVAnimationStrategy record;
    };

    // handler: the graphics engine's when null.
    explicit CAnimatedTexture(NGraphicsEngine::CUVAnimationHandler* handler = nullptr);
    ~CAnimatedTexture() override;

    void SetProperties(const CPropertyContainer& node) override;
    void PostLoad() override;
    bool Validate(std::vector<std::string>& errors) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    // The decimal runs of the text, in order; a run too long for 32 bits saturates.
    static std::vector<uint32_t> ParseSerie(const std::string& text);
    // The class id the player's aiming tests against; no class carries it.
    static const CRtti::TClassId& CompositAnimatedObjectClassId();

    int32_t GetAnimationHandle() const { return m_animationHandle; }
    const std::vector<SStrategyEntry>& GetStrategies() const { return m_strategies; }
    const std::vector<uint32_t>& GetActiveStrategies() const { return m_activeStrategies; }
    uint32_t GetCurrentStrategy() const { return m_currentStrategy; }

private:
    // The first failing parent check's text, or null.
    const char* CheckParent(const std::shared_ptr<CGameObject>& parent) const;
    NGraphicsEngine::CUVAnimationHandler* GetHandler() const;
    const NGraphicsEngine::SUVAnimationStrategy* CurrentRecord() const;
    void ReadStrategy(const CPropertyContainer& child);
    void ReadActiveNames(const CPropertyContainer& node);

    NGraphicsEngine::CUVAnimationHandler* m_handler = nullptr;
    int32_t m_animationHandle = -1;
    std::vector<SStrategyEntry> m_strategies;
    std::vector<uint32_t> m_activeStrategies;
    uint32_t m_currentStrategy = 0;
    std::string m_diffuseTexture;
    std::string m_normalMapTexture;
    std::string m_mpmTexture;
    std::string m_aoMapTexture;
    CSendEvent m_nextEvents;
    CSendEvent m_prevEvents;
};
