#pragma once
#include "SoundLibrary/SoundInterfaces.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

// Small containers of sound instances shared by modules and game code.
namespace NSoundLibrary
{
template <class T> class TSoundArray
{
public:
    virtual ~TSoundArray() = default;

    size_t GetSize() const { return m_items.size(); }
    const std::shared_ptr<T>& GetAt(size_t index) const { return m_items[index]; }

protected:
    std::vector<std::shared_ptr<T>> m_items;
};

// The newest elements of a module, newest first: `keep` may play, `extra`
// stopped ones are held beyond them. T answers Stop(bool), IsPlaying() and
// SetPaused(bool).
template <class T = ISoundInstance> class TSoundFIFO : public TSoundArray<T>
{
public:
    explicit TSoundFIFO(uint32_t capacity = 0)
        : m_keep(capacity > 0 ? 1u : 0u), m_extra(capacity > 0 ? capacity - 1 : 0u)
    {
    }

    void SetLimits(uint32_t keep, uint32_t extra)
    {
        m_keep = keep;
        m_extra = extra;
    }
    uint32_t GetKeep() const { return m_keep; }
    uint32_t GetExtra() const { return m_extra; }

    void Add(const std::shared_ptr<T>& element)
    {
        if (m_keep == 0)
            return;
        auto& items = this->m_items;
        if (items.size() >= m_keep && items[m_keep - 1])
            items[m_keep - 1]->Stop(false);
        if (items.size() >= size_t(m_keep) + m_extra)
            items.pop_back();
        items.insert(items.begin(), element);
    }

    bool IsPlaying() const
    {
        for (const std::shared_ptr<T>& item : this->m_items)
            if (item && item->IsPlaying())
                return true;
        return false;
    }

    void StopAll()
    {
        for (const std::shared_ptr<T>& item : this->m_items)
            if (item)
                item->Stop(false);
    }

    // Pausing drops everything beyond the playing ones.
    void SetPaused(bool paused)
    {
        auto& items = this->m_items;
        const size_t playing = std::min(items.size(), size_t(m_keep));
        for (size_t i = 0; i < playing; ++i)
            if (items[i])
                items[i]->SetPaused(paused);
        if (paused)
            items.resize(playing);
    }

    // Releases every element that no longer plays.
    void ReleaseStopped()
    {
        auto& items = this->m_items;
        std::erase_if(items, [](const std::shared_ptr<T>& item) { return !item || !item->IsPlaying(); });
    }

    void Clear() { this->m_items.clear(); }

private:
    uint32_t m_keep;
    uint32_t m_extra;
};

// Cycles through a fixed number of instances; only instances that start
// take a slot.
class CSoundInstanceRingBuffer : public TSoundArray<ISoundInstance>
{
public:
    using Factory = std::shared_ptr<ISoundInstance> (*)(void* context);

    CSoundInstanceRingBuffer(uint32_t slots, Factory factory, void* context);

    // False when the instance did not start (or there are no slots).
    bool Add(const std::shared_ptr<ISoundInstance>& instance);
    // A clone of the instance written last, or a new one from the factory.
    bool PlayNext();
    bool IsPlaying() const;
    void SetPaused(bool paused);
    void StopAll(bool immediate);
    // Releases every instance; the slots stay.
    void Clear();
    uint32_t GetWriteIndex() const { return m_writeIndex; }

private:
    uint32_t m_writeIndex = 0;
    Factory m_factory;
    void* m_context;
};

struct CTimedSoundInstance
{
    std::shared_ptr<ISoundInstance> instance;
    float time = 0.0f;
};

class CTimedSoundInstanceRingBuffer : public TSoundArray<CTimedSoundInstance>
{
public:
    explicit CTimedSoundInstanceRingBuffer(uint32_t slots);

    bool Add(const std::shared_ptr<ISoundInstance>& instance, float time);
    uint32_t GetWriteIndex() const { return m_writeIndex; }
    // Empties every slot; the slots stay.
    void Clear()
    {
        for (std::shared_ptr<CTimedSoundInstance>& item : m_items)
            item.reset();
    }

private:
    uint32_t m_writeIndex = 0;
};
} // namespace NSoundLibrary
