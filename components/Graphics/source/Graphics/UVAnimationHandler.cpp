#include "Graphics/UVAnimationHandler.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Graphics/MetaAnimateUV.h"
#include "Graphics/ModelInstance.h"
#include "platform/System/Random.h"

#include <cmath>

namespace NGraphicsEngine
{
namespace
{
constexpr float kUVPausedFrameTime = 0.000001f;
constexpr float kTwoPi = 6.28318530718f;

float UVFrameTime()
{
    const Base::CClock* clock = Base::CClock::GetInstance();
    if (!clock)
        return 0.0f;
    return clock->IsPaused() ? kUVPausedFrameTime : clock->GetFrameTime();
}

int32_t RandomBelow(int32_t range) { return range > 0 ? NPlatform::Rand() % range : 0; }

// Random, Increment and Serie show one cell of a width x height sheet.
void StepCells(SUVAnimationStrategy& s, NModelSystem::CMetaAnimateUV& meta, float dt)
{
    if (s.width <= 0 || s.height <= 0)
        return;
    meta.scaleU = 1.0f / float(s.width);
    meta.scaleV = 1.0f / float(s.height);
    if (!(s.frequency > 0.0f))
        return;
    const float period = 1.0f / s.frequency;
    meta.timer += dt;
    while (meta.timer > period)
    {
        meta.timer -= period;
        switch (s.type)
        {
        case EUVStrategy::Random:
            meta.offsetU = float(RandomBelow(s.width)) * meta.scaleU;
            meta.offsetV = float(RandomBelow(s.height)) * meta.scaleV;
            break;
        case EUVStrategy::Increment:
            meta.offsetU += meta.scaleU;
            if (meta.offsetU > 1.0f - 0.5f * meta.scaleU)
            {
                meta.offsetU = 0.0f;
                meta.offsetV += meta.scaleV;
                if (meta.offsetV > 1.0f - 0.5f * meta.scaleV)
                    meta.offsetV = 0.0f;
            }
            break;
        default:
        {
            // A Serie without indices has nothing to step to.
            if (s.count == 0 || !s.indices || s.indices->size() < s.count)
                return;
            s.position = (s.position + 1) % s.count;
            const uint32_t index = (*s.indices)[s.position];
            meta.offsetU = float(index % uint32_t(s.width)) * meta.scaleU;
            meta.offsetV = float((index / uint32_t(s.width)) % uint32_t(s.height)) * meta.scaleV;
            break;
        }
        }
    }
}

void AnimateRecord(SUVAnimationStrategy& s, NModelSystem::CMetaAnimateUV& meta, float dt)
{
    switch (s.type)
    {
    case EUVStrategy::Random:
    case EUVStrategy::Increment:
    case EUVStrategy::Serie:
        StepCells(s, meta, dt);
        return;
    case EUVStrategy::Translate:
        meta.scaleU = s.scaleU;
        meta.scaleV = s.scaleV;
        if (s.flag)
        {
            meta.offsetU += s.speed * dt;
            meta.offsetV = s.startV;
        }
        else
        {
            meta.offsetU = s.startU;
            meta.offsetV += s.speed * dt;
        }
        return;
    case EUVStrategy::Rotate:
        meta.rotation += (s.flag ? -1.0f : 1.0f) * kTwoPi * s.speed * dt;
        return;
    case EUVStrategy::Scale:
    {
        const float factor = 1.0f + s.direction * s.speed * dt;
        meta.scaleU *= factor;
        meta.scaleV *= factor;
        const float area = meta.scaleU * meta.scaleV;
        if (area > 1.5f)
            s.direction = -1.0f;
        else if (area <= 0.5f)
            s.direction = 1.0f;
        return;
    }
    }
    DebugPrintf("Unhandled strategy in UVAnimationHandler.");
}
} // namespace

CUVAnimationHandler::~CUVAnimationHandler() { Clear(); }

uint32_t CUVAnimationHandler::Register(NModelSystem::CMetaAnimateUV* meta,
                                       const SUVAnimationStrategy& strategy)
{
    NModelSystem::AddMetaDataReference(meta);
    if (meta)
        meta->Reset();
    SEntry entry{meta, strategy};
    if (!m_free.empty())
    {
        const uint32_t handle = m_free.back();
        m_free.pop_back();
        m_entries[handle] = std::move(entry);
        return handle;
    }
    m_entries.push_back(std::move(entry));
    return uint32_t(m_entries.size() - 1);
}

void CUVAnimationHandler::UpdateStrategy(uint32_t handle, const SUVAnimationStrategy& strategy)
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    m_pending.push_back({handle, strategy});
}

void CUVAnimationHandler::Release(uint32_t handle)
{
    if (handle >= m_entries.size() || !m_entries[handle].meta)
        return;
    {
        // A queued change must not reach the next owner of the handle.
        std::lock_guard<std::mutex> lock(m_pendingLock);
        std::erase_if(m_pending, [handle](const SPending& pending) { return pending.handle == handle; });
    }
    NModelSystem::ReleaseMetaDataReference(m_entries[handle].meta);
    m_entries[handle] = SEntry();
    m_free.push_back(handle);
}

void CUVAnimationHandler::ApplyPending()
{
    std::vector<SPending> pending;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        pending.swap(m_pending);
    }
    for (SPending& change : pending)
    {
        if (change.handle >= m_entries.size() || !m_entries[change.handle].meta)
            continue;
        SEntry& entry = m_entries[change.handle];
        entry.strategy = std::move(change.strategy);
        entry.meta->Reset();
    }
}

void CUVAnimationHandler::Update()
{
    ++m_updates;
    ApplyPending();
    Evaluate(UVFrameTime());
}

void CUVAnimationHandler::Evaluate(float dt)
{
    for (SEntry& entry : m_entries)
        if (entry.meta)
            AnimateRecord(entry.strategy, *entry.meta, dt);
}

void CUVAnimationHandler::Clear()
{
    m_updates = 0;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_pending.clear();
    }
    for (uint32_t handle = 0; handle < m_entries.size(); ++handle)
        Release(handle);
    m_entries.clear();
    m_free.clear();
}

size_t CUVAnimationHandler::GetLiveCount() const { return m_entries.size() - m_free.size(); }

const SUVAnimationStrategy* CUVAnimationHandler::GetStrategy(uint32_t handle) const
{
    if (handle >= m_entries.size() || !m_entries[handle].meta)
        return nullptr;
    return &m_entries[handle].strategy;
}
} // namespace NGraphicsEngine
