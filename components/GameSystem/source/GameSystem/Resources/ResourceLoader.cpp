/*
 * Loads a zlib-compressed archive in pieces. Load queues the file as chunks; ResourceCreated
 * receives them, has the streamer's worker inflate one block at a time into the shared output
 * buffer, reads the table of contents from the first block and creates the entries in table order.
 * Returning false gets the same chunk offered again, so the members carry the progress from one
 * offer to the next. Update, called by the loader's user, runs the world-object reader in slices
 * and reports completion or failure. m_blockIndex is negative when no load is streaming.
 */
#include "GameSystem/Resources/ResourceLoader.h"

#include "Base/AsyncFile.h"
#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/Text/LocalizedTextResource.h"
#include "platform/System/Time.h"

#include <algorithm>
#include <cstdlib>
#include <zlib.h>

namespace
{
// In microseconds. A loader copies it when constructed, so a change reaches only loaders made
// later.
int32_t g_loaderBudgetUs = 5000;

constexpr const char kChunkPrefix[] = "CHUNK_";
// Without the terminating zero: 6 characters.
constexpr size_t kChunkPrefixLength = sizeof(kChunkPrefix) - 1;

// The types that CreateType handles itself. The values must agree with the ids in the extension
// table of the resource factory.
enum EResourceType : int32_t
{
    TYPE_ROAD = 5,
    TYPE_AI_DATA = 6,
    TYPE_MODEL_COLLECTION = 7,
    TYPE_LOCATION = 8,
    TYPE_WORLD_OBJECTS = 9,
    TYPE_MODEL_INSTANCES = 10,
    TYPE_EXPORTED_ENTITIES = 12,
    TYPE_EXPORTED_ENTITY_FILE = 13,
    TYPE_STATIC_COLLISION = 18,
    TYPE_INSTANCED_STATIC_COLLISION = 19,
    TYPE_MODEL_BATCH = 30,
    TYPE_PARTICLE_SYSTEM_DATA = 32,
};

// Only the tail of a file can be shorter than a block. When the size is an exact multiple the
// number decides: of 3 chunks, "CHUNK_2" is the last, as 2 + 1 >= 3. The caller has already
// checked the prefix.
bool IsLastLoaderChunk(const std::string& name, uint32_t size, int32_t chunkCount)
{
    if (size < kSarcBlockSize)
        return true;
    const long number = std::strtol(name.c_str() + kChunkPrefixLength, nullptr, 10);
    return number + 1 >= chunkCount;
}
} // namespace

CResourceLoader::CResourceLoader() : CResourceLoader(nullptr) {}

// The global streamer must exist by now, as its pointer is dereferenced unchecked.
CResourceLoader::CResourceLoader(IResourceLoaderOwner* owner)
    : CResourceLoader(owner, *CResourceStreamer::GetInstance())
{
}

CResourceLoader::CResourceLoader(IResourceLoaderOwner* owner, CResourceStreamer& streamer)
    : m_timeBudget(g_loaderBudgetUs), m_owner(owner), m_streamer(&streamer)
{
}

CResourceLoader::~CResourceLoader()
{
    // Queued chunks hold the file and point back to this loader, so they are cancelled first. The
    // weak pointer is needed because FinishStreaming lets go of m_file while chunks may still be
    // queued.
    if (const std::shared_ptr<NLibrary::IAsyncFile> file = m_chunkFile.lock())
        m_streamer->CancelRequests(file);
    m_file.reset();
    // Waits for the worker, which must not go on with a job of a loader that is gone.
    Stop();
    m_modelCollection.clear();
    m_entitySet.reset();
    m_order.clear();
    m_resources.clear();
    m_collisionInstances.clear();
}

void CResourceLoader::SetLoaderBudget(int32_t microseconds) { g_loaderBudgetUs = microseconds; }
int32_t CResourceLoader::GetLoaderBudget() { return g_loaderBudgetUs; }

int32_t CResourceLoader::GetTypeFromExtension(const std::string& name)
{
    return GetResourceTypeFromExtension(name);
}

// Takes ownership. From then on success and failure are reported to the set or in m_failed, and no
// longer to the owner.
void CResourceLoader::SetEntitySet(std::unique_ptr<IResourceEntitySet> entitySet)
{
    m_entitySet = std::move(entitySet);
}

bool CResourceLoader::Load(const std::string& name, uint32_t)
{
    // The second condition covers a load that has ended while the worker was busy and its stream
    // is still open.
    if (m_blockIndex >= 0 || m_ownsStream)
    {
        DebugPrintf("CResourceLoader: %s is still loading\n", m_path.c_str());
        return false;
    }
    // Files lie on disk with a "z" added to the extension: "town.bl" is read from "town.blz".
    m_path = name + "z";
    m_compressed = true;
    auto file = std::make_shared<NLibrary::CAsyncFile>(m_path);
    const uint32_t size = file->IsOpen() ? file->GetFileSize() : 0;
    if (size == 0 || size == 0xffffffffu)
    {
        DebugPrintf("Missing file: %s\n", m_path.c_str());
        return false;
    }

    m_table = CSarcTable();
    m_order.clear();
    m_tableRead = 0;
    m_entriesLeft = 0;
    m_entriesCreated = 0;
    m_job = SDecompressJob();
    m_jobSubmitted = m_needInput = m_blockReady = m_streamEnded = false;
    m_loadFailed = m_failureReported = m_complete = m_failed = false;
    m_blockBytes = 0;
    m_blockIndex = 0;
    m_file = file;
    m_chunkFile = file;
    // Rounded up, in 64 bits so that the sum cannot wrap for a size close to the 32-bit limit. A
    // file of 2.5 blocks gives 3 chunks, the last half a block long.
    m_chunkCount = static_cast<int32_t>((uint64_t(size) + kSarcBlockSize - 1) / kSarcBlockSize);
    // The chunks form one continuous zlib stream and are inflated in the order they are delivered;
    // their numbers are not compared with the progress later.
    for (int32_t chunk = 0; chunk < m_chunkCount; ++chunk)
    {
        const uint32_t offset = static_cast<uint32_t>(chunk) * kSarcBlockSize;
        const uint32_t length = std::min(kSarcBlockSize, size - offset);
        m_streamer->Enqueue(GetPriority(),
                            std::make_shared<CStreamQueueItem>(kChunkPrefix + std::to_string(chunk), file,
                                                               offset, length, this));
    }
    return true;
}

bool CResourceLoader::ResourceCreated(const std::string& name, const void* data, uint32_t size)
{
    if (name.compare(0, kChunkPrefixLength, kChunkPrefix) != 0)
        return true;
    if (m_blockIndex < 0)
    {
        // Past the end of the load: the chunk is held while the world-object
        // reader still reads the output buffer or the worker may read the chunk.
        return !m_streamerLocked && TryEndStream();
    }
    // A block that is already inflated stays ready over repeated offers, until AdvanceBlock moves
    // on.
    if (!m_blockReady)
    {
        const EChunkStep step = Inflate(name, static_cast<const uint8_t*>(data), size);
        if (step != EChunkStep::BlockReady)
            return step == EChunkStep::Consumed;
    }
    if (m_tableRead == 0)
    {
        if (!ReadTable())
            return true;
        if (m_entriesLeft == 0)
        {
            FinishStreaming();
            // Update completes a load only when m_entriesCreated is above 0, and an empty table
            // would leave the count at 0.
            m_entriesCreated = kEmptyTableCreated;
            return true;
        }
    }
    // The next entry might need the next block, which would overwrite the data that the reader is
    // still parsing.
    if (m_streamerLocked)
        return false;
    if (m_entriesLeft == 0)
        return true;
    bool offerAgain = false;
    const bool created = CreateNextEntry(offerAgain);
    if (!created)
        return !offerAgain;
    // One entry is created per offer; the chunk is asked for again until none is left.
    if (m_entriesLeft > 0)
        return false;
    FinishStreaming();
    // If the last entry started a reader, the chunk stays queued until the lock is released.
    return !m_streamerLocked;
}

// Takes at least two offers per job: one submits it, a later one collects the result. In between
// OfferAgain keeps the chunk with the streamer, since the worker reads its bytes in place.
CResourceLoader::EChunkStep CResourceLoader::Inflate(const std::string& name, const uint8_t* data,
                                                     uint32_t size)
{
    CStreamDecompressor& worker = m_streamer->GetDecompressor();
    if (worker.IsBusy())
        return EChunkStep::OfferAgain;
    if (m_jobSubmitted)
        return CollectInflated(IsLastLoaderChunk(name, size, m_chunkCount));
    if (!m_ownsStream)
    {
        // The streamer's own compressed item goes first.
        if (!worker.BeginStream())
            return EChunkStep::OfferAgain;
        m_ownsStream = true;
        m_job = SDecompressJob();
        m_job.nextOutput = m_streamer->GetOutputBuffer();
        m_job.outputLeft = kSarcBlockSize;
        m_needInput = true;
    }
    // Nothing submitted and no input wanted: this is where the offer after a refused Submit ends
    // up.
    if (!m_needInput)
    {
        Abort("inflate job lost");
        return EChunkStep::Consumed;
    }
    m_job.nextInput = data;
    m_job.inputLeft = size;
    // The job takes over the rest of this chunk; new input is asked for only when CollectInflated
    // finds it used up.
    m_needInput = false;
    SubmitJob();
    return EChunkStep::OfferAgain;
}

CResourceLoader::EChunkStep CResourceLoader::CollectInflated(bool lastChunk)
{
    m_jobSubmitted = false;
    m_streamer->GetDecompressor().GetResult(m_job);
    // Z_BUF_ERROR only says that a job made no progress.
    if (m_job.result != Z_OK && m_job.result != Z_BUF_ERROR && m_job.result != Z_STREAM_END)
    {
        Abort("damaged compressed data");
        return EChunkStep::Consumed;
    }
    m_streamEnded = m_job.result == Z_STREAM_END;
    // A block is done when the buffer is full, the stream has ended, or the last chunk is used up.
    // The latter two can leave it short: with 100 bytes of output left it holds kSarcBlockSize -
    // 100.
    if (m_job.outputLeft == 0 || m_streamEnded || (m_job.inputLeft == 0 && lastChunk))
    {
        m_blockReady = true;
        m_blockBytes = kSarcBlockSize - m_job.outputLeft;
        return EChunkStep::BlockReady;
    }
    if (m_job.inputLeft == 0)
    {
        // The next chunk continues the stream.
        m_job.nextInput = nullptr;
        // The output position is kept, so the next chunk fills the block from where this one
        // stopped.
        m_needInput = true;
        return EChunkStep::Consumed;
    }
    // Input and room for output are both left and yet the worker stopped, so the data cannot be
    // continued.
    Abort("damaged compressed data");
    return EChunkStep::Consumed;
}

bool CResourceLoader::SubmitJob()
{
    m_jobSubmitted = m_streamer->GetDecompressor().Submit(m_job);
    return m_jobSubmitted;
}

// The table has to fit into the first block, as it is read from that block alone.
bool CResourceLoader::ReadTable()
{
    if (m_blockIndex != 0 || !m_table.Read(m_streamer->GetOutputBuffer(), m_blockBytes, m_path))
    {
        Abort("no readable table of contents");
        return false;
    }
    m_tableRead = m_table.GetTableEnd();
    m_order.assign(m_table.GetEntries().begin(), m_table.GetEntries().end());
    m_entriesLeft = static_cast<int32_t>(m_order.size());
    return true;
}

// False when no entry was created: offerAgain then says whether the chunk is
// wanted again (a later block is on its way, or the entry asked to wait).
bool CResourceLoader::CreateNextEntry(bool& offerAgain)
{
    // m_entriesLeft counts down while the index goes up: with 3 of 5 entries left, index 2 is
    // next.
    const auto& [name, entry] = m_order[m_order.size() - static_cast<size_t>(m_entriesLeft)];
    const uint64_t blockStart = uint64_t(m_blockIndex) * kSarcBlockSize;
    // The buffer holds one block and the stream only runs forward, so an entry cannot reach back
    // to an earlier block.
    if (entry.offset < blockStart)
    {
        Abort("entry lies in a block already passed");
        return false;
    }
    const uint64_t position = entry.offset - blockStart;
    // Moves one block per call. For an entry at 2.5 blocks the position is 2.5 blocks in block 0,
    // then 1.5, then 0.5 in block 2, where it is created.
    if (position >= kSarcBlockSize)
    {
        offerAgain = AdvanceBlock();
        return false;
    }
    // An entry must lie within a single block. The check uses the bytes really inflated, because
    // the last block may be short.
    if (position + entry.size > m_blockBytes)
    {
        Abort("entry runs past the end of the data");
        return false;
    }
    if (!CreateType(name, GetTypeFromExtension(name), m_streamer->GetOutputBuffer() + position, entry.size))
    {
        offerAgain = true;
        return false;
    }
    ++m_entriesCreated;
    --m_entriesLeft;
    return true;
}

// The next block is inflated into the output buffer from where the stream
// stands, also when the chunk is used up: zlib may hold output still.
bool CResourceLoader::AdvanceBlock()
{
    if (m_streamEnded)
    {
        Abort("entry lies beyond the end of the data");
        return false;
    }
    ++m_blockIndex;
    m_blockReady = false;
    m_blockBytes = 0;
    // Only the output is reset; unread input of the current chunk stays in the job and is used
    // first.
    m_job.nextOutput = m_streamer->GetOutputBuffer();
    m_job.outputLeft = kSarcBlockSize;
    return SubmitJob();
}

// True once this loader no longer holds the worker's stream; calling it again does no harm. While
// a job is running the stream cannot be ended and the caller has to come back.
bool CResourceLoader::TryEndStream()
{
    if (!m_ownsStream)
        return true;
    CStreamDecompressor& worker = m_streamer->GetDecompressor();
    if (worker.IsBusy())
        return false;
    worker.EndStream();
    m_ownsStream = false;
    m_jobSubmitted = false;
    m_needInput = false;
    m_job = SDecompressJob();
    return true;
}

void CResourceLoader::FinishStreaming()
{
    m_file.reset();
    m_blockIndex = -1;
    m_blockReady = false;
    // The result can be ignored: ResourceCreated and Update both try again if the worker was busy.
    TryEndStream();
}

// Only records the failure. Update reports it to the owner or the entity set later, unless
// ResourceFailed does so at once.
void CResourceLoader::Abort(const char* reason)
{
    DebugPrintf("CResourceLoader: %s: %s\n", m_path.c_str(), reason);
    m_loadFailed = true;
    FinishStreaming();
}

void CResourceLoader::ResourceFailed()
{
    // A chunk that never came leaves a gap in the stream: nothing after it
    // can be inflated. After the last entry a lost chunk does not matter.
    if (m_blockIndex < 0 || m_failureReported)
        return;
    Abort("a chunk could not be read");
    // Set before the callback, so that neither Update nor another lost chunk reports the failure
    // again.
    m_failureReported = true;
    OnLoadFailed();
}

void CResourceLoader::ReleaseLock()
{
    if (!m_streamerLocked)
        return;
    m_streamer->Unlock();
    m_streamerLocked = false;
}

// The reader was given references to the stream and the budget, so it has to go before them.
void CResourceLoader::DropReader()
{
    m_reader.reset();
    m_readerStream.reset();
    m_parseBudget.reset();
}

// Blocks until the worker is idle, since a running job still uses this loader's input and the
// shared buffer. Chunks in the queue are not cancelled here; the destructor does that.
void CResourceLoader::Stop()
{
    ReleaseLock();
    if (m_ownsStream)
    {
        while (m_streamer->GetDecompressor().IsBusy())
            NPlatform::Sleep(1);
        TryEndStream();
    }
    DropReader();
}

void CResourceLoader::StartParseSlice()
{
    if (m_entitySet || !m_parseBudget)
        return;
    // The counters apply to one slice, so they start from zero before each ParseSlice.
    m_parseBudget->objectsCreated = 0;
    m_parseBudget->slices = 0;
}

void CResourceLoader::OnLoaded()
{
    if (m_entitySet)
    {
        m_entitySet->SetLoaded(true);
        return;
    }
    if (!m_owner)
        return;
    // The owner may unload itself in this call. CResourceContainer then keeps the loader until
    // Update has returned, so the members used below still exist.
    m_owner->OnObjectsCreated();
    if (m_modelCollection.empty())
        return;
    NLibrary::CRamStream stream(m_modelCollection.data(), m_modelCollection.size(), m_path);
    m_owner->BuildModelCollection(stream);
}

void CResourceLoader::OnLoadFailed()
{
    if (m_entitySet)
        m_failed = true;
    else if (m_owner)
        m_owner->OnLoadFailed();
}

// The flag comes first so that Update cannot complete twice. Stop comes before the callback, so
// the streamer is unlocked and the worker free when the owner's code runs.
void CResourceLoader::Complete()
{
    m_complete = true;
    Stop();
    OnLoaded();
}

// Steps at most one thing per call: a running reader goes before a failure report, and that before
// completion.
void CResourceLoader::Update()
{
    if (m_blockIndex < 0 && !m_streamerLocked)
        TryEndStream();
    if (m_reader)
    {
        StartParseSlice();
        // Reading to the end is not enough: objects the reader still has pending need further
        // slices.
        if (m_readerStream->IsEof() && !m_reader->HasPending())
        {
            // The reader's own entry was counted off when the reader was created, so 0 means that
            // nothing follows it.
            if (m_entriesLeft == 0)
                Complete();
            else
            {
                // Streaming goes on with the next entry.
                ReleaseLock();
                DropReader();
            }
            return;
        }
        m_reader->ParseSlice();
        return;
    }
    if (m_loadFailed)
    {
        if (!m_failureReported)
        {
            m_failureReported = true;
            OnLoadFailed();
        }
        return;
    }
    // m_entriesLeft is also 0 before the table has been read; the created count tells the two
    // cases apart.
    if (!m_complete && m_entriesLeft == 0 && m_entriesCreated > 0)
        Complete();
}

// data points into the shared output buffer, which the next block overwrites, so whatever outlives
// the call must be copied or protected by the streamer's lock.
bool CResourceLoader::CreateType(const std::string& name, int32_t type, const uint8_t* data, uint32_t size)
{
    const char* category = "GAME";
    if (type == TYPE_EXPORTED_ENTITIES || type == TYPE_EXPORTED_ENTITY_FILE)
        category = "MODEL";
    else if (type == TYPE_AI_DATA)
        category = "AI";
    PROFILE_SCOPE("CResourceLoader::CreateType", category);

    NLibrary::CRamStream stream(data, size, name);
    switch (type)
    {
    case TYPE_ROAD:
        if (m_owner)
            m_owner->LoadRoad(name, stream, m_owner->GetResourceName() + ".rds");
        break;
    case TYPE_AI_DATA:
        if (m_owner)
            m_owner->LoadAIData(stream);
        break;
    case TYPE_MODEL_COLLECTION:
        // Copied because the collection is built only in OnLoaded, when the buffer may hold
        // another block. A second such entry replaces the first.
        m_modelCollection.assign(data, data + size);
        break;
    // Nothing is created for these two, but they still count as done.
    case TYPE_LOCATION:
    case TYPE_MODEL_INSTANCES:
        break;
    case TYPE_WORLD_OBJECTS:
    {
        m_parsing = true;
        if (!m_owner)
            break;
        // Lives on the heap, unlike the local stream above, because the reader goes on reading it
        // in later Update calls.
        m_readerStream = std::make_unique<NLibrary::CRamStream>(data, size, name);
        m_parseBudget = std::make_unique<SParseBudget>();
        m_parseBudget->budgetUs = m_timeBudget;
        m_reader = m_owner->CreateWorldObjectReader(name, *m_readerStream, *m_parseBudget);
        if (!m_reader)
        {
            // Without a reader the entry is passed over and the streamer stays unlocked.
            DropReader();
            break;
        }
        // No chunk is delivered and nothing inflated while the reader uses the output buffer.
        m_streamer->Lock(name);
        m_streamerLocked = true;
        break;
    }
    case TYPE_EXPORTED_ENTITIES:
    case TYPE_EXPORTED_ENTITY_FILE:
        m_parsing = true;
        // An entity set takes both kinds of entry; without one the owner gets only type 13, and
        // type 12 is passed over.
        if (m_entitySet)
            m_entitySet->ReadExportedEntities(name, stream, m_creationFlags);
        else if (type == TYPE_EXPORTED_ENTITY_FILE && m_owner)
            m_owner->LoadExportedEntityFile(name, stream);
        break;
    case TYPE_STATIC_COLLISION:
    {
        PROFILE_SCOPE("CResourceLoader::CreateStaticCollision", "HAVOK");
        if (m_owner)
            m_owner->LoadStaticCollision(name, stream);
        break;
    }
    case TYPE_INSTANCED_STATIC_COLLISION:
    {
        PROFILE_SCOPE("CResourceLoader::CreateInstancedStaticCollision", "HAVOK");
        // The instances of all such entries gather in one list, which the loader keeps until it is
        // destroyed.
        if (m_owner)
            m_owner->LoadInstancedStaticCollisionToList(name, stream, m_collisionInstances);
        break;
    }
    case TYPE_MODEL_BATCH:
        if (std::shared_ptr<IResource> batch = CreateResource(name, type, data, size, m_creationFlags);
            batch && m_owner)
            m_owner->AddBatch(batch);
        break;
    case TYPE_PARTICLE_SYSTEM_DATA:
    {
        PROFILE_SCOPE("CResourceLoader::CreateParticleSystemData", "GAME");
        if (m_owner)
            m_owner->LoadParticleSystemData(name, stream);
        break;
    }
    // Names with an unlisted extension arrive here as type 0. If no resource comes back, the load
    // simply goes on with the next entry.
    default:
        if (std::shared_ptr<IResource> resource = CreateResource(name, type, data, size, m_creationFlags))
        {
            // A text table goes with the container that loaded it.
            auto* text = dynamic_cast<CLocalizedTextResource*>(resource.get());
            // The slot is handed over only if the owner accepts it. CResourceContainer records it
            // and unloads the table in its Unload.
            if (text && m_owner && m_owner->TakeTextTable(text->GetSlot()))
                text->HandOverSlot();
            m_resources.push_back(std::move(resource));
        }
        break;
    }
    return true;
}
