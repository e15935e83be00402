#pragma once
#include "Physics/DataCacheWrapper.h"
#include "Physics/PfxFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IPfxInstance;
namespace NLibrary
{
class CStream;
}

// The physics loader's view of an engine stream; the stream is not owned.
class CHavokFileReaderStream
{
public:
    explicit CHavokFileReaderStream(NLibrary::CStream& stream) : m_stream(stream) {}

    bool IsOk() const;
    // The bytes delivered.
    size_t Read(void* buffer, size_t n);
    void SetMark();
    void RewindToMark();

private:
    NLibrary::CStream& m_stream;
    int64_t m_mark = 0;
};

// Reads a payload in the byte order of a format code. The text formats
// have no reader here: loading fails.
class CPfxPackfileReader
{
public:
    explicit CPfxPackfileReader(uint32_t format) : m_order(GetPfxPayloadOrder(format)) {}

    bool IsBinary() const { return m_order != EPfxPayloadOrder::None; }
    // Reads the stream to its end and parses what came.
    bool LoadEntireFile(CHavokFileReaderStream& stream);
    // Parses bytes that the caller keeps.
    bool LoadInPlace(const uint8_t* bytes, size_t size);
    // The bytes LoadEntireFile read; null after LoadInPlace.
    const CDataCacheWrapper::CBlock& GetPackfileData() const { return m_data; }
    const SPfxContents* GetContents() const { return m_loaded ? &m_contents : nullptr; }

private:
    EPfxPayloadOrder m_order;
    CDataCacheWrapper::CBlock m_data;
    SPfxContents m_contents;
    bool m_loaded = false;
};

// Reads a PFX file, picks the builder of its type and hands out instances.
class CPfxBuilder
{
public:
    // Decides where the payload bytes come from.
    class IPfxLoaderPolicy
    {
    public:
        virtual ~IPfxLoaderPolicy() = default;
        // 0 on success, 2 on failure.
        virtual int LoadContent(CHavokFileReaderStream* stream, CPfxPackfileReader* reader) = 0;
        // The block that owns the memory the objects were loaded from.
        virtual CDataCacheWrapper::CBlock GetAllocatedData(CPfxPackfileReader* reader) = 0;
    };

    static constexpr int kResultOk = 0;
    static constexpr int kResultFailed = 2;

    // Opens the read session; a null stream makes a builder for writing only.
    CPfxBuilder(std::shared_ptr<CHavokFileReaderStream> stream, IPfxLoaderPolicy* policy, uint32_t format);
    virtual ~CPfxBuilder();
    CPfxBuilder(const CPfxBuilder&) = delete;
    CPfxBuilder& operator=(const CPfxBuilder&) = delete;

    virtual std::shared_ptr<IPfxInstance> CreateInstance() { return nullptr; }
    virtual void DoExtractObjects() {}
    virtual void DoInsertObjects() {}
    int LoadFromHkStream();
    // Writes the payload (not the header) to the output stream.
    int SaveToHkStream(uint32_t format);
    virtual void InitHeader(uint8_t (&header)[kPfxHeaderSize]) const;

    // Null for anything but a readable PFX file of a known type.
    static std::shared_ptr<IPfxInstance> Load(NLibrary::CStream* stream, IPfxLoaderPolicy* policy);
    static std::unique_ptr<CPfxBuilder> LoadDispatcher(int32_t type, IPfxLoaderPolicy* policy,
                                                       std::shared_ptr<CHavokFileReaderStream> stream,
                                                       uint32_t format);

    void BeginReadSession(uint32_t format);
    void EndReadSession();
    // The stream SaveToHkStream writes to; not owned.
    void SetOutputStream(NLibrary::CStream* stream) { m_output = stream; }
    void EndWriteSession() { m_output = nullptr; }

    // The first variant whose class name, or name, is the text.
    const SPfxVariant* FindObject(const std::string& className) const;
    const SPfxVariant* FindNamedObject(const std::string& name) const;

    SPfxContents& GetContents() { return m_contents; }
    const SPfxContents& GetContents() const { return m_contents; }
    const std::vector<CDataCacheWrapper::CBlock>& GetDataList() const { return m_dataList; }

private:
    std::vector<CDataCacheWrapper::CBlock> m_dataList;
    SPfxContents m_contents;
    std::shared_ptr<CHavokFileReaderStream> m_input;
    NLibrary::CStream* m_output = nullptr;
    IPfxLoaderPolicy* m_policy;
    std::unique_ptr<CPfxPackfileReader> m_reader;
};

// Reads the payload from the stream the file is read from.
class CPfxDefaultLoaderPolicy final : public CPfxBuilder::IPfxLoaderPolicy
{
public:
    int LoadContent(CHavokFileReaderStream* stream, CPfxPackfileReader* reader) override;
    CDataCacheWrapper::CBlock GetAllocatedData(CPfxPackfileReader* reader) override;
};

// Loads a PFX file already in memory from a copy of its payload.
class CInplacePhysicsLoader final : public CPfxBuilder::IPfxLoaderPolicy
{
public:
    CInplacePhysicsLoader(size_t fileSize, const void* fileBytes);

    int LoadContent(CHavokFileReaderStream* stream, CPfxPackfileReader* reader) override;
    CDataCacheWrapper::CBlock GetAllocatedData(CPfxPackfileReader* reader) override;
    size_t GetPayloadSize() const { return m_payload ? m_payload->size() : 0; }

private:
    CDataCacheWrapper::CBlock m_payload;
};

// A whole file from the builder's contents: its header with the format
// code, then the payload. False for a format code that has no writer.
bool SavePfxFile(CPfxBuilder& builder, uint32_t format, std::vector<uint8_t>& out);

// A wrapper over the builder's data blocks, for the instances it makes.
std::shared_ptr<CDataCacheWrapper> MakeDataCache(const CPfxBuilder& builder);
