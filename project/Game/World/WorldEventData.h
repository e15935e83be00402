#pragma once
#include <cstdint>
#include <string>

class CMatrix4f;
class CVector4f;
class CSmartObjectCollection;

// "play_call_sound": the character whose call sound is playing, as the
// sender knows it (its body, game object or population character).
struct SCallSoundRecord
{
    uint32_t reserved = 0;
    const void* caller = nullptr;
};

// The data of a world event that carries any: a tag naming the payload's type
// and a pointer to it. Event names come from data files and downloaded
// scenarios, so any sender may reach any receiver: a receiver reads the
// payload only through its tag, and null or another tag gives nothing.
enum class EWorldEventDataTag : uint32_t
{
    Matrix = 1,                // CMatrix4f
    Amount = 2,                // float
    Text = 3,                  // std::string
    SmartObjectCollection = 4, // CSmartObjectCollection
    CallSound = 5,             // SCallSoundRecord
    Vector4 = 6,               // CVector4f
};

struct SWorldEventData
{
    // Marks the block as world event data; anything else carries no payload.
    static constexpr uint32_t kMagic = 0x57455644; // "WEVD"
    uint32_t magic = kMagic;
    EWorldEventDataTag tag;
    const void* payload;
};

template <class T> struct TWorldEventDataTag;
template <> struct TWorldEventDataTag<CMatrix4f>
{
    static constexpr EWorldEventDataTag kTag = EWorldEventDataTag::Matrix;
};
template <> struct TWorldEventDataTag<float>
{
    static constexpr EWorldEventDataTag kTag = EWorldEventDataTag::Amount;
};
template <> struct TWorldEventDataTag<std::string>
{
    static constexpr EWorldEventDataTag kTag = EWorldEventDataTag::Text;
};
template <> struct TWorldEventDataTag<CSmartObjectCollection>
{
    static constexpr EWorldEventDataTag kTag = EWorldEventDataTag::SmartObjectCollection;
};
template <> struct TWorldEventDataTag<SCallSoundRecord>
{
    static constexpr EWorldEventDataTag kTag = EWorldEventDataTag::CallSound;
};
template <> struct TWorldEventDataTag<CVector4f>
{
    static constexpr EWorldEventDataTag kTag = EWorldEventDataTag::Vector4;
};

// Sender side: the block lives on the sender's stack for the synchronous send;
// pass its address as the event's data.
template <class T> SWorldEventData MakeWorldEventData(const T& payload)
{
    return SWorldEventData{SWorldEventData::kMagic, TWorldEventDataTag<T>::kTag, &payload};
}

// Receiver side: the payload when the data is world event data of T's tag,
// else null.
template <class T> const T* GetWorldEventData(const void* data)
{
    if (!data)
        return nullptr;
    const auto* block = static_cast<const SWorldEventData*>(data);
    if (block->magic != SWorldEventData::kMagic || block->tag != TWorldEventDataTag<T>::kTag)
        return nullptr;
    return static_cast<const T*>(block->payload);
}
