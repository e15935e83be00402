/*
 * Runs an entity loader against packed containers and checks the single answer it gives for each
 * requested file. A recording subclass notes every answer as it arrives, and the fixture repeats
 * AdvanceLoad through RunFrames until no load is pending. The cases cover a good file, a missing
 * one, a damaged one and an empty name.
 */
#include "GameSystem/Resources/EntityLoader.h"
#include "ContainerTestSupport.h"

#include <vector>

namespace NEntityLoaderTest
{
const std::string kLoaderEntityXml = "<object name=\"crate\" type=\"CTestEntity\">\n"
                                     "<value name=\"_class\" type=\"string\">CTestEntity</value>\n"
                                     "<value name=\"name\" type=\"string\">crate</value>\n"
                                     "</object>\n";

class CRecordingEntityLoader final : public CEntityLoader
{
public:
    using CEntityLoader::CEntityLoader;
    // The entity is sampled inside the callback because a later SetEntityFile drops it; a check
    // made afterwards could not tell whether it was already there when the answer came.
    void OnEntityLoaded(bool failed) override
    {
        answers.push_back(failed);
        hadEntity.push_back(GetLoadedEntity() != nullptr);
    }
    std::vector<bool> answers;
    std::vector<bool> hadEntity;
};

class EntityLoader : public CContainerTestBase
{
protected:
    bool LoadUntilAnswered(CRecordingEntityLoader& loader)
    {
        // The wait ends on the pending flag and not on an answer, so callers compare the answers
        // list themselves to see that exactly one arrived.
        return RunFrames([&] { loader.AdvanceLoad(); }, [&] { return !loader.IsLoadPending(); });
    }
};
} // namespace NEntityLoaderTest
using namespace NEntityLoaderTest;

TEST_F(EntityLoader, LoadsOneFileAndAnswersOnce)
{
    Pack("Crate", {{"crate.epe", kLoaderEntityXml}});
    CRecordingEntityLoader loader(&m_streamer, &m_world);
    ASSERT_TRUE(loader.SetEntityFile(m_folder / "Crate"));
    EXPECT_TRUE(loader.IsLoadPending());
    ASSERT_TRUE(LoadUntilAnswered(loader));
    EXPECT_EQ(loader.answers, std::vector<bool>{false});
    EXPECT_EQ(loader.hadEntity, std::vector<bool>{true});
    ASSERT_NE(loader.GetLoadedEntity(), nullptr);
    EXPECT_TRUE(loader.GetLoadedEntity()->HasObjects());

    // Nothing more happens until another file is asked for; that drops the
    // entity loaded before.
    loader.AdvanceLoad();
    EXPECT_EQ(loader.answers.size(), 1u);
    EXPECT_TRUE(loader.SetEntityFile(m_folder / "Other"));
    EXPECT_EQ(loader.GetLoadedEntity(), nullptr);
}

TEST_F(EntityLoader, MissingAndDamagedFilesAnswerFailed)
{
    // The object element is never closed, so this file is found but cannot be parsed to its end,
    // while "Nowhere" is not packed at all. Both must look alike to the caller: one failed answer
    // and no entity.
    Pack("Broken", {{"open.epe", "<object name=\"a\"><value name=\"_class\" type=\"string\">A</value>"}});
    for (const char* file : {"Nowhere", "Broken"})
    {
        SCOPED_TRACE(file);
        CRecordingEntityLoader loader(&m_streamer, &m_world);
        ASSERT_TRUE(loader.SetEntityFile(m_folder / file));
        ASSERT_TRUE(LoadUntilAnswered(loader));
        EXPECT_EQ(loader.answers, std::vector<bool>{true});
        EXPECT_EQ(loader.GetLoadedEntity(), nullptr);
    }
}

TEST_F(EntityLoader, AnEmptyNameAsksForNothing)
{
    CRecordingEntityLoader loader(&m_streamer, &m_world);
    EXPECT_FALSE(loader.SetEntityFile(""));
    EXPECT_FALSE(loader.IsLoadPending());
    // With nothing pending, advancing must not produce even a failed answer.
    loader.AdvanceLoad();
    EXPECT_TRUE(loader.answers.empty());
}
