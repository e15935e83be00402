#pragma once
#include <memory>
#include <string>

class IVideoPlayer;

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
// sound system, which sit above the framework; their owner fills it in.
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

    static void Update(float frameTime);
    static void Stop();

    static void StartFade();
    static void StartFMV();
    static void CheckMovieEnd();
    static void FadeIn();
    static void FreeMovieData();

    // The slots the program leaves empty.
    static void SetVideoPlayer(std::unique_ptr<IVideoPlayer> player);
    static void SetMovieFileName(const std::string& fileName);
    static void SetHost(IAttractModeHost* host);

    static int GetState();
    static float GetIdleTime();
    static float GetFadeTime();
    static bool HasMovieData();
    // Back to the start-up values, the player and the movie dropped (tests).
    static void Reset();
};
