#pragma once
// Deformation weights of a damaged object, and per deformable block the
// record of whether any weight its table names is large enough to bend it.
// Weights are written by game code on other threads and read by the draw.
#include "Graphics/MetaData.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace NModelSystem
{
class CMetaDataDeform : public IMetaData
{
public:
    // One per deformable block drawn with this metadata.
    struct SEntry
    {
        // Whatever the block keeps per frame parity; dropped after the draws
        // when the metadata goes.
        std::shared_ptr<void> slots[2];
        uint8_t needsUpdate[2] = {1, 1};
        uint8_t deformed = 0;
        uint32_t lastFrame = 0xFFFFFFFF;
    };

    CMetaDataDeform() = default;
    CMetaDataDeform(const CMetaDataDeform&) = delete;
    CMetaDataDeform& operator=(const CMetaDataDeform&) = delete;
    ~CMetaDataDeform() override;

    uint32_t GetMetaDataType() const override { return type; }

    // n weights, all 0. Not while other threads write weights.
    void ResizeWeights(uint32_t count);
    uint32_t GetWeightCount() const { return m_weightCount; }
    // Out-of-range indexes are ignored; any thread.
    void SetWeight(uint32_t index, float value);
    float GetWeight(uint32_t index) const;
    // The entry of the key, appended when new.
    uint32_t FindOrAddEntry(uint32_t key);
    // Re-evaluates the entry's deformed flag once per frame parity after a
    // weight change: set when a weight the table names is above 0.05.
    void UpdateEntry(uint32_t frame, uint32_t index, const uint8_t table[256]);
    // A copy of the entry (false for an unknown index).
    bool GetEntry(uint32_t index, SEntry& out) const;
    bool IsDeformed(uint32_t index) const;
    uint32_t GetEntryCount() const;
    bool HasChanged() const { return m_changed.load(std::memory_order_relaxed) != 0; }

    uint32_t type = kMetaDeform;

private:
    mutable std::mutex m_lock;
    std::unique_ptr<std::atomic<float>[]> m_weights;
    uint32_t m_weightCount = 0;
    std::vector<std::pair<uint32_t, std::unique_ptr<SEntry>>> m_entries;
    std::atomic<uint8_t> m_changed{0};
};

// Deformation with a vehicle's paint: what the car-paint kind draws with.
class CMetaDataDeformLight : public CMetaDataDeform
{
public:
    CMetaDataDeformLight();

    // Five float4 the paint's vertex program reads.
    float deformVectors[20];
    float paintFactor = 1.0f;
    // Paint colours 1 and 2 as (r, g, b, brightness).
    float paintColours[2][4] = {};
    uint8_t usePaintColours = 0;
    uint8_t dirt = 0;
    // A half float; its owner sets it.
    uint16_t paintParameter = 0;
    uint8_t paintLod = 0;
    // Whether stencil-mask blocks draw their mask.
    uint8_t maskDraw = 1;
};

// The two paint colours of a vehicle, each with its brightness.
class CMetaDataTwoTone : public IMetaData
{
public:
    CMetaDataTwoTone();
    uint32_t GetMetaDataType() const override { return kMetaTwoTone; }
    void SetColour1(float r, float g, float b);
    void SetColour2(float r, float g, float b);
    // saturate(2 x luminance - 0.2).
    static float GetBrightness(const float colour[3]);

    float colour1[4] = {0, 0, 0, 0};
    float colour2[4] = {0, 0, 0, 0};
    uint8_t usePaintColours = 0;
    uint8_t dirt = 0;
    // A half float and the paint's shader detail; their owner sets them.
    uint16_t paintParameter = 0;
    uint8_t paintLod = 0;
};
} // namespace NModelSystem
