/*
 * Checks the sound bank tool against a freshly generated bank and project. The fixture writes both
 * files in-process, then the tests either run the built executable on them and inspect its exit
 * code and printed text, or call the library functions directly. Expected numbers follow from the
 * generated sounds, so a change to their order, length or amplitude has to be carried over here.
 */
#include "SoundBankTool.h"

#include "FileTestSupport.h"

#include "platform/Sound/SoundResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

using namespace NSoundBankTool;

namespace
{
// The exit code stays -1 if the tool could not be started or did not exit normally, which no
// expected code matches.
struct SToolRun
{
    int exitCode = -1;
    std::string output;
};

// The command goes through a shell unquoted, so paths in arguments must not contain spaces.
// Standard error is merged into the output, which lets tests search diagnostics too. The pipe is
// read to its end before pclose waits for the exit code.
SToolRun RunTool(const std::string& arguments)
{
    SToolRun run;
    const std::string command = std::string(SOUNDBANK_TOOL_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Relative to full scale and over all channels together; an empty vector gives 0.
double Rms(const std::vector<int16_t>& samples)
{
    double sum = 0.0;
    for (int16_t s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size())) / 32768.0;
}

} // namespace

// Outside the anonymous namespace: the generated test classes derive from it.
class SoundBankToolTest : public testing::Test
{
protected:
    // Runs before each test, and a failed assertion here keeps the test body from running.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(WriteGenerated(m_folder.Path(), error)) << error;
    }
    std::string Bank() const { return m_folder / kGeneratedBank; }

    CTempFolder m_folder;
};

TEST_F(SoundBankToolTest, ListsTheThreeSubsoundsWithTheirLengths)
{
    const SToolRun run = RunTool("--list " + Bank());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("3 subsounds"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("0 sine: 1 channel(s), 48000 Hz, 48000 frames, 1.000 s"), std::string::npos);
    EXPECT_NE(run.output.find("1 noise: 1 channel(s), 48000 Hz, 24000 frames, 0.500 s"), std::string::npos);
    EXPECT_NE(run.output.find("2 chirp: 1 channel(s), 48000 Hz, 72000 frames, 1.500 s"), std::string::npos);
}

TEST_F(SoundBankToolTest, ListsTheProjectsGroupsAndEvents)
{
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(ListFile(m_folder / kGeneratedProject, out, error)) << error;
    // Ten events: sine, noise, chirp and the device slots 3 to 9.
    EXPECT_NE(out.str().find("group tones (10 events)"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("event chirp 3D, fade-out 0 ms, 1 parameter(s), 2 sync point(s)"),
              std::string::npos);
    EXPECT_NE(out.str().find("event noise 3D looping, fade-out 500 ms"), std::string::npos);
    EXPECT_NE(out.str().find("group streams (2 events)"), std::string::npos);
    EXPECT_NE(out.str().find("reverb 1 forest"), std::string::npos);
}

TEST_F(SoundBankToolTest, RefusesTruncatedCopiesWithADiagnostic)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(ReadFileBytes(Bank(), bytes, error));
    // Cut inside the table, and inside the last subsound's data.
    for (size_t keep : {size_t(20), bytes.size() - 100})
    {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(keep));
        ASSERT_TRUE(WriteFileBytes(m_folder / "cut.fsb", cut, error));
        const SToolRun run = RunTool("--list " + (m_folder / "cut.fsb"));
        // The word "refused" comes from ListFile's own message, so finding it shows that the
        // parser rejected the copy and not that the file failed to open.
        EXPECT_EQ(run.exitCode, 1) << keep;
        EXPECT_NE(run.output.find("refused"), std::string::npos) << run.output;
    }
}

TEST_F(SoundBankToolTest, PlayWritesAWavOfTheSubsoundsLengthAndLevel)
{
    const std::string wav = m_folder / "sine.wav";
    const SToolRun run = RunTool("--play " + Bank() + " 0 --out " + wav);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(ReadFileBytes(wav, bytes, error));
    NPlatform::SDecodedSound mix;
    ASSERT_EQ(NPlatform::DecodeSound(bytes.data(), bytes.size(), mix, error), NPlatform::kSoundOk) << error;
    EXPECT_EQ(mix.channels, 2);
    EXPECT_EQ(mix.rate, 48000);
    EXPECT_EQ(mix.GetFrames(), 48000u);
    // The sine of amplitude 0.5 (RMS 0.354) on both sides, from the first frame.
    EXPECT_NEAR(Rms(mix.samples), 0.3536, 0.01);
    // The first 4800 frames of two channels, 0.1 s or 44 periods of the sine. About 6 ms of
    // silence at the start would push this level out of tolerance, while over the whole second it
    // would hardly show.
    const std::vector<int16_t> head(mix.samples.begin(), mix.samples.begin() + 4800 * 2);
    EXPECT_NEAR(Rms(head), 0.3536, 0.01);
}

// The bank holds subsounds 0 to 2, so 3 is the first index past the end.
TEST_F(SoundBankToolTest, PlayRefusesASubsoundThatIsNotThere)
{
    const SToolRun run = RunTool("--play " + Bank() + " 3 --out " + (m_folder / "none.wav"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("no subsound 3"), std::string::npos) << run.output;
}
