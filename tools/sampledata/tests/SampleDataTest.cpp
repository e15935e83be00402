#include "SampleData.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "GameSystem/Settings/ActionMap.h"
#include "GameSystem/Input/TrackIR.h"

#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace
{
using CReadFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

class SampleDataTest : public testing::Test
{
  protected:
    NTest::CTempFolder m_temp;
    std::filesystem::path m_folder{m_temp.Path()};
};

TEST_F(SampleDataTest, ProjectFileReadsBackAsTextWithEveryGameSystemOn)
{
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleData((m_folder / "data").string(), error)) << error;
    const std::string path = (m_folder / "data" / "Tervok.qzproj").string();
    std::ifstream text(path);
    std::string firstLine;
    std::getline(text, firstLine);
    EXPECT_EQ(firstLine, "<object name=\"kolvenard_engine_project\">");

    CReadFile file;
    CPropertyContainer root;
    ASSERT_TRUE(file.Load(path, root, 0));
    EXPECT_EQ(file.GetLastParseResult(), CSimpleXMLParser::PARSE_FINISHED);
    const CPropertyContainer& project = root.GetChild(MakeKeyFromString("kolvenard_engine_project"));
    std::string name;
    EXPECT_TRUE(project.GetChild(MakeKeyFromString("project_info"))
                    .GetString(MakeKeyFromString("project_name"), name));
    EXPECT_EQ(name, "Tervok");

    const CPropertyContainer& systems = project.GetChild(MakeKeyFromString("systems"));
    ASSERT_EQ(systems.CountChildren(), 1u);
    const CPropertyContainer& list = systems.ChildAt(systems.FirstChild());
    std::set<std::string> names;
    for (auto entry = list.FirstChild(); entry != list.End(); entry = list.NextChild(entry))
    {
        const CPropertyContainer& system = list.ChildAt(entry);
        std::string systemName;
        int32_t enabled = 0;
        EXPECT_TRUE(system.GetString(MakeKeyFromString("name"), systemName));
        EXPECT_TRUE(system.GetInt(MakeKeyFromString("enabled"), enabled));
        EXPECT_EQ(enabled, 1) << systemName;
        names.insert(systemName);
    }
    EXPECT_EQ(names.size(), 34u);
    EXPECT_EQ(names, std::set<std::string>(NSampleData::GetGameSystemNames().begin(),
                                           NSampleData::GetGameSystemNames().end()));
}

TEST_F(SampleDataTest, KeyMapsAndTheHeadTrackerIdentityAreWrittenBeside)
{
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleData((m_folder / "data").string(), error)) << error;
    const std::pair<const char*, TKeyMap> maps[] = {
        {"keymap_keyboard.bin", NActionMap::GetBuiltInKeyboardKeyMap()},
        {"keymap_gamepad.bin", NActionMap::GetBuiltInGamePadKeyMap()},
    };
    for (const auto& [name, expected] : maps)
    {
        TKeyMap read;
        EXPECT_GT(NActionMap::LoadKeyMapFile((m_folder / "data" / "Settings" / name).string(), read), 0);
        EXPECT_EQ(read, expected) << name;
    }

    // The identity the project carries is the one the tracker has built in.
    CReadFile file;
    CPropertyContainer root;
    ASSERT_TRUE(file.Load((m_folder / "data" / "Tervok.qzproj").string(), root, 0));
    const CPropertyContainer& list = root.GetChild(MakeKeyFromString("kolvenard_engine_project"))
                                         .GetChild(MakeKeyFromString("systems"))
                                         .GetChild(MakeKeyFromString("system_list"));
    const CPropertyContainer& params =
        list.GetChild(MakeKeyFromString("CInputDeviceManager")).GetChild(MakeKeyFromString("params"));
    int32_t profile = 0;
    std::string key;
    EXPECT_TRUE(params.GetInt(MakeKeyFromString("trackir_profile_id"), profile));
    EXPECT_TRUE(params.GetString(MakeKeyFromString("trackir_data_key"), key));
    Input::CTrackIR::ReadProgramIdentity(nullptr);
    uint32_t high = 0;
    uint32_t low = 0;
    Input::CTrackIR::GetDataKey(high, low);
    EXPECT_EQ(profile, Input::CTrackIR::GetProfileNumber());
    EXPECT_EQ(key.size(), 16u);
    EXPECT_EQ(std::stoull(key, nullptr, 16), (uint64_t{high} << 32) | low);
}

TEST_F(SampleDataTest, UnwritableFolderIsReported)
{
    // A file stands where the folder should be.
    std::filesystem::create_directories(m_folder);
    std::ofstream(m_folder / "blocked") << "x";
    std::string error;
    EXPECT_FALSE(NSampleData::WriteSampleData((m_folder / "blocked" / "data").string(), error));
    EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
}
} // namespace
