/*
 * Turns a decal effect component's data into stamped decals. The description half reads variations
 * into records indexed by variation uid and hands one record to each instance it creates. The
 * instance half acts once, in Start: it takes position and directions from the effect's transform
 * and asks the decal manager for a world decal, or for one decal per hit target. Start then packs
 * the kinds it placed into a bit mask, which the description remembers so that a given outcome is
 * logged once.
 */
#include "Game/Effects/DecalComponent.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectDescription.h"
#include "Game/World/GameObject.h"

namespace
{
uint32_t DecalKey(const char* name) { return CPropertyContainer::MakeKey(name); }

CDecalManager* FindDecalManager(CDecalManager* given)
{
    if (given)
        return given;
    return CDecalManager::GetPublished();
}

// The defaults of a variation read from data: the landed reader keeps the
// outline colour opaque and rounds it; a variation without an outline has a
// clear one, and the colour truncates.
void ReadDecalRecord(const CPropertyContainer& node, SDecalDescription& record)
{
    ReadDecalDescription(node, record);
    CVector2f uv;
    // Both corners must be present, or the whole texture is used: a lone minimum would otherwise
    // be paired with a maximum the data never gave. uv is scratch here, as ReadDecalDescription
    // has already stored the values.
    if (!node.GetVec2(DecalKey("uv_coord_min"), uv) || !node.GetVec2(DecalKey("uv_coord_max"), uv))
    {
        record.uvMin[0] = record.uvMin[1] = 0.0f;
        record.uvMax[0] = record.uvMax[1] = 1.0f;
    }
    CVector4f colour(1.0f, 1.0f, 1.0f, record.outlineEnabled ? 1.0f : 0.0f);
    node.GetVec4(DecalKey("outline_color"), colour);
    const float channels[4] = {colour.x, colour.y, colour.z, colour.w};
    for (int i = 0; i < 4; ++i)
    {
        const float v = channels[i] < 0.0f ? 0.0f : (channels[i] > 1.0f ? 1.0f : channels[i]);
        // 0.5 gives 127.5 and is stored as 127 here, where the rounding in ReadDecalDescription
        // gives 128. The clamp keeps the product within 0 to 255, so it fits the byte.
        record.outlineColor[i] = static_cast<uint8_t>(v * 255.0f);
    }
}
} // namespace

CECD_VisualDecal::CECD_VisualDecal(int32_t uid) : CEffectComponentDescription(uid)
{
    m_records.reserve(kInitialRecords);
    // Default records fill the array from the start, so uids 0 to 14 have a record before
    // ReadVariation has run.
    for (size_t i = 0; i < kInitialRecords; ++i)
        m_records.push_back(std::make_shared<SDecalDescription>());
}

const SDecalDescription* CECD_VisualDecal::GetRecord(int32_t variationUid) const
{
    if (variationUid < 0 || size_t(variationUid) >= m_records.size())
        return nullptr;
    return m_records[size_t(variationUid)].get();
}

bool CECD_VisualDecal::TakeOutcomeReport(uint32_t placedKinds)
{
    // The mask itself is the bit number: 0 (nothing placed) uses bit 0, and 4 (skinned) uses bit
    // 4, value 16. A failed placement is therefore reported once like the others.
    const uint32_t bit = 1u << (placedKinds & 7u);
    if (m_reportedOutcomes & bit)
        return false;
    m_reportedOutcomes |= bit;
    return true;
}

void CECD_VisualDecal::GetUvExtent(const SDecalDescription& record, float extent[2])
{
    extent[0] = record.uvMax[0] - record.uvMin[0];
    extent[1] = record.uvMax[1] - record.uvMin[1];
}

void CECD_VisualDecal::ReadVariation(int32_t variationUid, const CPropertyContainer& node)
{
    if (variationUid < 0)
        return;
    const size_t index = size_t(variationUid);
    if (index >= m_records.size())
    {
        // Growth keeps one spare record past the uid, so the largest uid accepted is 65534, which
        // makes 65536 records. Uid 20 on a fresh array makes 22.
        if (index + 2 > kMaxRecords)
        {
            DebugPrintf("CECD_VisualDecal: component %d: variation uid %d is beyond %zu records and is skipped\n",
                        GetUid(), variationUid, kMaxRecords);
            return;
        }
        while (m_records.size() < index + 2)
            m_records.push_back(std::make_shared<SDecalDescription>());
    }
    // A fresh record: instances and placed decals keep the one they took.
    auto record = std::make_shared<SDecalDescription>();
    ReadDecalRecord(node, *record);
    m_records[index] = std::move(record);
}

std::shared_ptr<CEffectComponentInstance> CECD_VisualDecal::CreateInstance(CEffectImplementation& effect,
                                                                           int32_t variationUid)
{
    if (variationUid < 0 || size_t(variationUid) >= m_records.size())
        return nullptr;
    auto instance = std::make_shared<CECI_VisualDecal>(m_records[size_t(variationUid)], m_decals);
    // Start gives up without an effect and finds the description by component uid, so the binding
    // is done before the instance is handed out.
    instance->Bind(effect, GetUid(), variationUid);
    return instance;
}

bool CECI_VisualDecal::Start()
{
    CEffectImplementation* effect = GetEffect();
    CDecalManager* decals = FindDecalManager(m_decals);
    if (!effect || !decals)
        return false;
    const CMatrix4f& world = effect->GetTransform();
    const CVector3f position = world.GetTranslation();
    const CVector3f facing = -world.GetRow(2);
    const CVector3f& direction = effect->GetDirection();
    int placed[3] = {0, 0, 0};
    // The branch goes by the target count alone: an effect with targets gets no world decal, even
    // when none of them takes a decal.
    if (effect->GetTargetCount() == 0)
        placed[DECAL_WORLD] += decals->AddDecal(*m_record, position, facing, direction, 1) ? 1 : 0;
    else
        PlaceOnTargets(*effect, *decals, placed);
    const uint32_t kinds = (placed[DECAL_WORLD] ? 1u : 0u) | (placed[DECAL_DEFORMABLE] ? 2u : 0u) |
                           (placed[DECAL_SKINNED] ? 4u : 0u);
    auto* description = dynamic_cast<CECD_VisualDecal*>(effect->GetDescription()->GetComponent(GetComponentUid()));
    if (description ? description->TakeOutcomeReport(kinds) : effect->TakeFirstReport(GetComponentUid()))
        DebugPrintf("CECI_VisualDecal: effect %d placed %d world, %d deformable, %d skinned decals (%zu targets)\n",
                    effect->GetDescription()->GetUid(), placed[DECAL_WORLD], placed[DECAL_DEFORMABLE],
                    placed[DECAL_SKINNED], effect->GetTargetCount());
    return false;
}

void CECI_VisualDecal::PlaceOnTargets(const CEffectImplementation& effect, CDecalManager& decals, int placed[3])
{
    const CMatrix4f& world = effect.GetTransform();
    const CVector3f position = world.GetTranslation();
    const CVector3f facing = -world.GetRow(2);
    const CVector3f& direction = effect.GetDirection();
    const std::map<int32_t, float>& inputs = effect.GetInputs();
    const auto input = [&inputs](int32_t id) { return inputs.find(id); };
    // All four inputs are needed: 0 to 2 make the point and 3 the flag. The lookups below are
    // dereferenced without a test because this one has proved them present.
    const bool skinned = input(0) != inputs.end() && input(1) != inputs.end() && input(2) != inputs.end() &&
                         input(3) != inputs.end();
    for (const std::shared_ptr<CGameObject>& target : effect.GetLiveTargets())
    {
        // Objects that cannot carry decals are passed on empty: the manager
        // drops those.
        const std::shared_ptr<IDecalTarget> surface = std::dynamic_pointer_cast<IDecalTarget>(target);
        if (skinned)
        {
            CMatrix4f frame;
            target->GetTransform(frame);
            const CVector3f local(input(0)->second, input(1)->second, input(2)->second);
            placed[DECAL_SKINNED] += decals.AddSkinnedDecal(frame, local, input(3)->second != 0.0f, position,
                                                            world.GetRow(1), direction, surface, *m_record)
                                         ? 1
                                         : 0;
        }
        else if (decals.IsEnabled())
            placed[DECAL_DEFORMABLE] +=
                decals.AddDeformableDecal(position, facing, direction, surface, *m_record) ? 1 : 0;
    }
}
