/*
 * Rings of sound instances with a fixed number of slots, where the write index names the slot to
 * fill next. An instance must start before it takes a slot, so a failed start leaves both the ring
 * and the index as they were. PlayNext repeats the newest sound by cloning it and falls back to
 * the factory when that slot is empty.
 */
#include "SoundLibrary/SoundContainers.h"

namespace NSoundLibrary
{
CSoundInstanceRingBuffer::CSoundInstanceRingBuffer(uint32_t slots, Factory factory, void* context)
    : m_factory(factory), m_context(context)
{
    m_items.resize(slots);
}

bool CSoundInstanceRingBuffer::Add(const std::shared_ptr<ISoundInstance>& instance)
{
    // The write index wraps by the slot count.
    if (m_items.empty() || !instance || !instance->Start())
        return false;
    // The slots may have been resized since the last write.
    m_writeIndex %= uint32_t(m_items.size());
    // Overwriting drops the ring's reference to the old instance without calling Stop on it.
    m_items[m_writeIndex] = instance;
    m_writeIndex = (m_writeIndex + 1) % uint32_t(m_items.size());
    return true;
}

bool CSoundInstanceRingBuffer::PlayNext()
{
    if (m_items.empty())
        return false;
    const uint32_t count = uint32_t(m_items.size());
    // Adding the count before subtracting 1 keeps the unsigned index from wrapping below zero:
    // with 4 slots and a write index of 0, the newest is slot 3.
    const std::shared_ptr<ISoundInstance>& last = m_items[(m_writeIndex + count - 1) % count];
    std::shared_ptr<ISoundInstance> next;
    if (last)
        last->Clone(next);
    else if (m_factory)
        next = m_factory(m_context);
    // If neither path gave an instance, next is still empty and Add answers false.
    return Add(next);
}

bool CSoundInstanceRingBuffer::IsPlaying() const
{
    for (const std::shared_ptr<ISoundInstance>& item : m_items)
        if (item && item->IsPlaying())
            return true;
    return false;
}

void CSoundInstanceRingBuffer::SetPaused(bool paused)
{
    for (const std::shared_ptr<ISoundInstance>& item : m_items)
        if (item)
            item->SetPaused(paused);
}

void CSoundInstanceRingBuffer::StopAll(bool immediate)
{
    for (const std::shared_ptr<ISoundInstance>& item : m_items)
        if (item)
            item->Stop(immediate);
}

void CSoundInstanceRingBuffer::Clear()
{
    for (std::shared_ptr<ISoundInstance>& item : m_items)
        item.reset();
}

CTimedSoundInstanceRingBuffer::CTimedSoundInstanceRingBuffer(uint32_t slots) { m_items.resize(slots); }

bool CTimedSoundInstanceRingBuffer::Add(const std::shared_ptr<ISoundInstance>& instance, float time)
{
    if (m_items.empty() || !instance || !instance->Start())
        return false;
    m_items[m_writeIndex] = std::make_shared<CTimedSoundInstance>(CTimedSoundInstance{instance, time});
    m_writeIndex = (m_writeIndex + 1) % uint32_t(m_items.size());
    return true;
}
} // namespace NSoundLibrary
