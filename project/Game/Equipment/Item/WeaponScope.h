#pragma once
#include "Base/IdString.h"
#include "Base/SymbolTableTags.h"
#include "Game/Animation/StateMachineIds.h"
#include "Game/Equipment/Item/Item.h"

#include <cstdint>
#include <string>
#include <vector>

// A scope's settings. With steps the values are up to four magnifications;
// without, the lowest and highest base-2 exponents and the exponent change
// per second.
struct CWeaponScopeProperties
{
    struct SReticleId : zvk::TSymbolTableTag<NSymbolNameSpace::ScopeReticle>
    {
    };
    using ReticleIdString = zvk::idstring<SReticleId>;
    static constexpr int32_t kMaxSteps = 4;

    int32_t typeId = -1;
    std::string model;
    ReticleIdString reticle{""};
    float weight = 0.0f;
    NAnimationSystem::ModifierIdString animModifier{""};
    uint32_t animModifierId = 0;
    std::string soundEventPart;
    int32_t stepCount = 0;
    float values[kMaxSteps] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// How often an integer halves before it drops below 2 (floor of log2; 0 for
// 0, 1 and negatives).
int32_t ScopeMagnificationExponent(int32_t magnification);

// One corner of the ring mask: screen position, depth 1 and its colour.
struct SScopeMaskVertex
{
    float x, y, z;
    float r, g, b, a;
};
// Two triangles for each of 24 segments between an ellipse 1.05 high and
// 1.05 / aspect wide and a circle of radius 10: dark everywhere outside the
// scope's view.
std::vector<SScopeMaskVertex> BuildScopeRingMask(float aspect);

// A scope item: mounted on a weapon by the inventory, it carries the
// magnification the zoom keys change and the reticle the HUD shows.
class CWeaponScope : public CItem
{
    GAMEOBJECT_IDENTITY("CWeaponScope", "CWeaponScope", CItem)
    static constexpr uint32_t kFlagOverlay = 1u;

    CWeaponScope();
    ~CWeaponScope() override;

    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override;
    void ReadScopeSettings(const CPropertyContainer& settings);
    // Both do nothing: a scope is never held on its own.
    void Equip(int32_t attachPoint) override { (void)attachPoint; }
    void Unequip(int32_t attachPoint) override { (void)attachPoint; }
    void SetModelVisible(bool show) override;
    float GetWeight() const override { return m_properties.weight; }
    const uint32_t* GetAnimModifier() const override { return &m_properties.animModifierId; }
    void PostLoad() override;
    void PostUpdate(float dt) override;

    void ZoomIn(float dt);
    void ZoomOut(float dt);
    float GetMagnification() const;
    int32_t GetStepIndex() const { return m_stepIndex; }
    const CWeaponScopeProperties& GetProperties() const { return m_properties; }

    // Bit 0 draws the ring mask; it is cleared when the scope goes onto a
    // weapon and set by the player's camera in the scope view.
    uint32_t GetScopeFlags() const { return m_scopeFlags; }
    void SetScopeFlags(uint32_t flags) { m_scopeFlags = flags; }

    // The ring mask shared by every scope, built the first time one draws it;
    // empty before.
    static const std::vector<SScopeMaskVertex>& GetRingMask();
    // Whether the last post update handed the mask on for drawing.
    bool DrewRingMask() const { return m_drewRingMask; }

private:
    CWeaponScopeProperties m_properties;
    int32_t m_stepIndex = 0;
    float m_magnification = 1.0f;
    uint32_t m_scopeFlags = kFlagOverlay;
    bool m_drewRingMask = false;
};
