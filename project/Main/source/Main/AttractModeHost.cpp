#include "Main/AttractModeHost.h"

#include "GameSystem/Certification/AttractMode.h"
#include "SoundLibrary/AttractModeSound.h"

namespace
{
// The render engine has no post effects yet: no fade is ever running and
// no movie is drawn.
class CAttractModeHost final : public IAttractModeHost
{
public:
    float GetFadeLevel() const override { return 0.0f; }
    bool IsFadeFinished() const override { return true; }
    bool IsFadeInActive() const override { return false; }
    void SetFade(const SAttractFade&) override {}
    void SetMovieSource(IVideoPlayer*) override {}

    bool HasSoundSystem() const override { return NSoundLibrary::CAttractModeSound::HasSoundSystem(); }
    void PauseRootSound(bool pause) override { NSoundLibrary::CAttractModeSound::PauseRootSound(pause); }
    std::shared_ptr<IMusicTrack> GetCurrentMusicTrack() override
    {
        return NSoundLibrary::CAttractModeSound::GetCurrentMusicTrack();
    }
};
} // namespace

IAttractModeHost& GetAttractModeHost()
{
    static CAttractModeHost host;
    return host;
}
