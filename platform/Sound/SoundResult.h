#pragma once
#include <cstdint>

namespace NPlatform
{
// Result codes of the sound layer. The numbers are part of the interface:
// callers log, keep or compare them.
enum ESoundResult : int32_t
{
    kSoundOk = 0,
    kSoundChannelStolen = 11, // a new sound took over a playing channel
    kSoundFileCouldNotSeek = 20,
    kSoundFileEof = 22,
    kSoundFileNotFound = 23,
    kSoundFormat = 25,        // damaged or unsupported sound data
    kSoundInvalidHandle = 37, // a null or released object, a bad argument
    kSoundMemory = 43,
    kSoundNotReady = 55,    // still loading or still in use
    kSoundEventFailed = 82, // refused by the event's maximum-playbacks rule
    kSoundEventNotFound = 88,
};

// One line of text per code, for logs.
const char* SoundResultText(int32_t result);
} // namespace NPlatform
