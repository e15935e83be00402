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

// One animation's parameters as its owner hands them over, by value. Tile
// strategies (Random, Increment, Serie) use width and height (tiles across and
// down) and frequency (frames per second); the Serie steps through its shared
// list of tile numbers, which the owner and every copy hold together, so the
// list outlives whichever lets go last.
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
    // Translate: UV units per second; Rotate: turns per second; Scale: rate.
    float speed = 0.0f;
    bool flag = false; // Translate: along U (else along V); Rotate: clockwise
    float scaleU = 1.0f;
    float startU = 0.0f;
    float scaleV = 1.0f;
    float startV = 0.0f;
    float direction = 1.0f; // Scale
};

// Advances the texture-coordinate animations once per drawn frame. Owners
// add a target with its parameters and get an entry index; new parameters are
// posted and take effect at the next update, restarting the animation from the
// untransformed coordinates. Adding, removing and updating run on the main
// thread; posting may come from any thread.
class CUVAnimationHandler
{
public:
    CUVAnimationHandler() = default;
    ~CUVAnimationHandler();
    CUVAnimationHandler(const CUVAnimationHandler&) = delete;
    CUVAnimationHandler& operator=(const CUVAnimationHandler&) = delete;

    // Takes a reference on the target; the last freed index is reused first.
    uint32_t AddAnimation(NModelSystem::CMetaAnimateUV* target, const SUVAnimationStrategy& parameters);
    // The index is free again and the target reference dropped.
    void RemoveAnimation(uint32_t index);
    // Queued for the next update; of several posts for one entry the first stays.
    void PostAnimationParameters(uint32_t index, const SUVAnimationStrategy& parameters);

    // Once per frame: the posted parameters, then every animation by the
    // clock's frame time (1e-6 s while paused).
    void UpdateAnimations();
    // The same with an explicit time step.
    void UpdateAnimations(float dt);
    void ClearAnimations();
    int GetUpdateCount() const { return m_updates; }
    size_t GetLiveCount() const;
    // The parameters an entry plays; null for a free or unknown index.
    const SUVAnimationStrategy* GetStrategy(uint32_t index) const;

private:
    struct SEntry
    {
        NModelSystem::CMetaAnimateUV* target = nullptr;
        SUVAnimationStrategy parameters;
    };
    struct SMessage
    {
        uint32_t index = 0;
        SUVAnimationStrategy parameters;
    };

    void ApplyMessages();

    std::vector<SEntry> m_entries;
    std::vector<uint32_t> m_free;
    // One lock for posting and for the update's swap: a post from another
    // thread must never meet the swap half done.
    mutable std::mutex m_messageLock;
    std::vector<SMessage> m_posted;
    std::vector<SMessage> m_draining;
    int m_updates = 0;
};
} // namespace NGraphicsEngine
