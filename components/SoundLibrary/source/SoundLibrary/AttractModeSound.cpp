/*
 * Pauses the root sound module and hands out a music volume control backed by an envelope of mixer
 * 0, and does neither when the sound system is absent.
 */
#include "SoundLibrary/AttractModeSound.h"

#include "GameSystem/Certification/AttractMode.h"
#include "SoundLibrary/Mixer.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystem.h"
#include "SoundLibrary/SoundSystemCore.h"

namespace NSoundLibrary
{
namespace
{
class CMixerMusicTrack final : public IMusicTrack
{
public:
    explicit CMixerMusicTrack(std::shared_ptr<IMixerEnvelope> envelope) : m_envelope(std::move(envelope)) {}

    void SetVolume(float volume) override
    {
        if (m_envelope)
            m_envelope->SetValue(volume);
    }

private:
    std::shared_ptr<IMixerEnvelope> m_envelope;
};
} // namespace

bool CAttractModeSound::HasSoundSystem() { return CSoundSystem::GetInstance() != nullptr; }

void CAttractModeSound::PauseRootSound(bool pause)
{
    if (HasSoundSystem())
        CSMod_Root::GetInstance()->Pause(pause);
}

std::shared_ptr<IMusicTrack> CAttractModeSound::GetCurrentMusicTrack()
{
    // The instance check comes first, so the core is not asked for a mixer without a sound system.
    // A missing system or mixer still yields a track, just one with a null envelope that ignores
    // volumes.
    IMixer* master = HasSoundSystem() ? CSoundSystemCore::GetInstance()->GetMixer(0) : nullptr;
    return std::make_shared<CMixerMusicTrack>(master ? master->CreateEnvelope() : nullptr);
}
} // namespace NSoundLibrary
