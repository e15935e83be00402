#pragma once
#include "Framework/VRLuaContext.h"

#include <cstdint>

class CPropertyContainerBase;

// Sends what scripts print, output or fail with to the diagnostics, one
// channel per bit.
class OurLuaOutput final : public Vireo::CLuaContext::IEvents
{
public:
    enum EChannel : uint32_t
    {
        CHANNEL_PRINT = 1,
        CHANNEL_OUTPUT = 2,
        CHANNEL_ERROR = 4,
        CHANNEL_ALL = 7,
    };

    explicit OurLuaOutput(uint32_t channels = CHANNEL_ALL) : m_channels(channels) {}

    void Print(const Vireo::TString& text) override;
    void Output(const Vireo::TString& text) override;
    void Error(const Vireo::TString& text) override;

    void SetChannels(uint32_t channels) { m_channels = channels; }
    uint32_t GetChannels() const { return m_channels; }

private:
    uint32_t m_channels;
};
