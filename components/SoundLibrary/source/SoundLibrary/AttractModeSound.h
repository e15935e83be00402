#pragma once
#include <memory>

class IMusicTrack;

namespace NSoundLibrary
{
// The sound side of the attract mode's host: the movie pauses the root
// module and fades the music through mixer 0.
class CAttractModeSound
{
public:
    static bool HasSoundSystem();
    // Counted, as every pause of the root.
    static void PauseRootSound(bool pause);
    // A track whose volume is an envelope of mixer 0, held while the track
    // lives; without mixer 0 its volume goes nowhere.
    static std::shared_ptr<IMusicTrack> GetCurrentMusicTrack();
};
} // namespace NSoundLibrary
