/*
 * Checks the text compiler in two ways: in process, by looking into the compiled container or the
 * error text, and from outside, by running the built tool through the shell. The tool tests write
 * a description into a temporary folder, build a binary file from it, then print that file and
 * look for expected lines. They then cut or extend the good bytes and expect a failing exit. The
 * two descriptions held as constants are the source for the successful cases, while tables of
 * short texts drive the refusals.
 */
#include "AnimPack.h"

#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"
#include "platform/Animation/AnimationFile.h"
#include "platform/Animation/Skeleton.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace
{
// Five frames over one second put the frames 0.25 s apart. A key line gives track, then frame: the
// hip goes from y 1 at frame 0 to y 2 at frame 4, so frame 2 must come out at 1.5. The third track
// has neither a name nor a bone, and the knee's rotation is given at length 2 to show that it gets
// normalised.
const char kDescription[] = R"(# a leg and its walk
skeleton leg
bone Hip - t 0 1 0
bone Knee Hip t 0 -0.5 0
slot stretch
animation step 1 5
track Hip
track Knee_AnimationTrack
track - -1
key 0 0 t 0 1 0
key 0 4 t 0 2 0
key 1 2 r 0 0 0 2
motion 0 t 0 0 0
motion 4 t 0 0 1.5
)";

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator, so the whole file is read; a file that
    // cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

class AnimPackTool : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders, since TearDown removes the whole folder.
        m_folder = std::filesystem::temp_directory_path() / ("tervok-animpack-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    int Run(const std::string& arguments, const std::string& output)
    {
        // The error stream is sent after the output into the same file, so that a test can read
        // the tool's messages as well as its printout.
        const std::string command = std::string(ANIMPACK_TOOL_PATH) + " " + arguments + " > " +
                                    (m_folder / output).string() + " 2>&1";
        // This is the raw status from the shell, not the plain exit code, so the tests only
        // compare it with 0.
        return std::system(command.c_str());
    }

    std::filesystem::path m_folder;
};

TEST(AnimPack, CompilesFillsFramesAndBindsTracks)
{
    NPlatform::SAnimContainer container;
    std::string error;
    ASSERT_TRUE(NAnimPack::Compile(kDescription, container, error)) << error;
    ASSERT_EQ(container.skeletons.size(), 1u);
    // Parents are bone indices: -1 marks the root Hip, and 0 makes Hip the parent of Knee.
    EXPECT_EQ(container.skeletons[0]->parents, (std::vector<int16_t>{-1, 0}));
    EXPECT_EQ(container.skeletons[0]->floatSlotNames.size(), 1u);
    ASSERT_EQ(container.animations.size(), 1u);
    const NPlatform::SAnimClip& clip = *container.animations[0];
    EXPECT_EQ(clip.annotationNames, (std::vector<std::string>{"Hip", "Knee_AnimationTrack", ""}));
    // Between its keys the hip climbs linearly; the knee holds its one key
    // (normalised) on every frame; the unkeyed track rests at the identity.
    EXPECT_FLOAT_EQ(clip.keys[2 * 3 + 0].translation.y, 1.5f);
    // Keys lie frame by frame with three tracks in each, so the index is frame * 3 + track: this
    // is frame 0 of the knee, and 4 * 3 + 2 below is the last frame of the unnamed track.
    EXPECT_FLOAT_EQ(clip.keys[0 * 3 + 1].rotation.w, 1.0f);
    EXPECT_FLOAT_EQ(clip.keys[4 * 3 + 2].scale.x, 1.0f);
    // The argument is in seconds. Half of the 1 s clip lies midway between the motion keys 0 and
    // 1.5, which gives 0.75.
    EXPECT_FLOAT_EQ(clip.GetReferenceFrame(0.5f).translation.z, 0.75f);
    // Knee_AnimationTrack finds the bone Knee although the names differ by the suffix; the track
    // declared with -1 stays without a bone.
    EXPECT_EQ(container.bindings[0]->trackToBone, (std::vector<int16_t>{0, 1, -1}));
}

TEST(AnimPack, RefusesBadDescriptionsByLine)
{
    const struct
    {
        const char* text;
        // Looked for as a part of the message, so a row may leave out the line number where it
        // does not pin it.
        const char* expected;
    } cases[] = {
        {"skeleton s\nbone A B\n", "line 2: parent B is not an earlier bone"},
        {"bone A -\n", "line 1: bone outside a skeleton"},
        {"animation a 1 2\ntrack x\nkey 0 2 t 0 0 0\n", "line 3: frame missing"},
        {"animation a 1 2\nkey 0 0\n", "line 2: key names no track"},
        {"animation a 0 3\n", "several frames in no time"},
        {"skeleton s\nbone A - r 0 0 0 0\n", "zero rotation"},
        {"wobble\n", "unknown statement wobble"},
    };
    for (const auto& c : cases)
    {
        NPlatform::SAnimContainer container;
        std::string error;
        // EXPECT rather than ASSERT lets the remaining rows run after one has failed.
        EXPECT_FALSE(NAnimPack::Compile(c.text, container, error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST_F(AnimPackTool, BuildsPrintsAndRefusesDamagedFiles)
{
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool starts.
    std::ofstream(m_folder / "leg.txt") << kDescription;
    const std::string file = (m_folder / "leg.ban").string();
    ASSERT_EQ(Run("build " + (m_folder / "leg.txt").string() + " " + file, "build.txt"), 0)
        << ReadText(m_folder / "build.txt");
    ASSERT_EQ(Run("print " + file, "print.txt"), 0);
    const std::string printed = ReadText(m_folder / "print.txt");
    for (const char* line :
         {"skeleton leg: 2 bones, 1 float slots", "bone 1 Knee parent 0",
          "animation step: kind 5, duration 1.000 s, 5 frames, 3 tracks",
          "track 1 annotation Knee_AnimationTrack bone 1", "track 2 annotation (none) bone -1",
          "root motion per pass: translation (0.000, 0.000, 1.500)"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;

    const std::string bytes = ReadText(file);
    // The start of the file stays intact and only its end is short, so the reader has to notice
    // the loss while it reads.
    std::ofstream(m_folder / "cut.ban", std::ios::binary) << bytes.substr(0, bytes.size() - 3);
    EXPECT_NE(Run("print " + (m_folder / "cut.ban").string(), "cut.txt"), 0);
    EXPECT_NE(ReadText(m_folder / "cut.txt").find("animpack: "), std::string::npos);

    // The container itself is whole here; the refusal must come from the leftover bytes after it.
    std::ofstream(m_folder / "extra.ban", std::ios::binary) << bytes << "junk";
    EXPECT_NE(Run("print " + (m_folder / "extra.ban").string(), "extra.txt"), 0);
    EXPECT_NE(ReadText(m_folder / "extra.txt").find("bytes after the end"), std::string::npos);

    EXPECT_NE(Run("print " + (m_folder / "missing.ban").string(), "missing.txt"), 0);
    // Two arguments pass the tool's first count check, so this reaches the usage text at the end
    // of main.
    EXPECT_NE(Run("frobnicate x", "usage.txt"), 0);
}

namespace
{
// Order matters in this text: both skeletons come before the mapper and the ragdoll that name
// them, and both bodies come before the joint that ties them.
const char kRagdollDescription[] = R"(skeleton body
bone Spine - t 0 1 0
bone Head Spine t 0 0.5 0
skeleton body_ragdoll
bone ragdoll_Spine - t 0 1 0
bone ragdoll_Head ragdoll_Spine t 0 0.5 0
mapper body body_ragdoll
map Spine ragdoll_Spine
map Head ragdoll_Head
ragdoll body body_ragdoll
body ragdoll_Spine box 30 0.2 0.3 0.5
body ragdoll_Head capsule 4 0.1 0.1 0.1 t 0 0.1 0
joint hinge ragdoll_Spine ragdoll_Head 0 1.5 0 axis 1 0 0 limits -0.5 0.7 motor 40
)";
} // namespace

TEST_F(AnimPackTool, PrintsRagdollsAndRefusesADamagedOne)
{
    std::ofstream(m_folder / "body.txt") << kRagdollDescription;
    const std::string file = (m_folder / "body.rag").string();
    ASSERT_EQ(Run("build " + (m_folder / "body.txt").string() + " " + file, "build.txt"), 0)
        << ReadText(m_folder / "build.txt");
    ASSERT_EQ(Run("print " + file, "print.txt"), 0);
    const std::string printed = ReadText(m_folder / "print.txt");
    for (const char* line :
         {"mapper body -> body_ragdoll", "map Head -> ragdoll_Head", "ragdoll body over body_ragdoll: 2 bodies, 1 joints",
          "body ragdoll_Head capsule mass 4.00", "joint hinge ragdoll_Spine - ragdoll_Head limits -0.50..0.70",
          "motor 40.0"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;

    // The ragdoll section is the last: cut inside it.
    const std::string bytes = ReadText(file);
    std::ofstream(m_folder / "cut.rag", std::ios::binary) << bytes.substr(0, bytes.size() - 9);
    EXPECT_NE(Run("print " + (m_folder / "cut.rag").string(), "cut.txt"), 0);
    EXPECT_NE(ReadText(m_folder / "cut.txt").find("animpack: "), std::string::npos);
}

TEST(AnimPack, RefusesBadRagdollsByLine)
{
    // Shared by the rows that need valid bones, so that the only mistake is in the lines added
    // after it.
    const std::string skeleton = "skeleton s\nbone A -\nbone B A\n";
    const struct
    {
        std::string text;
        const char* expected;
    } cases[] = {
        {"body A box 1 1 1 1\n", "line 1: body needs a ragdoll"},
        {skeleton + "ragdoll r s\nbody C box 1 1 1 1\n", "has no bone C"},
        {skeleton + "ragdoll r s\nbody A cone 1 1 1 1\n", "unknown body shape cone"},
        {skeleton + "ragdoll r s\nbody A box 1 1 1 1\njoint ragdoll A B 0 0 0\n", "bone B has no body"},
        {skeleton + "ragdoll r x\n", "no earlier skeleton x"},
        {skeleton + "ragdoll r s\nbody A box 0 1 1 1\n", "has no size or mass"},
        {skeleton + "mapper s s\nmap A Z\n", "has no bone Z"},
    };
    for (const auto& c : cases)
    {
        NPlatform::SAnimContainer container;
        std::string error;
        // Some mistakes pass the compiler and are found only when the container is written. In
        // that case the writer must return no bytes and leave its reason in the string, which then
        // stands in for the compile error in the check below.
        if (NAnimPack::Compile(c.text, container, error))
        {
            std::string written;
            EXPECT_TRUE(NPlatform::WriteAnimContainer(container, written).empty()) << c.text;
            error = written;
        }
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << ": " << error;
    }
}
