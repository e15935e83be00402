/*
 * Gives container tests a real path manager, factory and streamer around a fake world that writes
 * its calls to a shared log. A test packs entries into a temporary folder, runs frames until its
 * condition holds, then looks for lines such as "add:name" in the log. Objects come from plain
 * text entries through the test reader, and their removal is logged by the remover handed to each
 * object list. The log outlives a single test, so the fixture clears it when it is built.
 */
#pragma once
// The game-object base is the world's; its least form is header-only.

#include "Base/Matrix.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "GameSystem/Resources/ResourceContainer.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/Resources/SarcFile.h"
#include "GameSystem/World/GameObjectFactoryInterface.h"
#include "GameSystem/World/WorldObject.h"
#include "StreamTestSupport.h"
#include "TestSupport/FakeTime.h"
#include "platform/System/AsyncIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Every world call, in order.
inline std::vector<std::string>& ContainerWorldLog()
{
    // A static inside an inline function is one object for the whole program, so all source files
    // that include this header share the log.
    static std::vector<std::string> log;
    return log;
}

inline bool ContainerWorldLogged(const std::string& line)
{
    // The whole line must match: "add:crate" does not find "add:crate2".
    const auto& log = ContainerWorldLog();
    return std::find(log.begin(), log.end(), line) != log.end();
}

class CContainerTestObject final : public IWorldObject
{
public:
    CContainerTestObject() = default;
    explicit CContainerTestObject(std::string name) : m_name(std::move(name)) {}
    const char* GetClassName() const override { return "CContainerTestObject"; }
    void SetProperties(const CPropertyContainer& container) override
    {
        container.GetStringByName("name", m_name);
        m_properties = container;
    }
    void LoadChildren(const CPropertyContainer&) override {}

    std::string m_name;
    CPropertyContainer m_properties;
    CMatrix4f m_matrix;
};

// The cast is unchecked, so each object that reaches the world or the remover must be a
// CContainerTestObject.
inline const std::string& ContainerObjectName(const IWorldObject& object)
{
    return static_cast<const CContainerTestObject&>(object).m_name;
}

// Creates one object per line of its entry, one line per slice.
class CContainerTestReader final : public IWorldObjectReader
{
public:
    CContainerTestReader(CCreatedObjectList& objects, NLibrary::CStream& stream)
        : m_objects(objects), m_stream(stream)
    {
    }
    void ParseSlice() override
    {
        // Reads byte by byte up to a newline, the end of the stream or an error. For "a\n\nb"
        // three slices give object a, nothing, then object b: an empty line uses up a slice, and a
        // last line needs no newline.
        std::string line;
        char c = 0;
        size_t got = 0;
        while (m_stream.Read(&c, 1, 1, &got) == 0 && got == 1 && c != '\n')
            line += c;
        if (!line.empty())
            m_objects.Add(std::make_shared<CContainerTestObject>(line));
    }
    bool HasPending() const override { return false; }

private:
    CCreatedObjectList& m_objects;
    NLibrary::CStream& m_stream;
};

class CContainerTestModels final : public IResource
{
};

// Declared ahead because the world needs its address, while its body needs the clock class defined
// further down.
inline void ContainerTestRemover(IWorldObject& object);

class CContainerTestWorld final : public IResourceWorld
{
public:
    std::shared_ptr<CCreatedObjectList> CreateObjectList() override
    {
        return std::make_shared<CCreatedObjectList>(&ContainerTestRemover);
    }
    void InitializeObject(IWorldObject& object) override { Log("init:" + ContainerObjectName(object)); }
    void AddObject(const std::shared_ptr<IWorldObject>& object) override
    {
        Log("add:" + ContainerObjectName(*object));
    }
    void AnnounceObject(const std::shared_ptr<IWorldObject>& object) override
    {
        Log("announce:" + ContainerObjectName(*object));
    }
    void OnContainerCompleted(CResourceContainer& container) override
    {
        Log("completed:" + std::to_string(container.GetState()));
    }
    // Returns the same number until a test changes nextObjectId; the call itself does not count
    // up.
    int32_t GetNextObjectId() override { return nextObjectId; }
    bool ApplyPlacement(IWorldObject& object, const CMatrix4f& placement) override
    {
        auto& placed = static_cast<CContainerTestObject&>(object);
        // The placement goes on the left, so placing an object with A and then B leaves B * A *
        // its first matrix. Swapping the factors would change the result.
        placed.m_matrix = placement * placed.m_matrix;
        Log("place:" + placed.m_name);
        return true;
    }
    std::unique_ptr<IWorldObjectReader> CreateWorldObjectReader(CResourceContainer& container,
                                                                const std::string&, NLibrary::CStream& stream,
                                                                SParseBudget&) override
    {
        return std::make_unique<CContainerTestReader>(container.GetObjectList(), stream);
    }
    std::shared_ptr<IResource> CreateModelCollection(const std::string& name, NLibrary::CStream&) override
    {
        Log("models:" + name);
        return std::make_shared<CContainerTestModels>();
    }

    int32_t nextObjectId = 500;

private:
    static void Log(const std::string& line) { ContainerWorldLog().push_back(line); }
};

// Removal from the world costs fake time while one of these lives, so that
// unloading spans frames.
class CContainerFakeClock
{
public:
    // Ten removals, for example, move the fake time on by 7000 microseconds; with no clock alive a
    // removal is free.
    static constexpr int64_t kRemovalCostUs = 700;

    CContainerFakeClock() { Current() = this; }
    // Clears the shared pointer without checking whose it is, so keep one clock alive at a time.
    // Copying is deleted for the same reason: a dying copy would switch off the original.
    ~CContainerFakeClock() { Current() = nullptr; }
    CContainerFakeClock(const CContainerFakeClock&) = delete;
    CContainerFakeClock& operator=(const CContainerFakeClock&) = delete;

    static void ChargeRemoval()
    {
        if (Current())
            Current()->m_time.Advance(kRemovalCostUs);
    }

private:
    static CContainerFakeClock*& Current()
    {
        static CContainerFakeClock* current = nullptr;
        return current;
    }

    NTest::CFakeTime m_time;
};

inline void ContainerTestRemover(IWorldObject& object)
{
    ContainerWorldLog().push_back("remove:" + ContainerObjectName(object));
    CContainerFakeClock::ChargeRemoval();
}

using ContainerEntries = std::vector<std::pair<std::string, std::string>>;

// A data folder as the path manager's master root, a streamer, the factory
// and the fake world.
class CContainerTestBase : public ::testing::Test
{
protected:
    CContainerTestBase()
    {
        ContainerWorldLog().clear();
        m_paths.SetMasterRoot(m_folder / "");
        CPathManager::SetInstance(&m_paths);
        // CContainerBatch is declared further down, which works because member function bodies are
        // compiled as if the class were complete.
        DeclareResourceClass("CModelBatchResource", &MakeResourceCreator<CContainerBatch>);
        m_factory.RegisterCreators();
        m_streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
    }
    // Both registrations are global and must be undone, the path manager's because m_paths dies
    // with the fixture. This body runs before the members are destroyed, so the streamer and the
    // factory go away with no path manager set.
    ~CContainerTestBase() override
    {
        ForgetResourceClass("CModelBatchResource");
        CPathManager::SetInstance(nullptr);
    }

    class CContainerBatch final : public IResource
    {
    public:
        static std::shared_ptr<IResource> CreateResource(const std::string&, const void*, uint32_t)
        {
            return std::make_shared<CContainerBatch>();
        }
    };

    // Packs the entries into the data folder as name + "z".
    void Pack(const std::string& name, const ContainerEntries& entries)
    {
        CSarcWriter writer;
        std::string error;
        // A failed ASSERT leaves Pack() but not the calling test, which then runs on without the
        // file.
        for (const auto& [entryName, data] : entries)
            ASSERT_TRUE(writer.Add(entryName, data, error)) << error;
        std::string file;
        ASSERT_TRUE(writer.BuildCompressed(file, 6, error)) << error;
        m_folder.Write(name + "z", file);
    }

    // Frames until done() holds and the streamer rests.
    template <class TStep, class TDone> bool RunFrames(TStep step, TDone done, int frames = 20000)
    {
        for (int i = 0; i < frames; ++i)
        {
            m_streamer.Update();
            // The alertable sleep lets finished asynchronous reads run their completion callbacks
            // on this thread before step() looks at the result.
            NPlatform::SleepEx(1, true);
            step();
            // done() alone is not enough: a read or an open decompression stream could still be
            // under way. The frame limit turns a hang into a false return, which the caller has to
            // check.
            if (done() && m_streamer.IsIdle() && !m_streamer.GetDecompressor().HasStream())
                return true;
        }
        return false;
    }

    // Declared first and so destroyed last, after the streamer that reads from it.
    CStreamTempFolder m_folder;
    CStreamDiagnostics m_diagnostics;
    CPathManager m_paths;
    CResourceFactory m_factory;
    CResourceStreamer m_streamer;
    CContainerTestWorld m_world;
};
