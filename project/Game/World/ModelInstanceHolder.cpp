/*
 * Wraps one placed model: Create asks the instance manager for a record, the destructor hands it
 * back, and the setters in between write through to the record or to the graphics instance behind
 * it. Either can be null, so each operation tests for what it needs and otherwise leaves things
 * alone. The visible and moving bits are also kept in the holder; IsVisible and IsMoving read that
 * copy, so they report the last call made here, with or without a record, and start out false.
 */
#include "Game/World/ModelInstanceHolder.h"

#include "Base/Geometry.h"
#include "Base/Matrix.h"
#include "Graphics/MetaDataDeform.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/ModelManager.h"

std::unique_ptr<CModelInstanceHolder> CModelInstanceHolder::Create(const std::string& fileName,
                                                                   const CMatrix4f& world)
{
    CModelInstanceManager* manager = CModelInstanceManager::GetInstance();
    // The result itself is not null even here: a missing manager gives a holder whose record is
    // null.
    if (!manager)
        return std::make_unique<CModelInstanceHolder>(nullptr);
    return std::make_unique<CModelInstanceHolder>(
        manager->GetInstance(fileName, &world, true, NModelSystem::CModelManager::FLAG_LOAD, true));
}

CModelInstanceHolder::~CModelInstanceHolder()
{
    if (!m_record)
        return;
    // The manager is fetched again rather than stored, so when there is none by now the release is
    // skipped.
    if (CModelInstanceManager* manager = CModelInstanceManager::GetInstance())
        manager->ReleaseInstance(m_record);
}

bool CModelInstanceHolder::GetModelBoundingBox(CAABB& box) const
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

SModelDeformData* CModelInstanceHolder::GetDeformData()
{
    const NModelSystem::CModelInstance* instance = GetInstance();
    NModelSystem::IMetaData* meta = instance ? instance->GetMetaData() : nullptr;
    // Both deformation kinds, and only they, have the denting bit in their type.
    if (!meta || !(meta->GetMetaDataType() & SModelDeformData::kDentingOn))
        return nullptr;
    // Refreshed on each call, since the type bits and the metadata belong to the instance. The
    // caller gets a pointer to this member, so it is valid only as long as the holder, and a later
    // call rewrites what it points to.
    m_deform.activeFlags = meta->GetMetaDataType();
    m_deform.weights = static_cast<NModelSystem::CMetaDataDeform*>(meta);
    return &m_deform;
}

NModelSystem::CModelInstance* CModelInstanceHolder::GetInstance() const
{
    return m_record ? m_record->instance : nullptr;
}

void CModelInstanceHolder::SetVisible(bool visible)
{
    // Up to three copies of the bit are set: the holder's, the record's and the instance's. The
    // instance has its own kVisible in a 16-bit word, so the two constants must not be mixed.
    m_flags = visible ? uint8_t(m_flags | SGameModelInstance::kVisible)
                      : uint8_t(m_flags & ~SGameModelInstance::kVisible);
    if (!m_record)
        return;
    m_record->flags = visible ? uint8_t(m_record->flags | SGameModelInstance::kVisible)
                              : uint8_t(m_record->flags & ~SGameModelInstance::kVisible);
    if (NModelSystem::CModelInstance* instance = m_record->instance)
        instance->flags = visible ? uint16_t(instance->flags | NModelSystem::CModelInstance::kVisible)
                                  : uint16_t(instance->flags & ~NModelSystem::CModelInstance::kVisible);
}

void CModelInstanceHolder::SetMoving(bool moving)
{
    // Sets the bit in the holder and the record only. Joining or leaving the manager's dynamic
    // list is a separate call, AddDynamic or RemoveDynamic.
    m_flags = moving ? uint8_t(m_flags | SGameModelInstance::kMoving)
                     : uint8_t(m_flags & ~SGameModelInstance::kMoving);
    if (m_record)
        m_record->flags = moving ? uint8_t(m_record->flags | SGameModelInstance::kMoving)
                                 : uint8_t(m_record->flags & ~SGameModelInstance::kMoving);
}

bool CModelInstanceHolder::IsVisible() const { return (m_flags & SGameModelInstance::kVisible) != 0; }

bool CModelInstanceHolder::IsMoving() const { return (m_flags & SGameModelInstance::kMoving) != 0; }

void CModelInstanceHolder::SetTint(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    NModelSystem::CModelInstance* instance = GetInstance();
    if (!instance)
        return;
    instance->colour0[0] = r;
    instance->colour0[1] = g;
    instance->colour0[2] = b;
    instance->colour0[3] = a;
}

void CModelInstanceHolder::SetAlpha(float alpha)
{
    if (NModelSystem::CModelInstance* instance = GetInstance())
        instance->SetAlpha(alpha);
}

// Writes the same byte as the last argument of SetTint, so whichever of the two is called later
// decides it.
void CModelInstanceHolder::SetOpacityByte(uint8_t opacity)
{
    if (NModelSystem::CModelInstance* instance = GetInstance())
        instance->colour0[3] = opacity;
}

void CModelInstanceHolder::SetTransform(const CMatrix4f& world)
{
    if (NModelSystem::CModelInstance* instance = GetInstance())
        instance->SetTransform(world);
}

void CModelInstanceHolder::SetTransformTeleport(const CMatrix4f& world)
{
    if (NModelSystem::CModelInstance* instance = GetInstance())
        instance->SetTransformTeleport(&world);
}

void CModelInstanceHolder::AddDynamic()
{
    if (CModelInstanceManager* manager = CModelInstanceManager::GetInstance(); manager && m_record)
        manager->AddDynamic(m_record);
}

void CModelInstanceHolder::RemoveDynamic()
{
    if (CModelInstanceManager* manager = CModelInstanceManager::GetInstance(); manager && m_record)
        manager->RemoveDynamic(m_record);
}
