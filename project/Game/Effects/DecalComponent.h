#pragma once
#include "Game/Effects/DecalManager.h"
#include "Game/Effects/EffectComponent.h"

#include <memory>
#include <vector>

class CDecalManager;

// Stamps a decal where the effect happens: on the world, or on each object
// it hit. One shot: it acts in Start and never plays.
class CECI_VisualDecal final : public CEffectComponentInstance
{
public:
    CECI_VisualDecal(std::shared_ptr<const SDecalDescription> record, CDecalManager* decals)
        : CEffectComponentInstance(EFFECT_COMPONENT_VISUAL_DECAL), m_record(std::move(record)), m_decals(decals)
    {
    }

    // Always false: the decals live on in the decal manager.
    bool Start() override;
    void Signal(int32_t signal) override { (void)signal; }
    bool IsPlaying() const override { return false; }

    const SDecalDescription& GetRecord() const { return *m_record; }

private:
    // placed counts by kind.
    void PlaceOnTargets(const CEffectImplementation& effect, CDecalManager& decals, int placed[3]);

    std::shared_ptr<const SDecalDescription> m_record;
    CDecalManager* m_decals;
};

// Decal variations in an array indexed by variation uid. The records are
// shared so that an instance, and the decals it placed, keep theirs while
// the array grows.
class CECD_VisualDecal final : public CEffectComponentDescription
{
public:
    static constexpr size_t kInitialRecords = 15;
    // Uids size the array: larger ones are refused.
    static constexpr size_t kMaxRecords = 65536;

    explicit CECD_VisualDecal(int32_t uid);

    std::shared_ptr<CEffectComponentInstance> CreateInstance(CEffectImplementation& effect,
                                                             int32_t variationUid) override;
    void ReadVariation(int32_t variationUid, const CPropertyContainer& node) override;

    size_t GetRecordCount() const { return m_records.size(); }
    // Null outside the array.
    const SDecalDescription* GetRecord(int32_t variationUid) const;
    // The texture rectangle's extent (max - min).
    static void GetUvExtent(const SDecalDescription& record, float extent[2]);
    // Null: the ammunition manager's decal manager, found when a decal is
    // placed.
    void SetDecalManager(CDecalManager* decals) { m_decals = decals; }
    // True the first time placements of these kinds (a mask of 1 << kind)
    // are reported, so each outcome is told once.
    bool TakeOutcomeReport(uint32_t placedKinds);

private:
    std::vector<std::shared_ptr<SDecalDescription>> m_records;
    uint32_t m_reportedOutcomes = 0;
    CDecalManager* m_decals = nullptr;
};
