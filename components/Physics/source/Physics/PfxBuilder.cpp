/*
 * Turns a physics file into an instance and a builder's contents back into a file. Load reads the
 * header, LoadDispatcher picks the builder for its type, a loader policy feeds the payload to the
 * packfile reader, and the builder then takes over the parsed contents and the memory blocks
 * before its subclass extracts objects and creates the instance. Saving runs the other way: the
 * subclass inserts its objects, the contents are serialised, and SavePfxFile puts the header in
 * front. The read session ends after one successful load, and the output stream has to be set
 * before each save.
 */
#include "Physics/PfxBuilder.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "Physics/PfxBreakableBuilder.h"
#include "Physics/PfxCarBuilder.h"
#include "Physics/PfxMotorBike.h"
#include "Physics/PfxInstance.h"
#include "Physics/PfxMoppComposer.h"
#include "Physics/PfxRigidBodyBuilder.h"

// --- stream adapter -----------------------------------------------------------

bool CHavokFileReaderStream::IsOk() const { return m_stream.IsOpen() && !m_stream.IsEof(); }

// The count starts at zero, so a stream that fails without setting it reports nothing read.
size_t CHavokFileReaderStream::Read(void* buffer, size_t n)
{
    size_t bytes = 0;
    m_stream.Read(buffer, 1, n, &bytes);
    return bytes;
}

void CHavokFileReaderStream::SetMark() { m_mark = m_stream.Tell(); }

// Returns to the position of the last SetMark, or to offset 0 if none was set.
void CHavokFileReaderStream::RewindToMark() { m_stream.Seek(m_mark); }

// --- payload reader -------------------------------------------------------------

bool CPfxPackfileReader::LoadEntireFile(CHavokFileReaderStream& stream)
{
    if (!IsBinary())
        return false;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    uint8_t chunk[16384];
    for (;;)
    {
        const size_t got = stream.Read(chunk, sizeof(chunk));
        bytes->insert(bytes->end(), chunk, chunk + got);
        // A short read marks the end. A payload of 40000 bytes arrives as 16384, 16384 and 7232;
        // one of exactly 16384 bytes needs a second read that delivers 0.
        if (got < sizeof(chunk))
            break;
    }
    if (!LoadInPlace(bytes->data(), bytes->size()))
        return false;
    // The bytes are kept after a successful parse, so GetPackfileData stays null when loading
    // fails.
    m_data = std::move(bytes);
    return true;
}

bool CPfxPackfileReader::LoadInPlace(const uint8_t* bytes, size_t size)
{
    if (!IsBinary())
        return false;
    std::string error;
    // m_loaded also gates GetContents, which hides partly parsed contents after a failure.
    m_loaded = ReadPfxPayload(bytes, size, m_order == EPfxPayloadOrder::Big, m_contents, error);
    if (!m_loaded)
        DebugPrintf("CPfxBuilder: %s\n", error.c_str());
    return m_loaded;
}

// --- loader policies ------------------------------------------------------------

int CPfxDefaultLoaderPolicy::LoadContent(CHavokFileReaderStream* stream, CPfxPackfileReader* reader)
{
    if (!stream || !reader)
        return CPfxBuilder::kResultFailed;
    return reader->LoadEntireFile(*stream) ? CPfxBuilder::kResultOk : CPfxBuilder::kResultFailed;
}

CDataCacheWrapper::CBlock CPfxDefaultLoaderPolicy::GetAllocatedData(CPfxPackfileReader* reader)
{
    return reader ? reader->GetPackfileData() : nullptr;
}

// Copies the payload, so the caller may free its buffer afterwards. A file no longer than its
// header leaves m_payload null, and LoadContent then fails.
CInplacePhysicsLoader::CInplacePhysicsLoader(size_t fileSize, const void* fileBytes)
{
    if (fileSize <= kPfxHeaderSize || !fileBytes)
        return;
    const auto* bytes = static_cast<const uint8_t*>(fileBytes);
    m_payload = std::make_shared<const std::vector<uint8_t>>(bytes + kPfxHeaderSize, bytes + fileSize);
}

// The bytes come from m_payload, yet a stream is still required; a builder made with a null stream
// fails here.
int CInplacePhysicsLoader::LoadContent(CHavokFileReaderStream* stream, CPfxPackfileReader* reader)
{
    if (!stream || !reader || !m_payload)
        return CPfxBuilder::kResultFailed;
    return reader->LoadInPlace(m_payload->data(), m_payload->size()) ? CPfxBuilder::kResultOk
                                                                     : CPfxBuilder::kResultFailed;
}

CDataCacheWrapper::CBlock CInplacePhysicsLoader::GetAllocatedData(CPfxPackfileReader*) { return m_payload; }

// --- builder --------------------------------------------------------------------

CPfxBuilder::CPfxBuilder(std::shared_ptr<CHavokFileReaderStream> stream, IPfxLoaderPolicy* policy,
                         uint32_t format)
    : m_input(std::move(stream)), m_policy(policy)
{
    BeginReadSession(format);
}

CPfxBuilder::~CPfxBuilder() = default;

// Replaces an earlier reader together with whatever it had parsed but not yet handed over.
void CPfxBuilder::BeginReadSession(uint32_t format)
{
    m_reader = std::make_unique<CPfxPackfileReader>(format);
}

int CPfxBuilder::LoadFromHkStream()
{
    PROFILE_SCOPE("CPfxBuilder::LoadFromHkStream", "HAVOK");
    if (!m_reader || !m_policy)
        return kResultFailed;
    const int result = m_policy->LoadContent(m_input.get(), m_reader.get());
    if (result != kResultOk)
        return result;
    // Has to come before DoExtractObjects, which reads m_contents; until this call the parsed data
    // lives in the reader. It also drops the reader, so a second load fails unless
    // BeginReadSession is called first.
    EndReadSession();
    DoExtractObjects();
    return result;
}

void CPfxBuilder::EndReadSession()
{
    if (m_reader)
    {
        if (m_policy)
            if (CDataCacheWrapper::CBlock block = m_policy->GetAllocatedData(m_reader.get()))
                m_dataList.push_back(std::move(block));
        // The default policy's block is the reader's own: keep it once.
        const CDataCacheWrapper::CBlock& own = m_reader->GetPackfileData();
        // An in-place load has no block of the reader's own, so the policy's block alone is
        // listed. After a default load both pointers are equal and one entry remains.
        if (own && (m_dataList.empty() || m_dataList.back() != own))
            m_dataList.push_back(own);
        m_contents = SPfxContents();
        // The contents are copied out because the reader is destroyed just below.
        if (const SPfxContents* contents = m_reader->GetContents())
            m_contents = *contents;
        m_reader.reset();
    }
    m_input.reset();
}

// The subclass adds its objects before the format is checked, so the contents may have grown even
// when the save fails for lack of a binary format.
int CPfxBuilder::SaveToHkStream(uint32_t format)
{
    PROFILE_SCOPE("CPfxBuilder::SaveToHkStream", "HAVOK");
    if (!m_output)
        return kResultFailed;
    DoInsertObjects();
    const EPfxPayloadOrder order = GetPfxPayloadOrder(format);
    if (order == EPfxPayloadOrder::None)
        return kResultFailed;
    const std::vector<uint8_t> payload = WritePfxPayload(m_contents, order == EPfxPayloadOrder::Big);
    size_t written = 0;
    // Success needs both a zero return code and the full byte count; a partial write counts as a
    // failure.
    if (m_output->Write(payload.data(), 1, payload.size(), &written) != 0 || written != payload.size())
        return kResultFailed;
    EndWriteSession();
    return kResultOk;
}

void CPfxBuilder::InitHeader(uint8_t (&header)[kPfxHeaderSize]) const { InitPfxHeader(header, 0); }

// The result points into the variant list, so adding a variant can invalidate it. Take what is
// needed from it before pushing another.
const SPfxVariant* CPfxBuilder::FindObject(const std::string& className) const
{
    for (const SPfxVariant& variant : m_contents.variants)
        if (variant.className == className)
            return &variant;
    return nullptr;
}

const SPfxVariant* CPfxBuilder::FindNamedObject(const std::string& name) const
{
    for (const SPfxVariant& variant : m_contents.variants)
        if (variant.name == name)
            return &variant;
    return nullptr;
}

// Ownership of the stream adapter passes to the chosen builder, while the policy is kept as a raw
// pointer and must outlive it.
std::unique_ptr<CPfxBuilder> CPfxBuilder::LoadDispatcher(int32_t type, IPfxLoaderPolicy* policy,
                                                         std::shared_ptr<CHavokFileReaderStream> stream,
                                                         uint32_t format)
{
    switch (type)
    {
    case E_PFX_RIGID_BODY:
        return std::make_unique<CPfxRigidBodyBuilder>(std::move(stream), policy, format);
    case E_PFX_BREAKABLE:
        return std::make_unique<CPfxBreakableBuilder>(std::move(stream), policy, format);
    case E_PFX_CAR:
        return std::make_unique<CPfxCarBuilder>(std::move(stream), policy, format);
    case E_PFX_MOTORBIKE:
        return std::make_unique<CPfxMotorBikeBuilder>(std::move(stream), policy, format);
    case E_PFX_MOPP:
        return std::make_unique<CPfxMoppComposer>(std::move(stream), policy, format);
    default:
        // The vehicle, breakable and static-collision builders come with their kinds.
        DebugPrintf("CPfxBuilder::LoadDispatcher\tUnknown type %d", type);
        return nullptr;
    }
}

std::shared_ptr<IPfxInstance> CPfxBuilder::Load(NLibrary::CStream* stream, IPfxLoaderPolicy* policy)
{
    PROFILE_SCOPE("CPfxBuilder::Load", "HAVOK");
    if (!stream)
        return nullptr;
    auto reader = std::make_shared<CHavokFileReaderStream>(*stream);
    if (!reader->IsOk())
        return nullptr;
    uint8_t header[kPfxHeaderSize];
    SPfxHeader fields;
    // Reading the header also moves the stream to the start of the payload, where the default
    // policy continues.
    if (reader->Read(header, kPfxHeaderSize) != kPfxHeaderSize ||
        !ParsePfxHeader(header, kPfxHeaderSize, fields) || fields.version == 0)
        return nullptr;
    // Declared before the builder, so it is destroyed after it; the builder holds its address.
    CPfxDefaultLoaderPolicy defaultPolicy;
    std::unique_ptr<CPfxBuilder> builder =
        LoadDispatcher(fields.type, policy ? policy : &defaultPolicy, std::move(reader), fields.format);
    if (!builder || builder->LoadFromHkStream() != kResultOk)
        return nullptr;
    return builder->CreateInstance();
}

namespace
{
// A write-only stream that appends to a vector.
class CPfxVectorStream final : public NLibrary::CStream
{
public:
    explicit CPfxVectorStream(std::vector<uint8_t>& out) : m_out(out) {}
    int Read(void*, size_t, size_t, size_t* bytesOut) override
    {
        if (bytesOut)
            *bytesOut = 0;
        return NLibrary::READ_ERROR;
    }
    // Returns 0 and the byte count, the pair SaveToHkStream tests: 500 elements of size 1 report
    // 500.
    int Write(const void* data, size_t elementSize, size_t count, size_t* bytesOut) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_out.insert(m_out.end(), bytes, bytes + elementSize * count);
        if (bytesOut)
            *bytesOut = elementSize * count;
        return 0;
    }
    void Flush() override {}
    int64_t Tell() override { return static_cast<int64_t>(m_out.size()); }
    void Seek(int64_t) override {}
    void Skip(int64_t) override {}
    void SeekFromEnd(int64_t) override {}
    bool IsOpen() const override { return true; }
    bool IsEof() override { return true; }

private:
    std::vector<uint8_t>& m_out;
};
} // namespace

bool SavePfxFile(CPfxBuilder& builder, uint32_t format, std::vector<uint8_t>& out)
{
    uint8_t header[kPfxHeaderSize];
    builder.InitHeader(header);
    SetPfxHeaderFormat(header, format);
    // Discards the vector's old contents. If the payload then fails, the header remains in it, so
    // the return value decides whether the bytes are usable.
    out.assign(header, header + kPfxHeaderSize);
    CPfxVectorStream stream(out);
    builder.SetOutputStream(&stream);
    const int result = builder.SaveToHkStream(format);
    // SaveToHkStream clears the output on success alone; this covers the failure paths, so the
    // builder does not keep a pointer to the local stream.
    builder.EndWriteSession();
    return result == CPfxBuilder::kResultOk;
}

// The wrapper receives the list of shared blocks, which lets an instance hold the loaded memory
// after its builder is gone.
std::shared_ptr<CDataCacheWrapper> MakeDataCache(const CPfxBuilder& builder)
{
    return std::make_shared<CDataCacheWrapper>(builder.GetDataList());
}
