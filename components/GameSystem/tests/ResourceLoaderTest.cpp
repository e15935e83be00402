/*
 * Runs packed resource files through the loader, from the queued read to the created resources,
 * and compares the order of everything that happens. Fixture helpers write a file whose name ends
 * in "z", and Run then alternates streamer frames with loader updates until the load completes or
 * fails. Resource classes, owner, entity set and world object reader all append to one shared log,
 * so a single comparison covers their relative order. The log must be empty before each load,
 * because Run also takes a "failed" entry in it as the end.
 */
#include "GameSystem/Resources/ResourceLoader.h"

#include "Base/Stream.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "StreamTestSupport.h"
#include "platform/System/AsyncIo.h"

#include <gtest/gtest.h>

#include <map>

using NLibrary::CStream;

namespace
{
// Reads until a call returns less than a full buffer. Data of exactly 4096 bytes takes a second
// read that yields nothing, which ends the loop.
std::string ReadAllOf(CStream& stream)
{
    std::string bytes;
    char buffer[4096];
    size_t got = 0;
    do
    {
        // Reset on each pass, so a read that leaves the count untouched ends the loop instead of
        // appending old bytes again.
        got = 0;
        stream.Read(buffer, 1, sizeof(buffer), &got);
        bytes.append(buffer, got);
    } while (got == sizeof(buffer));
    return bytes;
}

// Every creation, in order: "name=bytes" (bytes shortened for big entries).
std::vector<std::string>& LoaderLog()
{
    // Shared by static creation functions and by objects the loader calls, so it lives outside the
    // fixture and is cleared by its constructor.
    static std::vector<std::string> log;
    return log;
}

// Up to 16 bytes are logged in full. Longer data becomes its size and first eight bytes, so 17
// bytes "abcdefghijklmnopq" read "17@abcdefgh". For big entries a comparison thus covers length
// and start, not the whole content.
std::string LoaderLogLine(const std::string& what, const std::string& name, const std::string& data)
{
    return what + ":" + name + "=" +
           (data.size() > 16 ? std::to_string(data.size()) + "@" + data.substr(0, 8) : data);
}

class CLoaderTexture final : public IResource
{
public:
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data, uint32_t size)
    {
        LoaderLog().push_back(
            LoaderLogLine("texture", name, std::string(static_cast<const char*>(data), size)));
        return std::make_shared<CLoaderTexture>();
    }
};

class CLoaderBatch final : public IResource
{
public:
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data, uint32_t size)
    {
        LoaderLog().push_back(
            LoaderLogLine("batch", name, std::string(static_cast<const char*>(data), size)));
        return std::make_shared<CLoaderBatch>();
    }
};

// Reads its stream a few bytes per slice, so that the parse spans frames.
class CSlicedReader final : public IWorldObjectReader
{
public:
    // Keeps a reference to the stream, which therefore has to outlive the reader.
    CSlicedReader(std::string name, CStream& stream) : m_name(std::move(name)), m_stream(stream) {}
    void ParseSlice() override
    {
        // Two bytes per call mean that the ten digits of the world object test take at least five
        // slices.
        char bytes[2];
        size_t got = 0;
        m_stream.Read(bytes, 1, sizeof(bytes), &got);
        m_text.append(bytes, got);
        // The entry is written once the stream reports its end, so its place in the log marks the
        // end of the parse. Another slice after that would log it again and break the expected
        // list.
        if (m_stream.IsEof())
            LoaderLog().push_back("objects:" + m_name + "=" + m_text);
    }
    bool HasPending() const override { return false; }

private:
    std::string m_name;
    CStream& m_stream;
    std::string m_text;
};

} // namespace

// Logs the loader's calls to its owner next to the creations made by the resource classes. Batches
// and the parse budget are kept in members instead, for tests to inspect.
class CLoaderTestOwner final : public IResourceLoaderOwner
{
public:
    const std::string& GetResourceName() const override { return m_name; }
    void LoadRoad(const std::string& name, CStream& stream, const std::string& ownRoadFile) override
    {
        // The owner's road file is made part of the name, so the log also proves which one the
        // loader passed, "Global\\Reserve.rds" here.
        LoaderLog().push_back(LoaderLogLine("road", name + " of " + ownRoadFile, ReadAllOf(stream)));
    }
    void LoadStaticCollision(const std::string& name, CStream& stream) override
    {
        LoaderLog().push_back(LoaderLogLine("collision", name, ReadAllOf(stream)));
    }
    // No log entry is needed, since the batch's own creation function already wrote one.
    void AddBatch(const std::shared_ptr<IResource>& batch) override { m_batches.push_back(batch); }
    std::unique_ptr<IWorldObjectReader> CreateWorldObjectReader(const std::string& name, CStream& stream,
                                                                SParseBudget& budget) override
    {
        // Copied out so that a test can tell whether the value given to SetLoaderBudget arrives
        // here.
        m_budgetUs = budget.budgetUs;
        return std::make_unique<CSlicedReader>(name, stream);
    }
    void OnObjectsCreated() override { LoaderLog().push_back("loaded"); }
    void BuildModelCollection(CStream& stream) override
    {
        LoaderLog().push_back(LoaderLogLine("models", m_name, ReadAllOf(stream)));
    }
    // Run searches for this exact word; changing it here alone would make failing loads time out.
    void OnLoadFailed() override { LoaderLog().push_back("failed"); }

    std::string m_name = "Global\\Reserve";
    std::vector<std::shared_ptr<IResource>> m_batches;
    int32_t m_budgetUs = 0;
};

// Takes exported entities in place of the owner. The creation flags become part of the log label,
// so flags 2 show as "entities2".
class CLoaderTestEntitySet final : public IResourceEntitySet
{
public:
    void ReadExportedEntities(const std::string& name, CStream& stream, int32_t flags) override
    {
        LoaderLog().push_back(LoaderLogLine("entities" + std::to_string(flags), name, ReadAllOf(stream)));
    }
    void SetLoaded(bool loaded) override { LoaderLog().push_back(loaded ? "set loaded" : "set not loaded"); }
};

using SarcEntries = std::vector<std::pair<std::string, std::string>>;

class ResourceLoaderTest : public ::testing::Test
{
protected:
    ResourceLoaderTest()
    {
        LoaderLog().clear();
        DeclareResourceClass("ITextureBase", &MakeResourceCreator<CLoaderTexture>);
        DeclareResourceClass("CModelBatchResource", &MakeResourceCreator<CLoaderBatch>);
        // The classes have to be declared first, because this call turns the declarations made so
        // far into creators.
        m_factory.RegisterCreators();
        // The loading budget keeps the delivery time limit from spreading these small loads over
        // many frames.
        m_streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
    }
    ~ResourceLoaderTest() override
    {
        ForgetResourceClass("ITextureBase");
        ForgetResourceClass("CModelBatchResource");
    }

    // Packs the entries as name + "z" and returns name.
    std::string Pack(const std::string& name, const SarcEntries& entries, int level = 6)
    {
        // Entries are added in the caller's order, which lets a test pack them unsorted and check
        // the order of creation.
        CSarcWriter writer;
        std::string error;
        for (const auto& [entryName, data] : entries)
            EXPECT_TRUE(writer.Add(entryName, data, error)) << error;
        std::string file;
        EXPECT_TRUE(writer.BuildCompressed(file, level, error)) << error;
        // Load takes the name without the "z" and adds it itself, so the file is written with it
        // and the bare name returned.
        m_folder.Write(name + "z", file);
        return m_folder / name;
    }
    // Same naming as Pack, but the bytes go to disk unchanged, for damaged, empty or handmade
    // files.
    std::string WriteRaw(const std::string& name, const std::string& bytes)
    {
        m_folder.Write(name + "z", bytes);
        return m_folder / name;
    }
    // One frame of the main loop: the streamer, then the reads that completed.
    void StepStreamer()
    {
        m_streamer.Update();
        // The alertable sleep is where finished reads run their completions; without it no read
        // would be seen to end.
        NPlatform::SleepEx(1, true);
    }
    // Frames until the loader completes or fails and the streamer rests.
    void Run(CResourceLoader& loader)
    {
        // A failed load does not become complete, so the log is searched for "failed" as well.
        // Waiting for an idle streamer and a free decompressor also lets the next load in a test
        // start from rest.
        const auto ended = [&] {
            const bool done = loader.IsComplete() || std::find(LoaderLog().begin(), LoaderLog().end(),
                                                               "failed") != LoaderLog().end();
            return done && m_streamer.IsIdle() && !m_streamer.GetDecompressor().HasStream();
        };
        EXPECT_TRUE(NTest::WaitUntil(
            [&] {
                // The streamer goes first, so the loader can work in the same frame on what was
                // just delivered.
                StepStreamer();
                loader.Update();
            },
            ended, "the load to end"));
    }

    CStreamTempFolder m_folder;
    CStreamDiagnostics m_diagnostics;
    CResourceFactory m_factory;
    CResourceStreamer m_streamer;
    CLoaderTestOwner m_owner;
};

TEST_F(ResourceLoaderTest, CreatesEveryEntryInNameOrderThroughFactoryAndOwner)
{
    // Packed out of order on purpose. "UPPER.DDS" and "notes.txt" match no known extension and end
    // as diagnostics, while "ignored.loc" leaves no trace in the log.
    const std::string name = Pack("reserve", {{"z.dds", "texture z"},
                                              {"a.dds", "texture a"},
                                              {"roads.rds", "road bytes"},
                                              {"m.cgd", "model collection"},
                                              {"rock.pfs", "collision"},
                                              {"trees.batchlod", "batch"},
                                              {"notes.txt", "unknown"},
                                              {"UPPER.DDS", "upper case"},
                                              {"ignored.loc", "location"}});
    CResourceLoader loader(&m_owner, m_streamer);
    ASSERT_TRUE(loader.Load(name));
    EXPECT_TRUE(loader.IsLoading());
    Run(loader);

    // The model collection sorts between a.dds and roads.rds, yet it is built last, after the
    // owner has heard that all objects are created.
    const std::vector<std::string> expected = {
        "texture:a.dds=texture a",
        "road:roads.rds of Global\\Reserve.rds=road bytes",
        "collision:rock.pfs=collision",
        "batch:trees.batchlod=batch",
        "texture:z.dds=texture z",
        "loaded",
        "models:Global\\Reserve=model collection",
    };
    EXPECT_EQ(LoaderLog(), expected);
    EXPECT_TRUE(m_diagnostics.Contains("Unable to create resource UPPER.DDS\n"));
    EXPECT_TRUE(m_diagnostics.Contains("Unable to create resource notes.txt\n"));
    // The count covers all nine entries, including those that produced no resource.
    EXPECT_EQ(loader.GetEntriesCreated(), 9);
    EXPECT_EQ(loader.GetEntriesLeft(), 0);
    // The loader keeps the two textures; the batch is handed to the owner instead.
    EXPECT_EQ(loader.GetResources().size(), 2u);
    EXPECT_EQ(m_owner.m_batches.size(), 1u);
    EXPECT_FALSE(loader.IsLoading());
    EXPECT_GT(loader.GetTableRead(), kSarcHeaderSize);
}

// Entries on both sides of block boundaries, from stored data (several file
// chunks) and from compressed data (one chunk, several blocks).
TEST_F(ResourceLoaderTest, EntriesAcrossBlocksAndChunks)
{
    // Each of the five records takes 12 bytes of numbers (name length, offset, size) and a
    // five-letter name. Data starts behind them, so the sizes below depend on the number and
    // length of the names.
    const uint32_t tableEnd = kSarcHeaderSize + 5 * (12 + 5);
    // b ends block 0 exactly, so c starts at the boundary; e does not fit behind d.
    const SarcEntries entries = {{"a.dds", StreamTestBytes(1000, 1)},
                                 {"b.dds", StreamTestBytes(kSarcBlockSize - tableEnd - 1000, 2)},
                                 {"c.dds", "at block 1"},
                                 {"d.dds", StreamTestBytes(kSarcBlockSize - 13, 3)},
                                 {"e.dds", "last"}};
    std::vector<std::string> expected;
    for (const auto& [entryName, data] : entries)
        expected.push_back(LoaderLogLine("texture", entryName, data));
    expected.push_back("loaded");

    for (int level : {0, 9})
    {
        // Both levels are held against the same list, so the first load's entries have to go.
        LoaderLog().clear();
        const std::string name = Pack("big" + std::to_string(level), entries, level);
        CResourceLoader loader(&m_owner, m_streamer);
        ASSERT_TRUE(loader.Load(name));
        Run(loader);
        EXPECT_EQ(loader.GetTable().at("c.dds").offset, kSarcBlockSize);
        EXPECT_EQ(loader.GetTable().at("e.dds").offset, 2 * kSarcBlockSize);
        EXPECT_EQ(LoaderLog(), expected) << "level " << level;
    }
}

namespace
{
// Takes every chunk as it comes, without inflating it.
class CChunkRecorder final : public CResourceLoader
{
public:
    using CResourceLoader::CResourceLoader;
    // Returning true accepts the chunk, so the streamer moves on. As nothing is inflated, the load
    // does not complete and tests have to wait for the number of chunks.
    bool ResourceCreated(const std::string& name, const void*, uint32_t size) override
    {
        m_chunks.push_back(name + "/" + std::to_string(size));
        return true;
    }
    std::vector<std::string> m_chunks;
};
} // namespace

TEST_F(ResourceLoaderTest, FileIsCutIntoChunksOfTheStreamersItemSize)
{
    // A file of exactly one block stays one chunk, and a single byte more opens a second chunk of
    // size 1.
    const struct
    {
        uint32_t size;
        std::vector<std::string> chunks;
    } cases[] = {
        {1, {"CHUNK_0/1"}},
        {kSarcBlockSize, {"CHUNK_0/3145728"}},
        {kSarcBlockSize + 1, {"CHUNK_0/3145728", "CHUNK_1/1"}},
    };
    for (const auto& c : cases)
    {
        CChunkRecorder loader(&m_owner, m_streamer);
        // The content is no valid archive, which does not matter because the recorder looks at
        // names and sizes alone.
        ASSERT_TRUE(loader.Load(WriteRaw("chunks" + std::to_string(c.size), std::string(c.size, 'x'))));
        EXPECT_TRUE(NTest::WaitUntil([this] { StepStreamer(); },
                                     [&] { return loader.m_chunks.size() >= c.chunks.size(); },
                                     "every chunk"));
        EXPECT_EQ(loader.m_chunks, c.chunks) << c.size;
        EXPECT_FALSE(m_streamer.HasQueuedItems());
    }
}

TEST_F(ResourceLoaderTest, MissingOrEmptyFileQueuesNothing)
{
    CResourceLoader loader(&m_owner, m_streamer);
    EXPECT_FALSE(loader.Load(m_folder / "absent"));
    EXPECT_TRUE(m_diagnostics.Contains("Missing file: " + (m_folder / "absent") + "z\n"));
    // A file without content is refused with the same message as an absent one, and the message
    // names the path with its "z".
    EXPECT_FALSE(loader.Load(WriteRaw("empty", "")));
    EXPECT_TRUE(m_diagnostics.Contains("Missing file: " + (m_folder / "empty") + "z\n"));
    EXPECT_FALSE(m_streamer.HasQueuedItems());
    EXPECT_FALSE(loader.IsLoading());
}

TEST_F(ResourceLoaderTest, EmptyTableEndsTheLoadAtOnce)
{
    std::string content;
    for (uint32_t word : {4u, 0x43524153u, 0u, 0u}) // 4, "SARC", unused, T = 0
        content.append(reinterpret_cast<const char*>(&word), 4);
    CResourceLoader loader(&m_owner, m_streamer);
    ASSERT_TRUE(loader.Load(WriteRaw("emptytable", Deflate(content))));
    Run(loader);
    // An empty table is reported through a special count rather than 0. The owner still hears that
    // loading ended, but no model collection is built.
    EXPECT_EQ(loader.GetEntriesCreated(), CResourceLoader::kEmptyTableCreated);
    EXPECT_EQ(LoaderLog(), (std::vector<std::string>{"loaded"}));
}

TEST_F(ResourceLoaderTest, WorldObjectsAreParsedOverFramesWhileTheStreamerWaits)
{
    // The budget is static and would carry over to other loaders, so it is set again after the
    // loop.
    CResourceLoader::SetLoaderBudget(1234);
    // The reader is tried with an entry waiting behind it and as the last entry, where the end of
    // the parse must also end the load.
    for (const bool lastEntry : {false, true})
    {
        LoaderLog().clear();
        SarcEntries entries = {{"a.dds", "first"}, {"objects.blo", "0123456789"}};
        if (!lastEntry)
            entries.push_back({"z.dds", "after"});
        CResourceLoader loader(&m_owner, m_streamer);
        ASSERT_TRUE(loader.Load(Pack(lastEntry ? "objlast" : "obj", entries)));
        Run(loader);

        // z.dds comes after the objects although the parse takes several frames: later entries
        // must wait until the reader is done.
        std::vector<std::string> expected = {"texture:a.dds=first", "objects:objects.blo=0123456789"};
        if (!lastEntry)
            expected.push_back("texture:z.dds=after");
        expected.push_back("loaded");
        EXPECT_EQ(LoaderLog(), expected);
        // Parsing is still reported after completion, so it says nothing about whether work is
        // left.
        EXPECT_TRUE(loader.IsParsing());
        EXPECT_EQ(m_owner.m_budgetUs, 1234);
    }
    CResourceLoader::SetLoaderBudget(5000);
    // Every lock was given back.
    m_streamer.Enqueue(3,
                       std::make_shared<CStreamQueueItem>("x", WriteRaw("after", "x") + "z", nullptr, false));
    EXPECT_TRUE(NTest::WaitUntil([this] { StepStreamer(); }, [this] { return m_streamer.IsIdle(); },
                                 "the streamer to rest after the loads"));
}

TEST_F(ResourceLoaderTest, ExportedEntitiesGoToTheEntitySet)
{
    CResourceLoader loader(&m_owner, m_streamer);
    loader.SetEntitySet(std::make_unique<CLoaderTestEntitySet>());
    // These flags arrive at the entity set as 2, which gives the "entities2" labels below.
    loader.SetCreationFlags(CResourceLoader::kExportedEntityFlags);
    ASSERT_TRUE(loader.Load(Pack("entities", {{"b.ee", "entity b"}, {"a.epe", "entity a"}})));
    EXPECT_TRUE(NTest::WaitUntil(
        [&] {
            StepStreamer();
            loader.Update();
        },
        [&] { return loader.IsComplete(); }, "the entity file to load"));
    // Entries come in name order although b.ee was packed first. The entity set is told about the
    // end, and the owner's "loaded" does not appear.
    EXPECT_EQ(LoaderLog(), (std::vector<std::string>{"entities2:a.epe=entity a", "entities2:b.ee=entity b",
                                                     "set loaded"}));
    EXPECT_TRUE(loader.IsParsing());
}

TEST_F(ResourceLoaderTest, DestroyingALoaderRemovesItsQueuedChunks)
{
    {
        CResourceLoader loader(&m_owner, m_streamer);
        // Two full blocks and five bytes make three chunks, so two are still queued when the first
        // is being read.
        ASSERT_TRUE(loader.Load(WriteRaw("queued", std::string(kSarcBlockSize * 2 + 5, 'q'))));
        EXPECT_TRUE(m_streamer.HasQueuedItems());
        m_streamer.Update(); // the first chunk is being read
    }
    // The loader's destructor has to take its chunks out of the queue, since they would otherwise
    // be delivered to a destroyed handler.
    EXPECT_FALSE(m_streamer.HasQueuedItems());
    // A fixed number of frames, not a wait for idle, gives the read that was under way time to
    // land and would expose a late call.
    for (int i = 0; i < 200; ++i)
    {
        m_streamer.Update();
        NPlatform::SleepEx(1, true);
    }
    EXPECT_TRUE(m_streamer.IsIdle());
    EXPECT_TRUE(LoaderLog().empty());
}

TEST_F(ResourceLoaderTest, AChunkThatCannotBeReadFailsTheLoadOnce)
{
    std::string file;
    CSarcWriter writer;
    std::string error;
    // Level 0 stores the data, and the added framing makes the file slightly longer than one
    // chunk, so that a second one is queued.
    ASSERT_TRUE(writer.Add("a.dds", StreamTestBytes(kSarcBlockSize - 200, 4), error));
    ASSERT_TRUE(writer.Add("b.dds", "b", error));
    ASSERT_TRUE(writer.BuildCompressed(file, 0, error));
    const std::string name = WriteRaw("shrinks", file);
    CResourceLoader loader(&m_owner, m_streamer);
    ASSERT_TRUE(loader.Load(name));
    // The file loses its tail after the chunks were queued: the last read comes short.
    std::filesystem::resize_file(name + "z", kSarcBlockSize + 10);
    Run(loader);
    // The owner must hear of the failure exactly once, however many updates follow.
    EXPECT_EQ(std::count(LoaderLog().begin(), LoaderLog().end(), "failed"), 1);
    EXPECT_TRUE(m_diagnostics.Contains("CResourceLoader: " + name + "z: a chunk could not be read\n"));
    EXPECT_FALSE(loader.IsComplete());
}

namespace
{
// Appends the words as they lie in memory, so on a little-endian machine 0x43524153 becomes the
// letters "SARC".
std::string LoaderSarcWords(std::initializer_list<uint32_t> words)
{
    std::string bytes;
    for (uint32_t word : words)
        bytes.append(reinterpret_cast<const char*>(&word), 4);
    return bytes;
}

// Header and one record for name at offset/size, then filler up to total bytes.
std::string LoaderSarcContent(uint32_t offset, uint32_t size, size_t total, uint32_t tableLength = 21)
{
    // The record is a name length of 5, the name, offset and size: 4 + 5 + 8 = 17 bytes. With the
    // four header words the content is at least 33 bytes long.
    std::string content = LoaderSarcWords({4, 0x43524153u, 0, tableLength}) + LoaderSarcWords({5}) + "a.dds" +
                          LoaderSarcWords({offset, size});
    // Taking the larger value keeps a small total from cutting the record off. A total of 60 adds
    // 27 filler bytes.
    content.resize(std::max(total, content.size()), 'f');
    return content;
}
} // namespace

TEST_F(ResourceLoaderTest, HostileFilesFailTheLoadWithoutStallingTheStreamer)
{
    std::string packed;
    {
        CSarcWriter writer;
        std::string error;
        EXPECT_TRUE(writer.Add("a.dds", "a", error));
        // Large enough that cutting the packed file in half hits this entry and leaves a.dds
        // intact.
        EXPECT_TRUE(writer.Add("b.dds", StreamTestBytes(200000, 5), error));
        EXPECT_TRUE(writer.BuildCompressed(packed, 0, error));
    }
    // Stored deflate data: the first block's length check (bytes 5 and 6) fails.
    std::string damaged = packed;
    // The zlib header takes bytes 0 and 1, the block header byte 2 and the stored length bytes 3
    // and 4. Bytes 5 and 6 must be its complement, so any change here breaks the match.
    damaged[5] = static_cast<char>(damaged[5] ^ 0x5a);
    // Each case names the reason expected in the diagnostic, so a load that fails for another
    // cause does not pass.
    const struct
    {
        const char* what;
        std::string file;
        const char* reason;
    } cases[] = {
        {"not zlib", "this is not a zlib stream at all", "damaged compressed data"},
        {"damaged deflate data", damaged, "damaged compressed data"},
        {"not sarc", Deflate(std::string(100, 'g')), "no readable table of contents"},
        {"shorter than a header", Deflate("SARC"), "no readable table of contents"},
        {"table longer than the data", Deflate(LoaderSarcContent(40, 1, 60, 500)),
         "no readable table of contents"},
        {"entry past the end", Deflate(LoaderSarcContent(5000, 10, 200)),
         "entry runs past the end of the data"},
        {"entry in a block never reached", Deflate(LoaderSarcContent(kSarcBlockSize + 5, 10, 200)),
         "entry lies beyond the end of the data"},
        {"truncated stream", packed.substr(0, packed.size() / 2), "entry runs past the end of the data"},
    };
    for (const auto& c : cases)
    {
        LoaderLog().clear();
        m_diagnostics.Clear();
        // All cases share one streamer, so a decompression stream or lock left over from a failed
        // load would hold up the next one.
        CResourceLoader loader(&m_owner, m_streamer);
        // Load accepts every one of these files, because their content is not examined until it
        // has been read.
        ASSERT_TRUE(loader.Load(WriteRaw("hostile", c.file))) << c.what;
        Run(loader);
        // The whole first entry of the truncated file is still there.
        const size_t created = std::string(c.what) == "truncated stream" ? 1 : 0;
        // Besides the entries created there is room for one more line, so "failed" cannot have
        // been logged twice.
        EXPECT_EQ(LoaderLog().size(), created + 1) << c.what;
        EXPECT_EQ(LoaderLog().back(), "failed") << c.what;
        EXPECT_FALSE(loader.IsComplete()) << c.what;
        EXPECT_FALSE(loader.IsLoading()) << c.what;
        EXPECT_TRUE(m_diagnostics.Contains("CResourceLoader: " + m_folder / "hostilez: " + c.reason + "\n"))
            << c.what;
    }
}
