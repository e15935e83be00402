// Compressed resource files through the streamer and the loader, to the end
// of the load (complete or failed), as the game loads its locations.
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "GameSystem/Resources/ResourceLoader.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "TestSupport/TempFolder.h"
#include "platform/System/AsyncIo.h"

namespace
{
// Reads until a read comes back short. 10,000 bytes take reads of 4096, 4096 and 1808; exactly
// 8192 take a third read that gets nothing. Clearing got before each read ends the loop if a read
// leaves it untouched.
void DrainStream(NLibrary::CStream& stream)
{
    char buffer[4096];
    size_t got = 0;
    do
    {
        got = 0;
        stream.Read(buffer, 1, sizeof(buffer), &got);
    } while (got == sizeof(buffer));
}

// Stands in for both resource classes declared in SLoaderWorld and ignores the bytes it is created
// from.
class CFuzzResource final : public IResource
{
public:
    static std::shared_ptr<IResource> CreateResource(const std::string&, const void*, uint32_t)
    {
        return std::make_shared<CFuzzResource>();
    }
};

// The loader's owner: it reads every stream it is handed to the end without interpreting it, and
// records a failure in m_failed, which the wait loop polls.
class CFuzzOwner final : public IResourceLoaderOwner
{
public:
    const std::string& GetResourceName() const override { return m_name; }
    void LoadRoad(const std::string&, NLibrary::CStream& stream, const std::string&) override
    {
        DrainStream(stream);
    }
    void LoadStaticCollision(const std::string&, NLibrary::CStream& stream) override { DrainStream(stream); }
    void BuildModelCollection(NLibrary::CStream& stream) override { DrainStream(stream); }
    void OnLoadFailed() override { m_failed = true; }

    std::string m_name = "Global\\Fuzz";
    bool m_failed = false;
};

struct SLoaderWorld
{
    SLoaderWorld()
    {
        // Both classes are declared before RegisterCreators is called on the factory.
        DeclareResourceClass("ITextureBase", &MakeResourceCreator<CFuzzResource>);
        DeclareResourceClass("CModelBatchResource", &MakeResourceCreator<CFuzzResource>);
        factory.RegisterCreators();
        streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
    }
    NTest::CTempFolder folder;
    CResourceFactory factory;
    CResourceStreamer streamer;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    static SLoaderWorld world;
    // The bytes are written under the .sarcz name, while the load below asks for the .sarc name.
    world.folder.Write("fuzz.sarcz", std::string(reinterpret_cast<const char*>(data), size));
    CFuzzOwner owner;
    {
        CResourceLoader loader(&owner, world.streamer);
        if (!loader.Load(world.folder / "fuzz.sarc"))
            return 0;
        // A load that neither completes nor fails hangs the game's loading
        // screen: the fuzzer's timeout reports it.
        while (!(loader.IsComplete() || owner.m_failed) || !world.streamer.IsIdle() ||
               world.streamer.GetDecompressor().HasStream())
        {
            // Streamer and loader are both driven from this thread. The loop goes on after a
            // failure until the streamer is idle and the decompressor holds no stream, because the
            // streamer is shared with the next input.
            world.streamer.Update();
            loader.Update();
            // A zero, alertable sleep: it doesn't hold the loop up, but gives pending I/O
            // completions a chance to run.
            NPlatform::SleepEx(0, true);
        }
    }
    return 0;
}
