#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace NAnimationSystem
{
// One key of a curve: a value at a time.
struct SCurveKey
{
    float time = 0.0f;
    float value = 0.0f;
};

// Clamped piecewise-linear lookup on keys sorted by time: before the first
// key its value, after the last the last value. 0 without keys.
float EvaluateCurve(const SCurveKey* keys, size_t count, float time);

// The storage of one animation script. Boxes and constraints live in one
// block of 80000 bytes, carved from the front in 16-byte slices and named by
// their byte offset (a handle). The block may be copied (shrunk), so nothing
// in it points into it or owns memory: texts, key arrays and reports live
// beside it, named by index.
class CBoxMemory
{
public:
    static constexpr size_t kCapacity = 80000;
    static constexpr int32_t kNoHandle = -1;

    // Constructs a T in the next slice; kNoHandle when the block is full.
    template <class T> int32_t Create()
    {
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= kAlignment);
        const int32_t handle = Allocate(sizeof(T));
        if (handle != kNoHandle)
            new (Address(handle)) T();
        return handle;
    }
    // The object at handle, or null for a handle outside the used block.
    template <class T> T* Get(int32_t handle)
    {
        return IsValid(handle, sizeof(T)) ? static_cast<T*>(Address(handle)) : nullptr;
    }
    template <class T> const T* Get(int32_t handle) const
    {
        return IsValid(handle, sizeof(T)) ? static_cast<const T*>(Address(handle)) : nullptr;
    }

    size_t GetUsedBytes() const { return m_used; }
    size_t GetBlockBytes() const { return m_block.size() * kAlignment; }
    // Copies the block into one of exactly its used size (at least one
    // slice); handles stay valid, later allocations are refused.
    void Shrink();

    int32_t AddText(std::string_view text);
    // Empty for -1 or an unknown index.
    const std::string& GetText(int32_t index) const;

    int32_t AddKeys();
    std::vector<SCurveKey>* GetKeys(int32_t index);
    const std::vector<SCurveKey>* GetKeys(int32_t index) const;
    float EvaluateKeys(int32_t index, float time) const;

    // Why a part of the script was refused or dropped; each also goes to
    // the diagnostics.
    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::vector<std::string>& GetReports() const { return m_reports; }

private:
    static constexpr size_t kAlignment = 16;
    struct alignas(kAlignment) SSlice
    {
        unsigned char bytes[kAlignment];
    };

    int32_t Allocate(size_t bytes);
    bool IsValid(int32_t handle, size_t bytes) const
    {
        return handle >= 0 && static_cast<size_t>(handle) + bytes <= m_used;
    }
    void* Address(int32_t handle) { return reinterpret_cast<unsigned char*>(m_block.data()) + handle; }
    const void* Address(int32_t handle) const
    {
        return reinterpret_cast<const unsigned char*>(m_block.data()) + handle;
    }

    std::vector<SSlice> m_block;
    size_t m_used = 0;
    bool m_shrunk = false;
    std::vector<std::string> m_texts;
    std::vector<std::vector<SCurveKey>> m_keys;
    std::vector<std::string> m_reports;
};
} // namespace NAnimationSystem
