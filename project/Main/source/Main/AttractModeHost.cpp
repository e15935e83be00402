#include "Main/AttractModeHost.h"

#include "GameSystem/Certification/AttractMode.h"
#include "Graphics/RenderEngine.h"
#include "SoundLibrary/AttractModeSound.h"

namespace
{
constexpr float kAttractFadeSeconds = 2.0f;

// The manager while its chain runs: a fade is drawn, and moves, only then.
NGraphicsEngine::CPostEffectsManager* AttractPostEffects()
{
    NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    NGraphicsEngine::CPostEffectsManager* effects = engine ? engine->GetPostEffectsManager() : nullptr;
    return effects && effects->IsEnabled() ? effects : nullptr;
}

// The movie over the fade. The headless player has no picture, so there is
// nothing to draw yet; the overlay marks that a movie is showing.
class CMovieOverlay final : public NGraphicsEngine::IPostEffectOverlay
{
public:
    void Draw(NGraphicsEngine::SPassContext&) override {}
    IVideoPlayer* player = nullptr;
};

// The screen fade is the post-effects manager's: the attract mode's fade out
// (to the colour) is the manager's fade toward alpha 1, its fade in the one
// toward 0.
class CAttractModeHost final : public IAttractModeHost
{
public:
    float GetFadeLevel() const override
    {
        const NGraphicsEngine::CPostEffectsManager* effects = AttractPostEffects();
        return effects ? effects->GetFadeAlpha() : 0.0f;
    }
    bool IsFadeFinished() const override
    {
        const NGraphicsEngine::CPostEffectsManager* effects = AttractPostEffects();
        if (!effects)
            return true;
        if (effects->IsFadingIn())
            return effects->GetFadeAlpha() >= 1.0f;
        if (effects->IsFadingOut())
            return effects->GetFadeAlpha() <= 0.0f;
        return true;
    }
    bool IsFadeInActive() const override
    {
        const NGraphicsEngine::CPostEffectsManager* effects = AttractPostEffects();
        return effects && effects->IsFadingOut();
    }
    void SetFade(const SAttractFade& fade) override
    {
        NGraphicsEngine::CPostEffectsManager* effects = AttractPostEffects();
        if (!effects)
            return;
        const float duration = fade.factor > 0.0f ? kAttractFadeSeconds / fade.factor : kAttractFadeSeconds;
        if (fade.fadeOut)
            effects->StartFadeToColour(fade.colour, duration);
        else if (fade.fadeIn)
            effects->StartFadeFromColour(fade.colour, duration);
    }
    void SetMovieSource(IVideoPlayer* player) override
    {
        NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
        NGraphicsEngine::CPostEffectsManager* effects = engine ? engine->GetPostEffectsManager() : nullptr;
        m_movie.player = player;
        if (effects)
            effects->SetOverlay(player ? &m_movie : nullptr);
    }

    bool HasSoundSystem() const override { return NSoundLibrary::CAttractModeSound::HasSoundSystem(); }
    void PauseRootSound(bool pause) override { NSoundLibrary::CAttractModeSound::PauseRootSound(pause); }
    std::shared_ptr<IMusicTrack> GetCurrentMusicTrack() override
    {
        return NSoundLibrary::CAttractModeSound::GetCurrentMusicTrack();
    }

private:
    CMovieOverlay m_movie;
};
} // namespace

IAttractModeHost& GetAttractModeHost()
{
    static CAttractModeHost host;
    return host;
}
