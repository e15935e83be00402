/*
 * Loads exported entities from XML and binary containers, checks how their ids and references are
 * renumbered, and spawns them into a test world. A request moves forward by repeated Start calls
 * until its listener gets a result; on success the listener takes the entities, which then live on
 * without the request. The binary data is written from the same XML text, so both forms must give
 * the same tree. Further cases fix when the listener is told of a failure and when a request has
 * to wait.
 */
#include "Base/Hash.h"
#include "Base/PropertyFile.h"
#include "ContainerTestSupport.h"
#include "GameSystem/Resources/ExportedEntityManager.h"

#include <set>

namespace
{
// Separates the four parts of a reference. In the hunter's "target" these are "first", "second",
// "42" and the id 9; only the last part names an object by its instance id.
const std::string kRef = std::string(1, '\x07');

// hunter (7) aims at dog (9); the dog's collar repeats the hunter's id 7.
const std::string kEntitiesXml =
    "<object name=\"hunter\" type=\"CTestEntity\">\n"
    "<value name=\"_class\" type=\"string\">CTestEntity</value>\n"
    "<value name=\"name\" type=\"string\">hunter</value>\n"
    "<value name=\"_instance_id\" type=\"int\">7</value>\n"
    "<value name=\"target\" type=\"string\">first" +
    kRef + "second" + kRef + "42" + kRef +
    "9</value>\n"
    "<value name=\"outside\" type=\"string\">" +
    kRef + kRef + "1" + kRef +
    "99</value>\n"
    "<value name=\"script\" type=\"string\">hunter::go  dog::sit x hunter::run</value>\n"
    "</object>\n"
    "<object name=\"dog\" type=\"CTestEntity\">\n"
    "<value name=\"_class\" type=\"string\">CTestEntity</value>\n"
    "<value name=\"name\" type=\"string\">dog</value>\n"
    "<value name=\"_instance_id\" type=\"int\">9</value>\n"
    "<object name=\"collar\">\n"
    "<value name=\"_instance_id\" type=\"int\">7</value>\n"
    "</object>\n"
    "</object>\n";

int32_t InstanceIdOf(const CPropertyContainer& container)
{
    // The 12 is the length of "_instance_id" without its terminating zero. Hashing another length
    // would give a different key and the id would not be found.
    int32_t id = -1;
    container.GetInt(HashLittle("_instance_id", 12, 0), id);
    return id;
}

std::string StringOf(const CPropertyContainer& container, const char* name)
{
    std::string text;
    container.GetStringByName(name, text);
    return text;
}

const CPropertyContainer& Entity(const CExportedEntity& entities, const char* name)
{
    // The result refers into the loaded tree, so the entities must stay alive as long as it is
    // used.
    return entities.GetRoot().GetChild(MakeKeyFromString(name));
}

// The same tree in the binary form.
std::string EntitiesBinary()
{
    using CFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
    CPropertyContainer root;
    CFile xmlReader;
    NLibrary::CRamStream text(kEntitiesXml.data(), kEntitiesXml.size(), "entities.xml");
    xmlReader.LoadFromStream(0, text, root);
    // A text parsed only in part would still be written out below, and the binary cases would then
    // run on a smaller tree than the XML ones.
    EXPECT_EQ(xmlReader.GetLastParseResult(), CSimpleXMLParser::PARSE_FINISHED);
    // 65536 zero bytes serve as scratch space. Tell gives the length really written and the resize
    // cuts off the rest; with the padding left on, half of the buffer could still hold the whole
    // tree, and the "cut.ee" case further down would not be cut at all.
    std::string bytes(1 << 16, '\0');
    NLibrary::CRamStream out(bytes.data(), bytes.size(), "entities.ee");
    EXPECT_TRUE(CFile::WriteBinaryContainer(out, root));
    bytes.resize(static_cast<size_t>(out.Tell()));
    return bytes;
}
} // namespace

// Keeps every result in order, so a test can see both a missing and a repeated call. The entities
// are taken during the callback because the request no longer has its loader once Start has
// returned; after a failure taken stays null.
class CEntityTestListener final : public IResourceLoadListener
{
public:
    void OnResourceLoadCompleted(CResourceLoadRequest& request, int32_t result) override
    {
        results.push_back(result);
        if (result == RESULT_SUCCESS)
            taken = CExportedEntityManager().CreateObjectContainer(request);
    }
    std::vector<int32_t> results;
    std::shared_ptr<CExportedEntity> taken;
};

// Supplies the two steps Spawn's results are checked for: each object learns its own shared
// pointer, and it receives the properties read from the file, renumbered ids included.
class CEntityTestFactory final : public IGameObjectFactory
{
protected:
    void AdoptObject(const std::shared_ptr<IWorldObject>& object) override { object->SetSelfPointer(object); }
    void ReadObject(IWorldObject& object, const CPropertyContainer& container) override
    {
        object.SetProperties(container);
    }
};

class CEntityTestCreator final : public IGameObjectCreator
{
public:
    std::shared_ptr<IWorldObject> Create() override { return std::make_shared<CContainerTestObject>(); }
    uint32_t GetSize() const override { return sizeof(CContainerTestObject); }
};

// Accepts whatever arrives. It only gives the streamer a piece of work whose content does not
// matter.
class CIgnoringHandler final : public IResourceHandler
{
public:
    bool ResourceCreated(const std::string&, const void*, uint32_t) override { return true; }
    void ResourceFailed() override {}
};

class ExportedEntityTest : public CContainerTestBase
{
protected:
    // Runs the request until its listener hears of it.
    std::shared_ptr<CExportedEntity> LoadEntities(const std::string& file, int32_t idBase)
    {
        CResourceLoadRequest request;
        request.world = &m_world;
        request.streamer = &m_streamer;
        request.requestedFile = m_folder / file;
        request.idBase = idBase;
        CEntityTestListener listener;
        // The same call begins the load, carries it on and finally reports, so it is repeated with
        // the same request. The call that reports also clears loader and currentFile, which the
        // checks below rely on.
        EXPECT_TRUE(RunFrames([&] { CResourceLoadRequest::Start(request, listener); },
                              [&] { return !listener.results.empty(); }));
        EXPECT_EQ(listener.results, std::vector<int32_t>{IResourceLoadListener::RESULT_SUCCESS});
        EXPECT_EQ(request.loader, nullptr);
        EXPECT_TRUE(request.currentFile.empty());
        return listener.taken;
    }
};

TEST_F(ExportedEntityTest, EachLoadRenumbersIdsAndReferencesOfItsOwn)
{
    Pack("CampXml", {{"camp.epe", kEntitiesXml}});
    Pack("CampBin", {{"camp.ee", EntitiesBinary()}});
    for (const char* file : {"CampXml", "CampBin"})
    {
        SCOPED_TRACE(file);
        std::set<int32_t> seen;
        // Base 1000 must give the ids 1000 and 1001, base 2000 the ids 2000 and 2001. Which of the
        // two entities gets the lower one is left open, hence the comparison as sets.
        for (const int32_t base : {1000, 2000})
        {
            const std::shared_ptr<CExportedEntity> entities = LoadEntities(file, base);
            ASSERT_NE(entities, nullptr);
            EXPECT_TRUE(entities->IsDone());
            const int32_t hunter = InstanceIdOf(Entity(*entities, "hunter"));
            const int32_t dog = InstanceIdOf(Entity(*entities, "dog"));
            EXPECT_EQ((std::set<int32_t>{hunter, dog}), (std::set<int32_t>{base, base + 1}));
            // Equal ids in the file stay equal: the collar had 7 like the hunter, so if the hunter
            // becomes 1001 the collar does too. It uses up no third id.
            EXPECT_EQ(InstanceIdOf(Entity(*entities, "dog").GetChild(MakeKeyFromString("collar"))), hunter);
            // The set lives across both bases, so a second load that handed out an id of the first
            // would fail here.
            EXPECT_TRUE(seen.insert(hunter).second && seen.insert(dog).second);

            const CPropertyContainer& first = Entity(*entities, "hunter");
            // The two leading names are emptied, "42" is kept and the 9 is replaced by the dog's
            // new id. With the dog at 1001 the parts are "", "", "42" and "1001".
            EXPECT_EQ(StringOf(first, "target"), kRef + kRef + "42" + kRef + std::to_string(dog));
            // No object in the file has id 99, so this reference is left as it was.
            EXPECT_EQ(StringOf(first, "outside"), kRef + kRef + "1" + kRef + "99");
            // Instance names count on from the world's next object id.
            const std::string script = StringOf(first, "script");
            // Both mentions of the hunter must get the same number, and the lone "x" is no
            // instance name and stays. The numbers are 500 and 501 in every load, whatever the id
            // base.
            const bool hunterFirst = script == "500::go 501::sit x 500::run";
            EXPECT_TRUE(hunterFirst || script == "501::go 500::sit x 501::run") << script;
        }
    }
}

TEST_F(ExportedEntityTest, WithoutIdBaseIdsCountOnFromTheWorld)
{
    // No request and no id base are involved here, so the counter set to 70 yields the ids 70 and
    // 71.
    m_world.nextObjectId = 70;
    NLibrary::CRamStream stream(kEntitiesXml.data(), kEntitiesXml.size(), "camp.epe");
    const TRefPtr<CExportedEntity> entities =
        CExportedEntity::LoadExportedEntity("camp.epe", stream, &m_world);
    ASSERT_TRUE(entities);
    EXPECT_EQ((std::set<int32_t>{InstanceIdOf(Entity(*entities, "hunter")),
                                 InstanceIdOf(Entity(*entities, "dog"))}),
              (std::set<int32_t>{70, 71}));
    // Only the two entities with a class leave notes; the dog's collar has no "_class" and must
    // not appear.
    std::set<std::string> notes;
    for (const SExportedEntityNote& note : entities->GetNotes())
        notes.insert(note.className + ":" + note.name);
    EXPECT_EQ(notes, (std::set<std::string>{"CTestEntity:hunter", "CTestEntity:dog"}));
}

TEST_F(ExportedEntityTest, SpawnsPlacedObjectsThatOutliveTheRequest)
{
    CEntityTestFactory factory;
    IGameObjectFactory::SetInstance(&factory);
    factory.RegisterCreator("CTestEntity", std::make_unique<CEntityTestCreator>());
    Pack("Camp", {{"camp.epe", kEntitiesXml}});
    const std::shared_ptr<CExportedEntity> entities = LoadEntities("Camp", 300);
    ASSERT_NE(entities, nullptr);
    ASSERT_TRUE(entities->HasObjects());

    CMatrix4f placement;
    // One marked cell is enough to see that the placement reaches both spawned objects.
    placement.m[3][0] = 5.0f;
    entities->SetPlacement(placement);
    // Cleared after loading, so that the count of entries below covers Spawn alone.
    ContainerWorldLog().clear();
    const std::vector<std::shared_ptr<IWorldObject>> objects = entities->Spawn();
    EXPECT_TRUE(entities->IsSpawned());
    ASSERT_EQ(objects.size(), 2u);
    for (const std::shared_ptr<IWorldObject>& object : objects)
    {
        const auto& spawned = static_cast<const CContainerTestObject&>(*object);
        EXPECT_EQ(spawned.m_matrix.m[3][0], 5.0f);
        EXPECT_EQ(object->GetSelfPointer(), object);
        EXPECT_TRUE(ContainerWorldLogged("init:" + spawned.m_name));
        EXPECT_TRUE(ContainerWorldLogged("announce:" + spawned.m_name));
        EXPECT_TRUE(ContainerWorldLogged("place:" + spawned.m_name));
        // Ids from 300 upwards show that the objects got the renumbered properties and not the 7
        // and 9 of the file.
        EXPECT_GE(InstanceIdOf(spawned.m_properties), 300);
    }
    // The three entries checked for each of two objects make six. The exact total of eight also
    // catches an extra or repeated call.
    EXPECT_EQ(ContainerWorldLog().size(), 8u);
    // The global instance points to a local object, so it is reset before that object is
    // destroyed.
    IGameObjectFactory::SetInstance(nullptr);
}

TEST_F(ExportedEntityTest, MissingFileTellsTheListenerAtOnce)
{
    CResourceLoadRequest request;
    request.world = &m_world;
    request.streamer = &m_streamer;
    request.requestedFile = m_folder / "Nowhere";
    // Starts at a value other than 0 so that the reset of the request can be seen. A single Start,
    // with no frame run, both reports the failure and clears the request.
    request.idBase = 5;
    CEntityTestListener listener;
    CResourceLoadRequest::Start(request, listener);
    EXPECT_EQ(listener.results, std::vector<int32_t>{IResourceLoadListener::RESULT_FAILURE});
    EXPECT_EQ(request.loader, nullptr);
    EXPECT_TRUE(request.requestedFile.empty());
    EXPECT_EQ(request.idBase, 0);
}

// Unlike a missing file, a container that opens but holds unreadable entities sends no result. The
// failed loader stays in the request until Cancel removes it, so a caller has to look at IsFailed.
TEST_F(ExportedEntityTest, DamagedEntityFilesFailAndTheListenerHearsNothing)
{
    const std::string binary = EntitiesBinary();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cut.ee", binary.substr(0, binary.size() / 2)},
        {"noise.ee", StreamTestBytes(400, 9)},
        {"open.epe", "<object name=\"a\"><value name=\"_class\" type=\"string\">A</value>"},
    };
    for (const auto& [entry, bytes] : cases)
    {
        SCOPED_TRACE(entry);
        // Without this the message of the previous case would satisfy the check for the current
        // one.
        m_diagnostics.Clear();
        Pack("Broken", {{entry, bytes}});
        CResourceLoadRequest request;
        request.world = &m_world;
        request.streamer = &m_streamer;
        request.requestedFile = m_folder / "Broken";
        CEntityTestListener listener;
        // The wait must watch the loader, as the listener stays silent. The loader is tested for
        // null first because the request has none until loading begins.
        EXPECT_TRUE(RunFrames([&] { CResourceLoadRequest::Start(request, listener); },
                              [&] { return request.loader && request.loader->IsFailed(); }));
        EXPECT_TRUE(m_diagnostics.Contains("Error while reading exported entity file\n"));
        // Further calls must neither report late nor start the load again.
        for (int i = 0; i < 10; ++i)
            CResourceLoadRequest::Start(request, listener);
        EXPECT_TRUE(listener.results.empty());
        // Even the half file must leave no partly read objects in the tree.
        EXPECT_TRUE(request.loader->GetEntities()->GetRoot().IsEmpty());
        CResourceLoadRequest::Cancel(request);
        EXPECT_EQ(request.loader, nullptr);
        EXPECT_TRUE(request.currentFile.empty());
    }
}

TEST_F(ExportedEntityTest, RequestWaitsWhileTheStreamerHasWork)
{
    Pack("Camp", {{"camp.epe", kEntitiesXml}});
    const std::string other = m_folder.Write("other.bin", "other bytes");
    CIgnoringHandler handler;
    // Queued before the request starts, so the streamer is busy at that moment.
    m_streamer.Enqueue(3, std::make_shared<CStreamQueueItem>("other", other, &handler, false));

    CResourceLoadRequest request;

    request.world = &m_world;
    request.streamer = &m_streamer;
    request.requestedFile = m_folder / "Camp";
    CEntityTestListener listener;
    // No frame has run since the item was queued. The request must stay untouched, keeping its
    // file name, so that a later Start can still begin the load.
    CResourceLoadRequest::Start(request, listener);
    EXPECT_EQ(request.loader, nullptr);
    EXPECT_FALSE(request.requestedFile.empty());

    EXPECT_TRUE(RunFrames([&] { CResourceLoadRequest::Start(request, listener); },
                          [&] { return !listener.results.empty(); }));
    EXPECT_EQ(listener.results, std::vector<int32_t>{IResourceLoadListener::RESULT_SUCCESS});
}
