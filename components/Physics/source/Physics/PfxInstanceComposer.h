#pragma once
#include "Base/Matrix.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPfxInstance;
class CPfxMoppCode;
class CPfxMoppComposer;
class IPfxInstance;
namespace NLibrary
{
class CStream;
}

// One placed object of a static collision block, for writers.
struct SPfxInstanceRecord
{
    std::string name;
    CMatrix4f transform;
    uint32_t exportedSize = 0; // naming mode 1 only
};

// The block BuildupFromFormat reads: naming mode 1 stores each name's key
// and the size of the data it was exported with.
std::vector<uint8_t> WritePfxInstanceBlock(uint32_t namingMode, const CMatrix4f& placement,
                                           const std::vector<SPfxInstanceRecord>& records);

// Reads a location's block of placed static objects and composes their
// collision into one fixed body under a tree, plus one body of the shapes
// that cannot join the mesh.
class CPfxInstanceComposer
{
public:
    // The block's fixed part: header bytes and the smallest record.
    static constexpr size_t kHeaderSize = 128;
    static constexpr size_t kMinRecordSize = 72;
    static constexpr uint32_t kMaxNameLength = 1024;

    struct SEntry
    {
        CMatrix4f matrix;
        uint32_t key = 0xFFFFFFFFu;
        std::string name;
    };

    CPfxInstanceComposer();
    ~CPfxInstanceComposer();
    CPfxInstanceComposer(const CPfxInstanceComposer&) = delete;
    CPfxInstanceComposer& operator=(const CPfxInstanceComposer&) = delete;

    // True when every instance was made and matches the data it was exported
    // with, so a stored tree may be used. A damaged block stops the reading
    // with a diagnostic; what was read still forms the mesh.
    static bool BuildupFromFormat(std::vector<std::shared_ptr<IPfxInstance>>& list,
                                  CPfxInstanceComposer& composer, NLibrary::CStream& stream);
    static std::shared_ptr<IPfxInstance> BuildMoppRuntime(CPfxInstanceComposer& composer);
    static std::shared_ptr<IPfxInstance> BuildFromMopp(CPfxInstanceComposer& composer,
                                                       const CPfxMoppCode& code);
    static int AddInstance(CPfxInstanceComposer& composer, const CPfxInstance& wrapper,
                           const std::string& name);

    // The body of the shapes kept out of the mesh; the caller takes it.
    std::shared_ptr<IPfxInstance> TakeExtraInstance() { return std::move(m_extraInstance); }
    CPfxMoppComposer* GetMoppComposer() const { return m_moppComposer.get(); }
    const std::vector<SEntry>& GetEntries() const { return m_entries; }
    const CMatrix4f& GetPlacement() const { return m_placement; }
    int GetInstanceCount() const { return m_instanceCount; }

private:
    std::vector<SEntry> m_entries;
    CMatrix4f m_placement;
    CMatrix4f m_composition;
    std::string m_name;
    std::unique_ptr<CPfxMoppComposer> m_moppComposer;
    std::shared_ptr<IPfxInstance> m_extraInstance;
    int m_instanceCount = 0;
};
