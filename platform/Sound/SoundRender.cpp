/*
 * Turns one entry of a sample bank into a finished mix. The bank is parsed and the entry decoded
 * first, so bad data is refused before an output is opened. The samples then go through one OpenAL
 * buffer and one source, and the output renders them straight into the caller's memory.
 */
#include "platform/Sound/SoundRender.h"

#include "platform/Sound/SoundOutput.h"
#include "platform/Sound/SoundResult.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>

#include <cmath>
#include <vector>

namespace NPlatform
{
int32_t RenderSubSound(const uint8_t* bank, size_t size, uint32_t index, SDecodedSound& mix,
                       std::string& error)
{
    // Emptied first, so that the early returns leave no samples of an earlier call behind.
    mix = {};
    SSampleBankDesc desc;
    int32_t result = ParseSampleBank(bank, size, desc, error);
    if (result != kSoundOk)
        return result;
    if (index >= desc.entries.size())
    {
        error = "no subsound " + std::to_string(index) + " (the bank holds " +
                std::to_string(desc.entries.size()) + ")";
        return kSoundInvalidHandle;
    }
    const SSampleBankEntry& entry = desc.entries[index];
    SDecodedSound sound;
    result = DecodeSound(bank + entry.offset, entry.size, sound, error);
    if (result != kSoundOk)
        return result;
    if (sound.channels > 2)
    {
        error = "more than two channels";
        return kSoundFormat;
    }

    COpenALOutput output;
    result = output.Open(ESoundOutput::Memory, 2, [&error](const char* text) { error = text; });
    if (result != kSoundOk)
        return result;
    // Both sides at the sound's own level: a mono sound is doubled into
    // stereo and played on the direct channels, where nothing pans it.
    std::vector<int16_t> stereo;
    stereo.reserve(sound.GetFrames() * 2);
    // The remainder picks the input channel: mono gives 0 for both sides, stereo gives 0 and 1.
    for (size_t frame = 0; frame < sound.GetFrames(); ++frame)
        for (int32_t channel = 0; channel < 2; ++channel)
            stereo.push_back(
                sound.samples[frame * size_t(sound.channels) + size_t(channel % sound.channels)]);
    ALuint buffer = 0;
    ALuint source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_STEREO16, stereo.data(), ALsizei(stereo.size() * sizeof(int16_t)),
                 sound.rate);
    alGenSources(1, &source);
    if (alIsExtensionPresent("AL_SOFT_direct_channels"))
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcePlay(source);

    // The length is carried over in time, not in frames: 22050 frames at 44100 Hz last 0.5 s,
    // which is 24000 frames at an output rate of 48000.
    const double seconds = double(sound.GetFrames()) / double(sound.rate);
    const auto frames = uint32_t(std::lround(seconds * output.GetRate()));
    mix.channels = output.GetChannels();
    mix.rate = output.GetRate();
    mix.samples.resize(size_t(frames) * size_t(mix.channels));
    output.Render(mix.samples.data(), frames);

    // The source goes first, since OpenAL refuses to delete a buffer that a source still holds.
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    return alGetError() == AL_NO_ERROR ? kSoundOk : kSoundMemory;
}
} // namespace NPlatform
