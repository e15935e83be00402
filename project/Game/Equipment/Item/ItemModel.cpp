/*
 * Ties an item to a model record that the instance manager owns, and to the attach matrices used
 * to draw it. Create obtains the record, hands the metadata to the instance and leaves the model
 * hidden. After that, setters write through to the record or instance when there is one, and
 * otherwise to members of the model itself, so callers need no separate path for running without a
 * manager. The record is reached through a fresh manager lookup, and the destructor gives it back.
 */
#include "Game/Equipment/Item/ItemModel.h"

#include "Base/Geometry.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/MetaAttach.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/ModelManager.h"

namespace
{
// Bits outside the mask keep their value: clearing 0x01 in 0x41 leaves 0x40.
uint32_t WithBits(uint32_t flags, uint32_t bits, bool on) { return on ? flags | bits : flags & ~bits; }
} // namespace

CItemModelInstance::CItemModelInstance(std::string modelName, SGameModelInstance* record)
    : m_modelName(std::move(modelName)), m_record(record)
{
}

std::unique_ptr<CItemModelInstance> CItemModelInstance::Create(const std::string& modelName,
                                                               const CMatrix4f& matrix)
{
    // An empty name ends here, before a record is requested, so nothing has to be released.
    if (modelName.empty())
        return nullptr;
    SGameModelInstance* record = nullptr;
    // Casting no shadow also leaves flag bit 3 clear: a loose item takes
    // hit decals until the inventory marks it.
    if (CModelInstanceManager* manager = CModelInstanceManager::GetInstance())
        record = manager->GetInstance(modelName, &matrix, false, NModelSystem::CModelManager::FLAG_LOAD, true);
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<CItemModelInstance> model(new CItemModelInstance(modelName, record));
    model->m_transform = matrix;
    auto meta = std::make_unique<NModelSystem::CMetaAttach>();
    // The raw pointer is taken before ownership is settled, so m_meta reaches the metadata whether
    // the instance or m_ownMeta ends up holding it.
    model->m_meta = meta.get();
    if (NModelSystem::CModelInstance* instance = model->GetInstance())
        instance->SetMetaData(meta.release());
    else
        model->m_ownMeta = std::move(meta);
    // Items show their models only once they are held or placed.
    model->SetVisible(false);
    return model;
}

CItemModelInstance::~CItemModelInstance()
{
    // The manager frees the instance at its next update, once no draw of the
    // frame in flight can still read it.
    CModelInstanceManager* manager = CModelInstanceManager::GetInstance();
    // A record already released must not be released a second time, and without a manager there is
    // nobody to give it back to.
    if (manager && m_record && !manager->IsReleased(m_record))
        manager->ReleaseInstance(m_record);
}

SGameModelInstance* CItemModelInstance::GetRecord() const
{
    // m_record is not cleared when the manager goes away, so this test is what keeps the stale
    // pointer from being followed. Use this method rather than the member.
    return CModelInstanceManager::GetInstance() ? m_record : nullptr;
}

NModelSystem::CModelInstance* CItemModelInstance::GetInstance() const
{
    const SGameModelInstance* record = GetRecord();
    return record ? record->instance : nullptr;
}

bool CItemModelInstance::GetModelBoundingBox(CAABB& box) const
{
    const NModelSystem::CModelInstance* instance = GetInstance();
    // On false the caller's box is left untouched.
    if (!instance)
        return false;
    float low[3];
    float high[3];
    instance->GetBounds(low, high);
    box = CAABB(CVector3f(low[0], low[1], low[2]), CVector3f(high[0], high[1], high[2]));
    return true;
}

uint32_t CItemModelInstance::GetInstanceFlags() const
{
    const SGameModelInstance* record = GetRecord();
    return record ? record->flags : m_flags;
}

uint32_t CItemModelInstance::GetModelDataFlags() const
{
    const NModelSystem::CModelInstance* instance = GetInstance();
    return instance ? instance->flags : m_modelFlags;
}

void CItemModelInstance::SetInstanceFlags(uint32_t bits, bool on)
{
    // The record keeps its flags in one byte, so the cast drops bits above bit 7.
    if (SGameModelInstance* record = GetRecord())
        record->flags = uint8_t(WithBits(record->flags, bits, on));
    else
        m_flags = WithBits(m_flags, bits, on);
}

void CItemModelInstance::SetVisible(bool show)
{
    // Visibility is held in two places, the record's flags and the instance's own flags. Both
    // change together here; setting the bit through SetInstanceFlags alone would leave them
    // disagreeing.
    SetInstanceFlags(kFlagVisible, show);
    if (NModelSystem::CModelInstance* instance = GetInstance())
        instance->flags = uint16_t(WithBits(instance->flags, kFlagVisible, show));
    else
        m_modelFlags = WithBits(m_modelFlags, kFlagVisible, show);
}

uint8_t CItemModelInstance::GetFade() const
{
    const NModelSystem::CModelInstance* instance = GetInstance();
    return instance ? instance->GetAlpha() : m_fade;
}

void CItemModelInstance::SetFade(uint8_t fade)
{
    // The local copy is updated even when an instance exists, but GetFade answers from the
    // instance in that case.
    m_fade = fade;
    if (NModelSystem::CModelInstance* instance = GetInstance())
        instance->colour0[3] = fade;
}

void CItemModelInstance::SetTransform(const CMatrix4f& transform)
{
    m_transform = transform;
    if (NModelSystem::CModelInstance* instance = GetInstance())
        instance->SetTransform(transform);
}

void CItemModelInstance::Teleport(const CMatrix4f& transform)
{
    m_transform = transform;
    if (NModelSystem::CModelInstance* instance = GetInstance())
        instance->SetTransformTeleport(&transform);
}

void CItemModelInstance::WriteRenderMatrix(const CMatrix4f& matrix, const CVector3f& renderPosition)
{
    // The instance gets the matrix with its original translation; only the attach slot below gets
    // the camera-relative one.
    SetTransform(matrix);
    // The draw reads the other parity's slot meanwhile.
    CMatrix4f& slot = m_meta->matrices[NGraphicsEngine::GetGraphicsFrameCounter() & 1];
    slot = matrix;
    slot.SetTranslation(renderPosition);
}

void CItemModelInstance::WriteRenderMatrices(const CMatrix4f& matrix, const CVector3f& renderPosition)
{
    Teleport(matrix);
    // Filling both slots means the draw finds this placement at either parity, even if no further
    // write comes next frame.
    for (CMatrix4f& slot : m_meta->matrices)
    {
        slot = matrix;
        slot.SetTranslation(renderPosition);
    }
}

void CItemModelInstance::ShareSkinning(const CItemModelInstance& source)
{
    NModelSystem::CModelInstance* instance = GetInstance();
    const NModelSystem::CModelInstance* from = source.GetInstance();
    // Both models need an instance; otherwise this model's palettes stay as they were.
    if (!instance || !from)
        return;
    for (int parity = 0; parity < 2; ++parity)
        instance->textureSlots[parity] = from->textureSlots[parity];
}
