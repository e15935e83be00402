#include "GameSystem/Certification/AttractMode.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/MemoryManager.h"
#include "GameSystem/Certification/VideoPlayer.h"

#include <cstdint>

namespace
{
// The process-wide values; the destructor runs at process exit.
struct SAttractModeValues
{
    ~SAttractModeValues() { Clear(); }

    void FreeData()
    {
        CMemoryManager::GetInstance().Free(movieData);
        movieData = nullptr;
        movieSize = 0;
    }

    void Clear()
    {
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
    IAttractModeHost* host = nullptr;
};

SAttractModeValues& Values()
{
    static SAttractModeValues values;
    return values;
}

// Without a host there is no fade to wait for and no sound to pause.
IAttractModeHost* Host() { return Values().host; }
bool HasSound() { return Host() && Host()->HasSoundSystem(); }
void PauseSound(bool pause)
{
    if (HasSound())
        Host()->PauseRootSound(pause);
}
void SetMovieSource(IVideoPlayer* player)
{
    if (Host())
        Host()->SetMovieSource(player);
}
void SetFade(const SAttractFade& fade)
{
    if (Host())
        Host()->SetFade(fade);
}
void FollowFadeWithMusic()
{
    SAttractModeValues& values = Values();
    if (values.music && Host())
        values.music->SetVolume(1.0f - Host()->GetFadeLevel());
}

// Reads the whole file into the engine heap; false (nothing kept) when the
// file is empty or shorter than it claims.
bool ReadMovie(NLibrary::CFile& file)
{
    SAttractModeValues& values = Values();
    const int64_t size = file.GetSize();
    if (size <= 0)
        return false;
    values.movieData = static_cast<uint8_t*>(CMemoryManager::GetInstance().Alloc(size_t(size), 16));
    if (!values.movieData)
        return false;
    values.movieSize = size_t(size);
    size_t bytes = 0;
    file.Read(values.movieData, 1, values.movieSize, &bytes);
    if (bytes == values.movieSize)
        return true;
    DebugPrintf("CAttractMode: the movie is shorter than its size (%zu of %zu bytes)\n", bytes, values.movieSize);
    values.FreeData();
    return false;
}
} // namespace

void CAttractMode::Update(float frameTime)
{
    SAttractModeValues& values = Values();
    if (!values.player)
        return;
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
        if ((!Host() || Host()->IsFadeFinished()) && values.fadeTime > kFadeOutSeconds)
            StartFMV();
        else
            FollowFadeWithMusic();
        break;
    case E_PLAYING: CheckMovieEnd(); break;
    case E_FADING_IN:
        // One step per frame: the renderer moves the fade between frames.
        if (Host() && Host()->IsFadeInActive() && Host()->GetFadeLevel() > 0.0f)
        {
            FollowFadeWithMusic();
            break;
        }
        values.idleTime = 0.0f;
        values.state = E_IDLE;
        break;
    default: break;
    }
}

void CAttractMode::StartFade()
{
    SAttractModeValues& values = Values();
    SAttractFade fade;
    fade.level = Host() ? Host()->GetFadeLevel() : 0.0f;
    fade.fadeOut = true;
    SetFade(fade);
    values.state = E_FADING_OUT;
    values.fadeTime = 0.0f;
    if (HasSound())
        values.music = Host()->GetCurrentMusicTrack();
}

void CAttractMode::StartFMV()
{
    SAttractModeValues& values = Values();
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
    NLibrary::g_syncLoadLock = false;
    DebugPrintf("\n-- Enabling CFile sync reading at LINE %d FILE '%s' --\n-- Reason: '%s'.\n", __LINE__, __FILE__,
                "StartFMV");
    NLibrary::CFile file;
    if (!file.Open(values.movieFileName))
    {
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
    file.Close();
    NLibrary::g_syncLoadLock = syncLoadLock;
}

void CAttractMode::CheckMovieEnd()
{
    SAttractModeValues& values = Values();
    if (values.player && values.player->IsPlaying())
        return;
    SetMovieSource(nullptr);
    FreeMovieData();
    FadeIn();
}

void CAttractMode::Stop()
{
    SAttractModeValues& values = Values();
    if (!values.player)
        return;
    values.player->Stop();
    SetMovieSource(nullptr);
    FreeMovieData();
    FadeIn();
}

void CAttractMode::FadeIn()
{
    SAttractModeValues& values = Values();
    SAttractFade fade;
    fade.fadeIn = true;
    SetFade(fade);
    values.state = E_FADING_IN;
    values.fadeTime = 0.0f;
}

void CAttractMode::FreeMovieData()
{
    SAttractModeValues& values = Values();
    // The sound was paused for this movie only: without one there is no pause
    // to release (input while idle must not unbalance the count).
    if (!values.movieData)
        return;
    values.FreeData();
    PauseSound(false);
}

void CAttractMode::SetVideoPlayer(std::unique_ptr<IVideoPlayer> player) { Values().player = std::move(player); }
void CAttractMode::SetMovieFileName(const std::string& fileName) { Values().movieFileName = fileName; }
void CAttractMode::SetHost(IAttractModeHost* host) { Values().host = host; }
int CAttractMode::GetState() { return Values().state; }
float CAttractMode::GetIdleTime() { return Values().idleTime; }
float CAttractMode::GetFadeTime() { return Values().fadeTime; }
bool CAttractMode::HasMovieData() { return Values().movieData != nullptr; }

void CAttractMode::Reset()
{
    SAttractModeValues& values = Values();
    values.Clear();
    values.state = E_IDLE;
    values.idleTime = 0.0f;
    values.idleTimeOut = kIdleTimeOut;
    values.fadeTime = 0.0f;
    values.host = nullptr;
}
