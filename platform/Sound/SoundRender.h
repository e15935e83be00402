#pragma once
#include "platform/Sound/SoundData.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace NPlatform
{
// Plays one subsound of a sample bank, unpanned and unattenuated, on a loopback
// device of its own and answers the mix (48 kHz stereo) for exactly the
// subsound's length. For tools and tests: nothing here needs a sound card.
int32_t RenderSubSound(const uint8_t* bank, size_t size, uint32_t index, SDecodedSound& mix,
                       std::string& error);
} // namespace NPlatform
