/*
 * Maps the sound layer's result codes to fixed English sentences for logs.
 */
#include "platform/Sound/SoundResult.h"

namespace NPlatform
{
// The text is a string literal: callers may keep the pointer and must not free it.
const char* SoundResultText(int32_t result)
{
    switch (result)
    {
    case kSoundOk:
        return "No errors.";
    case kSoundChannelStolen:
        return "A playing channel was reused for a new sound.";
    case kSoundFileCouldNotSeek:
        return "Could not seek to the requested position in the file.";
    case kSoundFileEof:
        return "The end of the file was reached before all data was read.";
    case kSoundFileNotFound:
        return "The file was not found.";
    case kSoundFormat:
        return "The sound data is damaged or in a format this layer does not read.";
    case kSoundInvalidHandle:
        return "A null, released or otherwise invalid object or argument was passed.";
    case kSoundMemory:
        return "Not enough memory or sound resources.";
    case kSoundNotReady:
        return "The operation could not be done yet: the data is still loading or in use.";
    case kSoundEventFailed:
        return "The event was refused because its maximum number of playbacks was reached.";
    case kSoundEventNotFound:
        return "The requested event, parameter or preset does not exist.";
    // The parameter is a plain integer, so a number outside the enum can arrive. It gets a general
    // text instead of null, and callers can print the answer without a check.
    default:
        return "Unknown sound error.";
    }
}
} // namespace NPlatform
