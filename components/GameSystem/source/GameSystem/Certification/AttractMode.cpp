/*
 * Runs an idle, fade-out, movie, fade-in cycle that Update steps once per frame. Update counts the
 * idle time, StartFade darkens the screen, StartFMV loads and opens the movie, CheckMovieEnd
 * notices its end, and FadeIn leads back to idle. Progress lives in SValues, whose state field
 * picks the step. The movie bytes stay in the engine heap while the player uses them, so the
 * player has to stop before they are freed. Loaded bytes also stand for one held sound pause,
 * which FreeMovieData releases together with them.
 */
#include "GameSystem/Certification/AttractMode.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/MemoryManager.h"
#include "GameSystem/Certification/VideoPlayer.h"

#include <cstdint>

// The attract mode's values; the destructor frees the movie.
struct CAttractMode::SValues
{
    ~SValues() { Clear(); }

    void FreeData()
    {
        CMemoryManager::GetInstance().Free(movieData);
        movieData = nullptr;
        movieSize = 0;
    }

    void Clear()
    {
        // The player goes first because it may still be reading the movie bytes that FreeData
        // releases next.
        player.reset();
        FreeData();
        music.reset();
        movieFileName.clear();
    }

    int state = CAttractMode::E_IDLE;
    float idleTime = 0.0f;
    int idleTimeOut = CAttractMode::kIdleTimeOut;
    float fadeTime = 0.0f;
    std::string movieFileName;
    std::unique_ptr<IVideoPlayer> player;
    uint8_t* movieData = nullptr;
    size_t movieSize = 0;
    std::shared_ptr<IMusicTrack> music;
};

CAttractMode::CAttractMode(IAttractModeHost* host) : m_values(std::make_unique<SValues>()), m_host(host) {}

CAttractMode::~CAttractMode() = default;

// Without a host there is no fade to wait for and no sound to pause.
bool CAttractMode::HasSound() const { return m_host && m_host->HasSoundSystem(); }
void CAttractMode::PauseSound(bool pause) const
{
    if (HasSound())
        m_host->PauseRootSound(pause);
}
void CAttractMode::SetMovieSource(IVideoPlayer* player) const
{
    if (m_host)
        m_host->SetMovieSource(player);
}
void CAttractMode::SetFade(const SAttractFade& fade) const
{
    if (m_host)
        m_host->SetFade(fade);
}
void CAttractMode::FollowFadeWithMusic() const
{
    SValues& values = *m_values;
    // The music is the inverse of the fade: a fade level of 0.25 gives a volume of 0.75.
    if (values.music && m_host)
        values.music->SetVolume(1.0f - m_host->GetFadeLevel());
}

// Reads the whole file into the engine heap; false (nothing kept) when the
// file is empty or shorter than it claims.
bool CAttractMode::ReadMovie(NLibrary::CFile& file)
{
    SValues& values = *m_values;
    const int64_t size = file.GetSize();
    if (size <= 0)
        return false;
    values.movieData = static_cast<uint8_t*>(CMemoryManager::GetInstance().Alloc(size_t(size), 16));
    if (!values.movieData)
        return false;
    values.movieSize = size_t(size);
    size_t bytes = 0;
    // With an element size of 1 the count comes back in bytes, so it compares directly with
    // movieSize.
    file.Read(values.movieData, 1, values.movieSize, &bytes);
    if (bytes == values.movieSize)
        return true;
    DebugPrintf("CAttractMode: the movie is shorter than its size (%zu of %zu bytes)\n", bytes,
                values.movieSize);
    values.FreeData();
    return false;
}
void CAttractMode::Update(float frameTime)
{
    SValues& values = *m_values;
    if (!values.player)
        return;
    // Tested before this frame's time is added. With frames of 0.5 s, call 60 brings idleTime to
    // 30.0, call 61 to 30.5, and call 62 starts the fade and already counts its first 0.5 s below.
    if (values.idleTime > float(values.idleTimeOut) && values.state == E_IDLE)
        StartFade();
    switch (values.state)
    {
    case E_IDLE:
        values.idleTime += frameTime;
        values.music.reset();
        break;
    case E_FADING_OUT:
        values.fadeTime += frameTime;
        // Both conditions must hold: the host's fade is done and more than 1.5 s have passed.
        // Without a host the time alone decides.
        if ((!m_host || m_host->IsFadeFinished()) && values.fadeTime > kFadeOutSeconds)
            StartFMV();
        else
            FollowFadeWithMusic();
        break;
    case E_PLAYING:
        CheckMovieEnd();
        break;
    case E_FADING_IN:
        // One step per frame: the renderer moves the fade between frames.
        if (m_host && m_host->IsFadeInActive() && m_host->GetFadeLevel() > 0.0f)
        {
            FollowFadeWithMusic();
            break;
        }
        // Cleared only once the screen is back. A leftover value above the timeout would start the
        // next fade on the following Update.
        values.idleTime = 0.0f;
        values.state = E_IDLE;
        break;
    default:
        break;
    }
}

void CAttractMode::StartFade()
{
    SValues& values = *m_values;
    SAttractFade fade;
    fade.level = m_host ? m_host->GetFadeLevel() : 0.0f;
    fade.fadeOut = true;
    SetFade(fade);
    values.state = E_FADING_OUT;
    values.fadeTime = 0.0f;
    // The shared pointer is kept through the movie and the fade-in, so the same track is turned
    // down and up again; the idle step lets go of it.
    if (HasSound())
        values.music = m_host->GetCurrentMusicTrack();
}

void CAttractMode::StartFMV()
{
    SValues& values = *m_values;
    // Bytes already held mean a movie is loaded; a second load would overwrite the pointer and
    // pause the sound twice.
    if (!values.player || values.movieData)
        return;
    // No movie to play: back in at once rather than stay black.
    if (values.movieFileName.empty())
    {
        FadeIn();
        return;
    }
    PauseSound(true);
    const bool syncLoadLock = NLibrary::g_syncLoadLock;
    // Lifted only for this synchronous read; the previous value is put back at the end, whichever
    // branch ran.
    NLibrary::g_syncLoadLock = false;
    DebugPrintf("\n-- Enabling CFile sync reading at LINE %d FILE '%s' --\n-- Reason: '%s'.\n", __LINE__,
                __FILE__, "StartFMV");
    NLibrary::CFile file;
    if (!file.Open(values.movieFileName))
    {
        // Released directly, because FreeMovieData does nothing when no bytes were loaded.
        PauseSound(false);
        FadeIn();
    }
    else if (ReadMovie(file) && values.player->Open(values.movieData, values.movieSize))
    {
        SetMovieSource(values.player.get());
        values.state = E_PLAYING;
    }
    else
    {
        // Refused: the pause goes with the data; the next frame tries again.
        if (values.movieData)
            FreeMovieData();
        else
            PauseSound(false);
    }
    // The player works from the copy in memory, so the file need not stay open during the movie.
    file.Close();
    NLibrary::g_syncLoadLock = syncLoadLock;
}

void CAttractMode::CheckMovieEnd()
{
    SValues& values = *m_values;
    if (values.player && values.player->IsPlaying())
        return;
    // The post effects let go of the player before its bytes are freed.
    SetMovieSource(nullptr);
    FreeMovieData();
    FadeIn();
}

// Works in any state. While idle it frees nothing, but it passes through E_FADING_IN, where Update
// sets the idle time back to zero, so input restarts the countdown.
void CAttractMode::Stop()
{
    SValues& values = *m_values;
    if (!values.player)
        return;
    values.player->Stop();
    SetMovieSource(nullptr);
    FreeMovieData();
    FadeIn();
}

// Only requests the fade and sets the state; Update watches it finish and then returns to idle.
void CAttractMode::FadeIn()
{
    SValues& values = *m_values;
    SAttractFade fade;
    fade.fadeIn = true;
    SetFade(fade);
    values.state = E_FADING_IN;
    values.fadeTime = 0.0f;
}

void CAttractMode::FreeMovieData()
{
    SValues& values = *m_values;
    // The sound was paused for this movie only: without one there is no pause
    // to release (input while idle must not unbalance the count).
    if (!values.movieData)
        return;
    values.FreeData();
    PauseSound(false);
}

void CAttractMode::SetVideoPlayer(std::unique_ptr<IVideoPlayer> player)
{
    m_values->player = std::move(player);
}
void CAttractMode::SetMovieFileName(const std::string& fileName) { m_values->movieFileName = fileName; }
bool CAttractMode::HasVideoPlayer() const { return m_values->player != nullptr; }
int CAttractMode::GetState() const { return m_values->state; }
float CAttractMode::GetIdleTime() const { return m_values->idleTime; }
float CAttractMode::GetFadeTime() const { return m_values->fadeTime; }
bool CAttractMode::HasMovieData() const { return m_values->movieData != nullptr; }

void CAttractMode::Reset()
{
    SValues& values = *m_values;
    // Clear leaves the state and the timers alone, hence the assignments that follow.
    values.Clear();
    values.state = E_IDLE;
    values.idleTime = 0.0f;
    values.idleTimeOut = kIdleTimeOut;
    values.fadeTime = 0.0f;
}
