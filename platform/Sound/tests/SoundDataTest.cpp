/*
 * Checks the project parser, the sample bank parser, the decoder and the result texts without
 * starting a sound system. Project bytes are written from a small description, and bank bytes are
 * read from the generated bank, so a case can damage one field at a known offset. Damaged input
 * must answer kSoundFormat along with an error text naming the very field that was hit, which
 * shows that the intended check refused it and not a later one.
 */
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace NPlatform;

namespace
{
// Overwrites four bytes, lowest byte first: 0x0fffffff becomes ff ff ff 0f. The range at to at + 3
// must lie inside the vector, as nothing checks it.
void PatchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// name "p", one bank "b.fsb", one group "g" with one event "e": the fields
// the cases below patch sit at fixed offsets.
SSoundProjectDesc SmallProject()
{
    SSoundProjectDesc project;
    project.name = "p";
    project.sampleBanks = {"b.fsb"};
    SSoundGroupDesc group;
    group.name = "g";
    SSoundEventDesc event;
    event.name = "e";
    // Bank 0 is the only entry of the bank list, so any higher bank index is out of range.
    event.samples = {{0, 0}};
    SSoundParameterDesc parameter;
    parameter.name = "distance";
    parameter.volumeCurve = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    event.parameters = {parameter};
    event.syncPoints = {{"top", 250}};
    event.fadeOutMs = 750;
    group.events = {event};
    project.groups = {group};
    project.reverbs = {{"forest", 3, {}}};
    return project;
}

// The magic and the version fill bytes 0 to 7. The name follows as a two-byte length at 8, the "p"
// at 10 and its closing zero at 11.
constexpr size_t kProjectNameAt = 8;
// The name ends at 11. "b.fsb" takes 2 + 6 bytes with its length and closing zero, and the 4 bytes
// left before 24 fit a 32-bit bank count. Changing the name or the bank list of SmallProject moves
// this offset.
constexpr size_t kGroupCountAt = 24;
} // namespace

TEST(SoundData, ProjectsRoundTrip)
{
    SSoundProjectDesc read;
    std::string error;
    const std::vector<uint8_t> bytes = WriteSoundProject(SmallProject());
    ASSERT_EQ(ParseSoundProject(bytes.data(), bytes.size(), read, error), kSoundOk) << error;
    ASSERT_EQ(read.groups.size(), 1u);
    // The size check above makes groups[0] valid. The inner lists are read with at(), which throws
    // on an empty list, so a lost field fails the test and does not read stray memory.
    const SSoundEventDesc& event = read.groups[0].events.at(0);
    EXPECT_EQ(event.name, "e");
    EXPECT_EQ(event.parameters.at(0).volumeCurve.size(), 2u);
    EXPECT_EQ(event.syncPoints.at(0).name, "top");
    EXPECT_EQ(event.syncPoints.at(0).positionMs, 250u);
    EXPECT_EQ(event.fadeOutMs, 750);
    EXPECT_EQ(read.reverbs.at(0).index, 3u);
    EXPECT_EQ(read.reverbs.at(0).name, "forest");
}

TEST(SoundData, DamagedProjectsAreRefusedWithAReason)
{
    struct SCase
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    // The group count is far more than the remaining bytes could hold, so the count itself must be
    // refused. The name length case sets the high byte, giving at least 0xff00. The unterminated
    // case overwrites the closing zero. Cutting two bytes leaves the last 32-bit field half there.
    const SCase cases[] = {
        {"magic", [](auto& b) { b[0] ^= 0xff; }, "not a sound project"},
        {"version", [](auto& b) { PatchU32(b, 4, 1); }, "version 1"},
        {"group count", [](auto& b) { PatchU32(b, kGroupCountAt, 0x0fffffff); }, "event group count"},
        {"name length", [](auto& b) { b[kProjectNameAt + 1] = 0xff; }, "name length"},
        {"unterminated name", [](auto& b) { b[kProjectNameAt + 3] = 'x'; }, "unterminated name"},
        {"truncated", [](auto& b) { b.resize(b.size() - 2); }, "truncated 32-bit field"},
        {"trailing bytes", [](auto& b) { b.push_back(0); }, "trailing bytes"},
    };
    for (const SCase& test : cases)
    {
        // Written afresh for each case, so that one damage does not carry over into the next.
        std::vector<uint8_t> bytes = WriteSoundProject(SmallProject());
        test.damage(bytes);
        SSoundProjectDesc read;
        std::string error;
        EXPECT_EQ(ParseSoundProject(bytes.data(), bytes.size(), read, error), kSoundFormat) << test.what;
        EXPECT_NE(error.find(test.reason), std::string::npos) << test.what << ": " << error;
        // A refused project must leave no half-read groups behind for the caller.
        EXPECT_TRUE(read.groups.empty()) << test.what;
    }
}

TEST(SoundData, ASampleReferencePastTheBankListIsRefused)
{
    SSoundProjectDesc project = SmallProject();
    // With one bank in the list only index 0 is valid. The writer has to pass the bad index
    // through for the parser to meet it.
    project.groups[0].events[0].samples[0].bank = 1;
    const std::vector<uint8_t> bytes = WriteSoundProject(project);
    SSoundProjectDesc read;
    std::string error;
    EXPECT_EQ(ParseSoundProject(bytes.data(), bytes.size(), read, error), kSoundFormat);
    EXPECT_NE(error.find("sample bank index 1"), std::string::npos) << error;
}

TEST(SoundData, GeneratedBankDecodes)
{
    const std::vector<uint8_t> bytes = ReadGenerated("generated.fsb");
    SSampleBankDesc bank;
    std::string error;
    ASSERT_EQ(ParseSampleBank(bytes.data(), bytes.size(), bank, error), kSoundOk) << error;
    ASSERT_EQ(bank.entries.size(), 3u);
    // At 48000 Hz these are 1 s, 0.5 s and 1.5 s.
    const size_t frames[] = {48000, 24000, 72000};
    for (size_t i = 0; i < 3; ++i)
    {
        SDecodedSound sound;
        // An entry's offset counts from the start of the whole bank, and the decoder is given that
        // entry's bytes alone.
        ASSERT_EQ(DecodeSound(bytes.data() + bank.entries[i].offset, bank.entries[i].size, sound, error),
                  kSoundOk);
        EXPECT_EQ(sound.GetFrames(), frames[i]) << bank.entries[i].name;
        EXPECT_EQ(sound.rate, 48000);
    }
}

TEST(SoundData, DamagedBanksAreRefusedWithAReason)
{
    // The first entry: name "sine" (2 + 5 bytes) at 12, its offset at 19.
    constexpr size_t kFirstOffsetAt = 19;
    struct SCase
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    // An offset equal to the bank's size points at the first byte after it. Cutting to 20 bytes
    // ends the table inside the first entry's offset, which starts at 19. Dropping only the last
    // byte must also be noticed, since an entry's data reaches to the very end.
    const SCase cases[] = {
        {"magic", [](auto& b) { b[1] ^= 0xff; }, "not a sample bank"},
        {"version", [](auto& b) { PatchU32(b, 4, 9); }, "version 9"},
        {"count", [](auto& b) { PatchU32(b, 8, 1000000); }, "subsound count"},
        {"offset", [](auto& b) { PatchU32(b, kFirstOffsetAt, uint32_t(b.size())); }, "past the end"},
        {"truncated table", [](auto& b) { b.resize(20); }, "past the data"},
        {"truncated data", [](auto& b) { b.resize(b.size() - 1); }, "past the end"},
    };
    const std::vector<uint8_t> original = ReadGenerated("generated.fsb");
    // The cases index into the bytes, so an unreadable bank has to end the test here.
    ASSERT_FALSE(original.empty());
    for (const SCase& test : cases)
    {
        std::vector<uint8_t> bytes = original;
        test.damage(bytes);
        SSampleBankDesc bank;
        std::string error;
        EXPECT_EQ(ParseSampleBank(bytes.data(), bytes.size(), bank, error), kSoundFormat) << test.what;
        EXPECT_NE(error.find(test.reason), std::string::npos) << test.what << ": " << error;
    }
}

TEST(SoundData, BadAudioIsRefused)
{
    std::vector<uint8_t> garbage(4000, 0x5a);
    SDecodedSound sound;
    std::string error;
    EXPECT_EQ(DecodeSound(garbage.data(), garbage.size(), sound, error), kSoundFormat);
    EXPECT_NE(error.find("undecodable"), std::string::npos) << error;
    EXPECT_TRUE(sound.samples.empty());
}

TEST(SoundData, EveryResultCodeHasItsOwnText)
{
    const int32_t codes[] = {0, 11, 20, 22, 23, 25, 37, 43, 55, 82, 88};
    std::vector<std::string> texts;
    for (int32_t code : codes)
        texts.push_back(SoundResultText(code));
    for (size_t i = 0; i < texts.size(); ++i)
    {
        // -1 is not among the codes, so its text stands for an unknown one; a listed code that
        // gets it has no text of its own.
        EXPECT_NE(texts[i], SoundResultText(-1)) << codes[i];
        // Starting at i + 1 compares a pair once: 11 codes make 55 comparisons.
        for (size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_NE(texts[i], texts[j]);
    }
}
