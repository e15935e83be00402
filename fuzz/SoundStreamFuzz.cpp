// A sound decoded while its bytes arrive in pieces (the first byte sets their
// size), as a streamed event decodes what its stream delivers.
#include "FuzzSupport/FuzzSupport.h"
#include "platform/Sound/SoundResult.h"
#include "platform/Sound/SoundStreamDecoder.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    if (size == 0)
        return 0;
    const size_t piece = size_t(data[0]) * 64 + 1;
    const uint8_t* sound = data + 1;
    const size_t bytes = size - 1;
    NPlatform::CSoundStreamDecoder decoder{uint32_t(bytes)};
    std::vector<int16_t> out(1024 * 2);
    std::string error;
    uint64_t frames = 0;
    for (size_t at = 0;;)
    {
        const size_t n = std::min(piece, bytes - at);
        decoder.Append(sound + at, n);
        at += n;
        uint32_t written = 0;
        do
        {
            if (decoder.Decode(out.data(), 1024, written, error) != NPlatform::kSoundOk)
            {
                FUZZ_CHECK(decoder.HasFailed() && written == 0);
                return 0;
            }
            FUZZ_CHECK(written <= 1024);
            frames += written;
        } while (written > 0);
        if (at >= bytes)
            break;
    }
    // With every byte there, decoding has come to an end.
    FUZZ_CHECK(decoder.IsFinished() || decoder.HasFailed());
    FUZZ_CHECK(decoder.GetDecodedFrames() == frames);
    return 0;
}
