/*
 * Plays texture-coordinate animations by writing a 3 x 3 transform into each target, one step per
 * update. Entries live in an array whose indices are the handles that owners keep; a null target
 * marks a free slot, and freed indices wait in a list for reuse. An update first drains the posted
 * parameters, then lets each live entry's strategy either pick a tile of a grid or move, turn or
 * pulse the transform it left last time. The mutex guards the posts, not the entries, which must
 * therefore stay on one thread.
 */
#include "Graphics/UVAnimationHandler.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/Random.h"
#include "Graphics/MetaAnimateUV.h"
#include "Graphics/ModelInstance.h"

#include <cmath>

namespace NGraphicsEngine
{
namespace
{
using TUVTransform = NModelSystem::CMetaAnimateUV::TTransform;

constexpr float kUVTwoPi = 6.28318530718f;

bool IsTileStrategy(EUVStrategy type)
{
    return type == EUVStrategy::Random || type == EUVStrategy::Increment || type == EUVStrategy::Serie;
}

// Parameters that would divide by zero or index nothing; such an entry leaves
// its target as it is.
const char* UVParameterFault(const SUVAnimationStrategy& p)
{
    if (!IsTileStrategy(p.type))
        return nullptr;
    if (p.width <= 0 || p.height <= 0)
        return "tile counts must be positive";
    // Written as a negated comparison so that a NaN rate is refused too.
    if (!(p.frequency > 0.0f))
        return "frames per second must be positive";
    if (p.type == EUVStrategy::Serie && (p.count == 0 || !p.indices || p.indices->size() < p.count))
        return "the tile sequence is empty";
    return nullptr;
}

// Called when parameters arrive, not when they play: AnimateTarget repeats the test silently each
// frame, which keeps one bad entry from filling the log.
void ReportUVParameterFault(const SUVAnimationStrategy& p)
{
    if (const char* fault = UVParameterFault(p))
        DebugPrintf("UVAnimationHandler: %s; the animation is left still.\n", fault);
}

TUVTransform UVMultiply(const TUVTransform& a, const TUVTransform& b)
{
    TUVTransform out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    return out;
}

// transform x translate(-P) x about x translate(P), P the pivot of the rotation and the pulse.
void UVApplyAboutPivot(TUVTransform& m, const TUVTransform& about)
{
    // Points are row vectors, so the translation sits in the third row and the leftmost matrix
    // acts first. The pivot follows the current offset: an identity transform gives (0.5, -0.5).
    const float px = m[2][0] + 0.5f;
    const float py = m[2][1] - 0.5f;
    TUVTransform to = NModelSystem::CMetaAnimateUV::kIdentity;
    to[2][0] = -px;
    to[2][1] = -py;
    TUVTransform back = NModelSystem::CMetaAnimateUV::kIdentity;
    back[2][0] = px;
    back[2][1] = py;
    m = UVMultiply(m, UVMultiply(UVMultiply(to, about), back));
}

// Adds to the target's own clock and changes tile once more than 1 / frequency seconds have
// gathered; the parameters must have passed UVParameterFault. At 10 frames per second and updates
// of 0.04 s, the third update reaches 0.12 s, steps, and carries 0.02 s over.
void StepTiles(SUVAnimationStrategy& p, NModelSystem::CMetaAnimateUV& target, float dt)
{
    TUVTransform& m = target.transform;
    const float across = float(p.width);
    const float down = float(p.height);
    const float period = 1.0f / p.frequency;
    target.time += dt;
    m[0][0] = 1.0f / across;
    m[1][1] = 1.0f / down;
    if (!(target.time > period))
        return;
    switch (p.type)
    {
    case EUVStrategy::Random:
        m[2][0] = float(SharedRandomNextInRange(uint32_t(p.width - 1))) / across;
        m[2][1] = float(SharedRandomNextInRange(uint32_t(p.height - 1))) / down;
        while (target.time > period)
            target.time -= period;
        return;
    case EUVStrategy::Increment:
        target.time -= period;
        m[2][0] += 1.0f / across;
        // The limit lies half a tile short of 1, so accumulated rounding cannot miss the wrap.
        // With 4 tiles across the offsets run 0, 0.25, 0.5, 0.75; the next, near 1.0, passes 0.875
        // and starts the next row.
        if (m[2][0] > 1.0f - 0.5f / across)
        {
            m[2][0] = 0.0f;
            m[2][1] += 1.0f / down;
        }
        if (m[2][1] > 1.0f - 0.5f / down)
            m[2][1] = 0.0f;
        return;
    default:
    {
        target.time -= period;
        p.position = (p.position + 1) % p.count;
        // Tile numbers run row by row. On a 4 x 2 sheet tile 6 is column 6 % 4 = 2 and row 6 / 4 =
        // 1, giving offsets 0.5 and 0.5; the last modulo wraps numbers beyond the sheet.
        const uint32_t tile = (*p.indices)[p.position];
        m[2][0] = float(tile % uint32_t(p.width)) / across;
        m[2][1] = float((tile / uint32_t(p.width)) % uint32_t(p.height)) / down;
        return;
    }
    }
}

void AnimateTarget(SUVAnimationStrategy& p, NModelSystem::CMetaAnimateUV& target, float dt)
{
    TUVTransform& m = target.transform;
    switch (p.type)
    {
    case EUVStrategy::Random:
    case EUVStrategy::Increment:
    case EUVStrategy::Serie:
        if (!UVParameterFault(p))
            StepTiles(p, target, dt);
        return;
    case EUVStrategy::Translate:
        m[0][0] = p.scaleU;
        m[1][1] = p.scaleV;
        if (p.flag)
        {
            m[2][0] += dt * p.speed;
            m[2][1] = p.startV;
        }
        else
        {
            m[2][0] = p.startU;
            m[2][1] += dt * p.speed;
        }
        return;
    case EUVStrategy::Rotate:
    {
        const float angle = (p.flag ? -1.0f : 1.0f) * dt * kUVTwoPi * p.speed;
        TUVTransform rotate = NModelSystem::CMetaAnimateUV::kIdentity;
        rotate[0] = {std::cos(angle), -std::sin(angle), 0.0f};
        rotate[1] = {std::sin(angle), std::cos(angle), 0.0f};
        UVApplyAboutPivot(m, rotate);
        return;
    }
    case EUVStrategy::Scale:
    {
        // The determinant is the area scale, and between the two limits the direction holds, which
        // makes the pulse swing. Growing at speed 1 with 0.1 s steps, the area goes 1, 1.21, 1.46,
        // 1.77; the next step then shrinks each axis by 0.9.
        const float area = m[0][0] * m[1][1] - m[1][0] * m[0][1];
        if (area > 1.5f)
            p.direction = -1.0f;
        if (area <= 0.5f)
            p.direction = 1.0f;
        const float factor = dt * p.direction * p.speed + 1.0f;
        TUVTransform scale = NModelSystem::CMetaAnimateUV::kIdentity;
        scale[0][0] = factor;
        scale[1][1] = factor;
        UVApplyAboutPivot(m, scale);
        return;
    }
    }
    DebugPrintf("Unhandled strategy in UVAnimationHandler.");
}
} // namespace

CUVAnimationHandler::~CUVAnimationHandler() { ClearAnimations(); }

uint32_t CUVAnimationHandler::AddAnimation(NModelSystem::CMetaAnimateUV* target,
                                           const SUVAnimationStrategy& parameters)
{
    NModelSystem::AddMetaDataReference(target);
    if (target)
        target->Reset();
    ReportUVParameterFault(parameters);
    SEntry entry{target, parameters};
    if (!m_free.empty())
    {
        const uint32_t index = m_free.back();
        m_free.pop_back();
        m_entries[index] = std::move(entry);
        return index;
    }
    m_entries.push_back(std::move(entry));
    return uint32_t(m_entries.size() - 1);
}

void CUVAnimationHandler::PostAnimationParameters(uint32_t index, const SUVAnimationStrategy& parameters)
{
    std::lock_guard<std::mutex> lock(m_messageLock);
    m_posted.push_back({index, parameters});
}

void CUVAnimationHandler::RemoveAnimation(uint32_t index)
{
    // A free index is ignored; otherwise it would enter the free list twice and be handed to two
    // owners.
    if (index >= m_entries.size() || !m_entries[index].target)
        return;
    {
        // A waiting post must not reach the next owner of the index.
        std::lock_guard<std::mutex> lock(m_messageLock);
        std::erase_if(m_posted, [index](const SMessage& message) { return message.index == index; });
    }
    NModelSystem::ReleaseMetaDataReference(m_entries[index].target);
    m_entries[index] = SEntry();
    m_free.push_back(index);
}

void CUVAnimationHandler::ApplyMessages()
{
    {
        std::lock_guard<std::mutex> lock(m_messageLock);
        m_draining.swap(m_posted);
    }
    // Latest first, so the first post for an entry is applied last and stays.
    for (auto it = m_draining.rbegin(); it != m_draining.rend(); ++it)
    {
        // A post may arrive from another thread after its entry was removed; it is dropped here.
        if (it->index >= m_entries.size() || !m_entries[it->index].target)
            continue;
        SEntry& entry = m_entries[it->index];
        entry.parameters = std::move(it->parameters);
        entry.target->Reset();
        ReportUVParameterFault(entry.parameters);
    }
    m_draining.clear();
}

void CUVAnimationHandler::UpdateAnimations() { UpdateAnimations(Base::StepFrameTime(0.0f)); }

void CUVAnimationHandler::UpdateAnimations(float dt)
{
    ++m_updates;
    ApplyMessages();
    for (SEntry& entry : m_entries)
        if (entry.target)
            AnimateTarget(entry.parameters, *entry.target, dt);
}

void CUVAnimationHandler::ClearAnimations()
{
    m_updates = 0;
    {
        // This lock must be released before the loop below, because RemoveAnimation takes the same
        // non-recursive mutex and would deadlock.
        std::lock_guard<std::mutex> lock(m_messageLock);
        m_posted.clear();
        m_draining.clear();
    }
    for (uint32_t index = 0; index < m_entries.size(); ++index)
        RemoveAnimation(index);
    m_entries.clear();
    m_free.clear();
}

size_t CUVAnimationHandler::GetLiveCount() const { return m_entries.size() - m_free.size(); }

const SUVAnimationStrategy* CUVAnimationHandler::GetStrategy(uint32_t index) const
{
    if (index >= m_entries.size() || !m_entries[index].target)
        return nullptr;
    // Points into the entry array: adding an animation may move it, and removing this one resets
    // it.
    return &m_entries[index].parameters;
}
} // namespace NGraphicsEngine
