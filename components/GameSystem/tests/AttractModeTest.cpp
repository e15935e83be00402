/*
 * Steps the attract mode through idle, fade-out, movie and fade-in against a fake host that stands
 * for the renderer and the sound. A test sets the host's fade values, calls Update() with a frame
 * time, then reads the state, the recorded fades and the pause balance. The seconds given to
 * Update() drive the idle and fade-out waits, while the movie's length runs on the fake clock.
 * UsePlayer(), IdleUntilFading() and FadeOut() belong in that order, as each builds on the state
 * before it.
 */
#include "GameSystem/Certification/AttractMode.h"
#include "GameSystem/Certification/VideoPlayer.h"

#include "Base/Stream.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class CFakeMusicTrack : public IMusicTrack
{
public:
    void SetVolume(float value) override { volume = value; }
    float volume = 1.0f;
};

// The render engine's fade and the sound system as plain values.
class CFakeAttractHost : public IAttractModeHost
{
public:
    float GetFadeLevel() const override { return fadeLevel; }
    bool IsFadeFinished() const override { return fadeFinished; }
    bool IsFadeInActive() const override { return fadeInActive; }
    void SetFade(const SAttractFade& fade) override { fades.push_back(fade); }
    void SetMovieSource(IVideoPlayer* player) override { movieSource = player; }
    bool HasSoundSystem() const override { return true; }
    // pauseCount is a balance that must be back at 0 once the movie is over; pauseCalls counts
    // both directions, so one pause with its release gives 2.
    void PauseRootSound(bool pause) override
    {
        pauseCount += pause ? 1 : -1;
        ++pauseCalls;
    }
    std::shared_ptr<IMusicTrack> GetCurrentMusicTrack() override { return music; }

    float fadeLevel = 0.0f;
    bool fadeFinished = false;
    bool fadeInActive = false;
    std::vector<SAttractFade> fades;
    IVideoPlayer* movieSource = nullptr;
    int pauseCount = 0;
    int pauseCalls = 0;
    std::shared_ptr<CFakeMusicTrack> music = std::make_shared<CFakeMusicTrack>();
};

// A fresh attract mode with a headless player, a fake clock and a movie file.
class AttractModeTest : public testing::Test
{
protected:
    void SetUp() override { m_clock.SetMs(1000); }

    // The sync lock is a global that one test sets to true; without putting it back it would leak
    // into the tests that follow.
    void TearDown() override
    {
        m_mode.Reset();
        NLibrary::g_syncLoadLock = false;
    }

    // A headless movie of `durationMs`; a refused one when `magic` is wrong.
    std::string Movie(uint32_t durationMs, const char* magic = "TMOV")
    {
        const std::filesystem::path path = m_folder / "attract.mov";
        std::ofstream file(path, std::ios::binary);
        file.write(magic, 4);
        // The length follows the magic as four bytes, lowest first: 5000 is 0x1388 and is written
        // as 88 13 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            file.put(char((durationMs >> shift) & 0xff));
        return path.string();
    }

    void UsePlayer(const std::string& movie)
    {
        m_mode.SetVideoPlayer(std::make_unique<CHeadlessVideoPlayer>());
        m_mode.SetMovieFileName(movie);
    }

    // Idle frames of half a second until the fade starts.
    void IdleUntilFading()
    {
        // 62 frames are just enough: frame 60 brings the idle time to 30.0 s, frame 61 takes it
        // past that, and frame 62 starts the fade.
        for (int frame = 0; frame < 62 && m_mode.GetState() == CAttractMode::E_IDLE; ++frame)
            m_mode.Update(0.5f);
        ASSERT_EQ(m_mode.GetState(), CAttractMode::E_FADING_OUT);
    }

    // Fade-out frames until the renderer is black and 1.5 s have passed.
    void FadeOut()
    {
        m_host.fadeLevel = 1.0f;
        m_host.fadeFinished = true;
        // Three frames of 0.5 s make up the 1.5 s; the loop ends early once the state changes.
        for (int frame = 0; frame < 3 && m_mode.GetState() == CAttractMode::E_FADING_OUT; ++frame)
            m_mode.Update(0.5f);
    }

    NTest::CFakeTime m_clock;
    NTest::CDiagnostics m_diagnostics;
    NTest::CTempFolder m_folder;
    CFakeAttractHost m_host;
    CAttractMode m_mode{&m_host};
};

TEST_F(AttractModeTest, WithoutAPlayerNothingHappens)
{
    m_mode.SetMovieFileName(Movie(1000));
    for (int frame = 0; frame < 100; ++frame)
        m_mode.Update(1.0f);
    m_mode.Stop();
    EXPECT_EQ(m_mode.GetState(), CAttractMode::E_IDLE);
    EXPECT_EQ(m_mode.GetIdleTime(), 0.0f);
    EXPECT_TRUE(m_host.fades.empty());
    EXPECT_EQ(m_host.pauseCalls, 0);
}

TEST_F(AttractModeTest, IdleFadeMovieAndFadeBackIn)
{
    UsePlayer(Movie(5000));
    m_diagnostics.Clear();
    // Set beforehand, so the check after the movie has started shows that loading it leaves a lock
    // already held in place.
    NLibrary::g_syncLoadLock = true;

    // Exactly 30 s idle does not start the fade; the next frame's time does.
    for (int frame = 0; frame < 60; ++frame)
        m_mode.Update(0.5f);
    EXPECT_EQ(m_mode.GetIdleTime(), 30.0f);
    m_mode.Update(0.5f);
    EXPECT_EQ(m_mode.GetState(), CAttractMode::E_IDLE);
    // A level other than 0 shows that the fade-out begins from what the renderer reports at that
    // moment.
    m_host.fadeLevel = 0.25f;
    m_mode.Update(0.5f);
    ASSERT_EQ(m_mode.GetState(), CAttractMode::E_FADING_OUT);
    ASSERT_EQ(m_host.fades.size(), 1u);
    EXPECT_TRUE(m_host.fades[0].fadeOut);
    EXPECT_FALSE(m_host.fades[0].fadeIn);
    EXPECT_EQ(m_host.fades[0].level, 0.25f);
    EXPECT_EQ(m_host.fades[0].factor, 1.0f);

    // The music follows the fade; the movie waits for 1.5 s and a black screen.
    m_host.fadeLevel = 0.75f;
    // 2.5 s pass here, more than the 1.5 s wait, so it is the unfinished fade that holds the movie
    // back. The volume is 1 minus the fade level: 1 - 0.75 = 0.25.
    for (int frame = 0; frame < 5; ++frame)
        m_mode.Update(0.5f);
    EXPECT_EQ(m_mode.GetState(), CAttractMode::E_FADING_OUT);
    EXPECT_FLOAT_EQ(m_host.music->volume, 0.25f);
    m_host.fadeFinished = true;
    m_mode.Update(0.5f);
    ASSERT_EQ(m_mode.GetState(), CAttractMode::E_PLAYING);
    EXPECT_NE(m_host.movieSource, nullptr);
    EXPECT_EQ(m_host.pauseCount, 1);
    EXPECT_TRUE(NLibrary::g_syncLoadLock);
    EXPECT_NE(m_diagnostics.Text().find("-- Enabling CFile sync reading at LINE "), std::string::npos);
    EXPECT_NE(m_diagnostics.Text().find("-- Reason: 'StartFMV'.\n"), std::string::npos);

    // The movie plays for its length on the clock, then the screen fades in.
    m_clock.AdvanceMs(4999);
    // The frame time is a mere 16 ms; the end of the movie comes from the clock, at 4999 + 1 =
    // 5000 ms.
    m_mode.Update(0.016f);
    EXPECT_EQ(m_mode.GetState(), CAttractMode::E_PLAYING);
    m_clock.AdvanceMs(1);
    m_mode.Update(0.016f);
    ASSERT_EQ(m_mode.GetState(), CAttractMode::E_FADING_IN);
    EXPECT_EQ(m_host.movieSource, nullptr);
    EXPECT_FALSE(m_mode.HasMovieData());
    EXPECT_EQ(m_host.pauseCount, 0);
    EXPECT_TRUE(m_host.fades.back().fadeIn);
    EXPECT_FALSE(m_host.fades.back().fadeOut);
    // The host still reports 0.75, so the fade-in's level of 0 is not taken from it as the
    // fade-out's was.
    EXPECT_EQ(m_host.fades.back().level, 0.0f);

    m_host.fadeInActive = true;
    m_host.fadeLevel = 0.4f;
    m_mode.Update(0.016f);
    EXPECT_EQ(m_mode.GetState(), CAttractMode::E_FADING_IN);
    EXPECT_FLOAT_EQ(m_host.music->volume, 0.6f);
    // fadeInActive stays true, so a level of 0 is enough to end the fade-in.
    m_host.fadeLevel = 0.0f;
    m_mode.Update(0.016f);
    EXPECT_EQ(m_mode.GetState(), CAttractMode::E_IDLE);
    EXPECT_EQ(m_mode.GetIdleTime(), 0.0f);
    EXPECT_EQ(m_host.pauseCalls, 2);
}

TEST_F(AttractModeTest, InputStopsTheMovieAndReleasesThePauseOnce)
{
    UsePlayer(Movie(60000));
    IdleUntilFading();
    FadeOut();
    ASSERT_EQ(m_mode.GetState(), CAttractMode::E_PLAYING);
    m_mode.Stop();
    EXPECT_EQ(m_mode.GetState(), CAttractMode::E_FADING_IN);
    EXPECT_EQ(m_host.movieSource, nullptr);
    EXPECT_EQ(m_host.pauseCount, 0);

    // Input while idle restarts the idle time without touching the sound.
    m_mode.Update(0.5f);
    // The frame before this one ended the fade-in, as fadeInActive is false, and added no idle
    // time; this one adds its 0.5 s.
    m_mode.Update(0.5f);
    EXPECT_EQ(m_mode.GetIdleTime(), 0.5f);
    m_mode.Stop();
    m_mode.Update(0.5f);
    EXPECT_EQ(m_mode.GetIdleTime(), 0.0f);
    EXPECT_EQ(m_host.pauseCount, 0);
    EXPECT_EQ(m_host.pauseCalls, 2);
}

TEST_F(AttractModeTest, MissingOrRefusedMovie)
{
    // A missing file: straight from fading out to fading in.
    UsePlayer(m_folder / "missing.mov");
    IdleUntilFading();
    FadeOut();
    EXPECT_EQ(m_mode.GetState(), CAttractMode::E_FADING_IN);
    EXPECT_EQ(m_host.pauseCount, 0);
    // The pause is taken before the missing file ends the attempt and is then given back, hence
    // two calls.
    EXPECT_EQ(m_host.pauseCalls, 2);

    // A file the player refuses: still fading out, data freed, tried again.
    m_mode.Reset();
    // Assignment keeps the host's address, which m_mode holds, while the counters, fades and
    // levels start afresh.
    m_host = CFakeAttractHost();
    UsePlayer(Movie(1000, "XMOV"));
    IdleUntilFading();
    FadeOut();
    EXPECT_EQ(m_mode.GetState(), CAttractMode::E_FADING_OUT);
    EXPECT_FALSE(m_mode.HasMovieData());
    EXPECT_EQ(m_host.pauseCount, 0);
    const int calls = m_host.pauseCalls;
    // FadeOut() may try the movie in more than one frame, so a least count is checked; the single
    // frame below must add exactly one pause and one release.
    EXPECT_GE(calls, 2);
    m_mode.Update(0.5f);
    EXPECT_EQ(m_host.pauseCalls, calls + 2);

    // No movie name: back in rather than a black screen.
    m_mode.SetMovieFileName("");
    m_mode.Update(0.5f);
    EXPECT_EQ(m_mode.GetState(), CAttractMode::E_FADING_IN);
}

TEST(HeadlessVideoPlayer, PlaysItsLengthAndRefusesOtherData)
{
    NTest::CFakeTime clock;
    // The start is 256 ms before the 32-bit count wraps, so the 512 ms movie ends at 0x100.
    clock.SetMs(0xFFFFFF00u); // wraps while it plays
    CHeadlessVideoPlayer player;
    const uint8_t movie[] = {'T', 'M', 'O', 'V', 0x00, 0x02, 0, 0};
    const uint8_t other[] = {'R', 'I', 'F', 'F', 0x00, 0x02, 0, 0};
    EXPECT_FALSE(player.Open(movie, 7));
    EXPECT_FALSE(player.Open(other, sizeof other));
    EXPECT_FALSE(player.Open(nullptr, 8));
    EXPECT_FALSE(player.IsPlaying());
    ASSERT_TRUE(player.Open(movie, sizeof movie));
    EXPECT_EQ(player.GetDurationMs(), 512u);
    clock.AdvanceMs(511);
    EXPECT_TRUE(player.IsPlaying());
    clock.AdvanceMs(1);
    EXPECT_FALSE(player.IsPlaying());
    ASSERT_TRUE(player.Open(movie, sizeof movie));
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
}
