#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace NModelSystem
{
class CMetaAnimateUV;
}

namespace NGraphicsEngine
{
// What a UV animation does; the game's data names them by these numbers.
enum class EUVStrategy : uint32_t
{
    Random = 0,
    Increment = 1,
    Serie = 2,
    Translate = 3,
    Rotate = 4,
    Scale = 5,
};

// One animation as its owner hands it over, by value. Cell strategies
// (Random, Increment, Serie) use width, height and frequency; the Serie steps
// through its shared index list, which the owner and every record copy hold
// together, so the list outlives whichever lets go last.
struct SUVAnimationStrategy
{
    EUVStrategy type = EUVStrategy::Increment;
    int32_t width = 1;
    int32_t height = 1;
    float frequency = 0.0f;
    // Serie: a count of 0 is never stepped.
    uint32_t count = 0;
    uint32_t position = 0;
    std::shared_ptr<const std::vector<uint32_t>> indices;
    // Translate, Rotate, Scale.
    float speed = 0.0f;
    bool flag = false; // Translate: along U; Rotate: clockwise
    float scaleU = 1.0f;
    float startU = 0.0f;
    float scaleV = 1.0f;
    float startV = 0.0f;
    float direction = 1.0f; // Scale
};

// Advances the texture-coordinate animations once per drawn frame. Owners
// register a metadata record with a strategy and get a handle; strategy
// changes are queued and take effect at the next frame, restarting the
// animation from the untransformed coordinates.
class CUVAnimationHandler
{
public:
    CUVAnimationHandler() = default;
    ~CUVAnimationHandler();
    CUVAnimationHandler(const CUVAnimationHandler&) = delete;
    CUVAnimationHandler& operator=(const CUVAnimationHandler&) = delete;

    // Takes a reference on the metadata; the last freed handle is reused first.
    uint32_t Register(NModelSystem::CMetaAnimateUV* meta, const SUVAnimationStrategy& strategy);
    // Queued for the next Update.
    void UpdateStrategy(uint32_t handle, const SUVAnimationStrategy& strategy);
    // The handle is free again and the metadata reference dropped.
    void Release(uint32_t handle);

    // Once per frame: the queued changes, then every animation by the clock's frame time.
    void Update();
    void Evaluate(float dt);
    void Clear();
    int GetUpdateCount() const { return m_updates; }
    size_t GetLiveCount() const;
    // The record a handle plays; null for a free or unknown handle.
    const SUVAnimationStrategy* GetStrategy(uint32_t handle) const;

private:
    struct SEntry
    {
        NModelSystem::CMetaAnimateUV* meta = nullptr;
        SUVAnimationStrategy strategy;
    };
    struct SPending
    {
        uint32_t handle = 0;
        SUVAnimationStrategy strategy;
    };

    void ApplyPending();

    std::vector<SEntry> m_entries;
    std::vector<uint32_t> m_free;
    mutable std::mutex m_pendingLock;
    std::vector<SPending> m_pending;
    int m_updates = 0;
};
} // namespace NGraphicsEngine
