#pragma once
#include <memory>
#include <string>

class IVideoPlayer;
namespace NLibrary
{
class CFile;
}

// A track of the music, whose volume follows the screen fade.
class IMusicTrack
{
public:
    virtual ~IMusicTrack() = default;
    virtual void SetVolume(float volume) = 0;
};

// One setting of the render engine's screen fade.
struct SAttractFade
{
    float level = 0.0f;
    bool fadeOut = false;
    bool fadeIn = false;
    float colour[3] = {0.0f, 0.0f, 0.0f};
    float factor = 1.0f;
};

// What the attract mode needs of the render engine's post effects and of the
// sound system, which sit above the framework; handed to its constructor.
class IAttractModeHost
{
public:
    virtual ~IAttractModeHost() = default;
    virtual float GetFadeLevel() const = 0;
    virtual bool IsFadeFinished() const = 0;
    virtual bool IsFadeInActive() const = 0;
    virtual void SetFade(const SAttractFade& fade) = 0;
    // The player the post effects draw; null ends the drawing.
    virtual void SetMovieSource(IVideoPlayer* player) = 0;

    virtual bool HasSoundSystem() const = 0;
    // Counted pause of the root sound module.
    virtual void PauseRootSound(bool pause) = 0;
    // The music manager's current track (the manager is made when missing).
    virtual std::shared_ptr<IMusicTrack> GetCurrentMusicTrack() = 0;
};

// Plays a movie when the front end has been idle: after 30 seconds without
// input the screen fades out, the movie plays, and the screen fades back in
// at its end or on input. Without a video player (as the program ships)
// every operation does nothing. Main thread only.
class CAttractMode
{
public:
    enum EState
    {
        E_IDLE = 0,
        E_FADING_OUT = 1,
        E_PLAYING = 2,
        E_FADING_IN = 3,
    };

    static constexpr int kIdleTimeOut = 30;
    static constexpr float kFadeOutSeconds = 1.5f;

    // Without a host (not owned) there is no fade to wait for and no sound
    // to pause.
    explicit CAttractMode(IAttractModeHost* host = nullptr);
    ~CAttractMode();
    CAttractMode(const CAttractMode&) = delete;
    CAttractMode& operator=(const CAttractMode&) = delete;

    void Update(float frameTime);
    void Stop();

    void StartFade();
    void StartFMV();
    void CheckMovieEnd();
    void FadeIn();
    void FreeMovieData();

    // The slots the program leaves empty.
    void SetVideoPlayer(std::unique_ptr<IVideoPlayer> player);
    void SetMovieFileName(const std::string& fileName);

    bool HasVideoPlayer() const;
    int GetState() const;
    float GetIdleTime() const;
    float GetFadeTime() const;
    bool HasMovieData() const;
    // Back to the start-up values, the player and the movie dropped (tests).
    void Reset();

private:
    struct SValues;

    bool HasSound() const;
    void PauseSound(bool pause) const;
    void SetMovieSource(IVideoPlayer* player) const;
    void SetFade(const SAttractFade& fade) const;
    void FollowFadeWithMusic() const;
    bool ReadMovie(NLibrary::CFile& file);

    std::unique_ptr<SValues> m_values;
    IAttractModeHost* m_host = nullptr;
};
