#include "Graphics/ModelInstanceManager.h"

#include "Base/Profiler.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"

#include <algorithm>

struct CModelInstanceManager::SOwnedRecord
{
    SGameModelInstance record;
    std::unique_ptr<NModelSystem::CModelInstance> instance;
};

namespace
{
template <class T> bool HoldsModelRecord(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

template <class T> void DropModelRecord(std::vector<T*>& list, const T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}
} // namespace

CModelInstanceManager::CModelInstanceManager() = default;

CModelInstanceManager::~CModelInstanceManager()
{
    for (const auto& owned : m_records)
        NModelSystem::CModelInstance::QueueDelete(std::move(owned->instance));
}

SGameModelInstance* CModelInstanceManager::GetInstance(const std::string& name, const CMatrix4f* matrix,
                                                       bool castsShadow, int32_t modelFlags, bool dynamic)
{
    PROFILE_SCOPE("CModelInstanceManager::GetInstance", "MODEL");
    (void)name;
    (void)modelFlags;
    auto owned = std::make_unique<SOwnedRecord>();
    owned->instance =
        std::make_unique<NModelSystem::CModelInstance>(std::make_shared<NModelSystem::CModel>());
    const CMatrix4f identity;
    owned->instance->SetTransformTeleport(matrix ? matrix : &identity);
    owned->instance->colour1[0] = 0;
    SGameModelInstance& record = owned->record;
    record.instance = owned->instance.get();
    record.flags = 0x0B;
    if (!castsShadow)
        record.flags &= static_cast<uint8_t>(~SGameModelInstance::kCastsShadow);
    if (dynamic)
        m_dynamic.push_back(&record);
    m_records.push_back(std::move(owned));
    return &record;
}

void CModelInstanceManager::ReleaseInstance(SGameModelInstance* record)
{
    if (!record || HoldsModelRecord(m_released, record))
        return;
    record->instance->flags &= static_cast<uint16_t>(~NModelSystem::CModelInstance::kVisible);
    record->instance->flags |= NModelSystem::CModelInstance::kReleased;
    m_released.push_back(record);
}

bool CModelInstanceManager::QueueInstance(SGameModelInstance* record)
{
    std::lock_guard<std::mutex> hold(m_fadeLock);
    if (!record || HoldsModelRecord(m_fadingOut, record))
        return false;
    m_fadingOut.push_back(record);
    return true;
}

void CModelInstanceManager::AddFadeIn(SGameModelInstance* record)
{
    std::lock_guard<std::mutex> hold(m_fadeLock);
    if (record && !HoldsModelRecord(m_fadingIn, record))
        m_fadingIn.push_back(record);
}

void CModelInstanceManager::Update()
{
    std::vector<SGameModelInstance*> released;
    released.swap(m_released);
    for (SGameModelInstance* record : released)
        DestroyInstance(record);
}

bool CModelInstanceManager::IsReleased(const SGameModelInstance* record) const
{
    return HoldsModelRecord(m_released, record);
}

bool CModelInstanceManager::IsFadingOut(const SGameModelInstance* record) const
{
    std::lock_guard<std::mutex> hold(m_fadeLock);
    return HoldsModelRecord(m_fadingOut, record);
}

bool CModelInstanceManager::IsFadingIn(const SGameModelInstance* record) const
{
    std::lock_guard<std::mutex> hold(m_fadeLock);
    return HoldsModelRecord(m_fadingIn, record);
}

void CModelInstanceManager::DestroyInstance(SGameModelInstance* record)
{
    DropModelRecord(m_dynamic, record);
    {
        std::lock_guard<std::mutex> hold(m_fadeLock);
        DropModelRecord(m_fadingOut, record);
        DropModelRecord(m_fadingIn, record);
    }
    const auto found = std::find_if(m_records.begin(), m_records.end(),
                                    [record](const auto& owned) { return &owned->record == record; });
    if (found == m_records.end())
        return;
    NModelSystem::CModelInstance::QueueDelete(std::move((*found)->instance));
    m_records.erase(found);
}
