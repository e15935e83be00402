/*
 * Reads a block of placed static objects, creates each one through the physics system and gathers
 * their collision in a mopp composer, from which the final bodies are made. BuildupFromFormat has
 * to run first, because it creates that composer; until then both build functions return null. Its
 * result decides whether a stored tree may go to BuildFromMopp or the tree has to come from
 * BuildMoppRuntime. Either one returns the main body and leaves a second in m_extraInstance for
 * the caller to take. WritePfxInstanceBlock produces the same layout for the reader.
 */
#include "Physics/PfxInstanceComposer.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxMoppComposer.h"
#include "Physics/PhysicsSystem.h"

#include <cstring>

namespace
{
// Bytes between the stream's position and its end.
int64_t ComposerBytesLeft(NLibrary::CStream& stream)
{
    // Measured by seeking to the end and back, so the stream must be seekable; the caller finds
    // its position unchanged.
    const int64_t here = stream.Tell();
    stream.SeekFromEnd(0);
    const int64_t end = stream.Tell();
    stream.Seek(here);
    return end > here ? end - here : 0;
}

bool ReadComposerWord(NLibrary::CStream& stream, uint32_t& value)
{
    return NLibrary::ReadInt32(stream, value) == 4;
}

bool ReadComposerMatrix(NLibrary::CStream& stream, CMatrix4f& matrix)
{
    float values[16];
    if (NLibrary::ReadFloatArray(stream, values, 16) != 64)
        return false;
    // The values are stored row by row: number 6 goes to row 1, column 2. A short read has already
    // returned, leaving the matrix untouched.
    for (int i = 0; i < 16; ++i)
        matrix.m[i / 4][i % 4] = values[i];
    return true;
}

bool ReadComposerName(NLibrary::CStream& stream, std::string& name)
{
    uint32_t length = 0;
    // The length is checked before the resize, so a damaged value cannot ask for a huge string;
    // 1024 itself still passes.
    if (!ReadComposerWord(stream, length) || length > CPfxInstanceComposer::kMaxNameLength)
        return false;
    name.resize(length);
    size_t got = 0;
    if (length > 0)
        stream.Read(name.data(), 1, length, &got);
    // An empty name is valid: nothing is read and 0 equals 0.
    return got == length;
}

struct SComposerRecord
{
    uint32_t key = 0;
    std::string name;
    CMatrix4f transform;
    uint32_t exportedSize = 0;
};

bool ReadComposerRecord(NLibrary::CStream& stream, bool byKey, SComposerRecord& record)
{
    // The && chain fixes the field order and stops at the first short read. Outside naming mode 1
    // no size is stored and exportedSize stays 0.
    return ReadComposerWord(stream, record.key) && ReadComposerName(stream, record.name) &&
           ReadComposerMatrix(stream, record.transform) &&
           (!byKey || ReadComposerWord(stream, record.exportedSize));
}
} // namespace

namespace
{
void PutComposerWord(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first, whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutComposerMatrix(std::vector<uint8_t>& out, const CMatrix4f& matrix)
{
    for (const auto& row : matrix.m)
        for (float value : row)
        {
            uint32_t bits = 0;
            // Copies the float's bit pattern; a numeric cast would drop the fraction.
            std::memcpy(&bits, &value, 4);
            PutComposerWord(out, bits);
        }
}
} // namespace

std::vector<uint8_t> WritePfxInstanceBlock(uint32_t namingMode, const CMatrix4f& placement,
                                           const std::vector<SPfxInstanceRecord>& records)
{
    std::vector<uint8_t> out;
    PutComposerWord(out, 0);
    PutComposerWord(out, namingMode);
    PutComposerWord(out, 0);
    PutComposerWord(out, static_cast<uint32_t>(records.size()));
    PutComposerMatrix(out, placement);
    // Four words and a matrix make 16 + 64 = 80 bytes; the zero padding adds the 48 that the
    // reader skips, so records start at 128.
    out.resize(CPfxInstanceComposer::kHeaderSize, 0);
    for (const SPfxInstanceRecord& record : records)
    {
        PutComposerWord(out, CPfxFactory::MakeNameKey(record.name));
        PutComposerWord(out, static_cast<uint32_t>(record.name.size()));
        out.insert(out.end(), record.name.begin(), record.name.end());
        PutComposerMatrix(out, record.transform);
        if (namingMode == 1)
            PutComposerWord(out, record.exportedSize);
    }
    return out;
}

CPfxInstanceComposer::CPfxInstanceComposer() = default;
CPfxInstanceComposer::~CPfxInstanceComposer() = default;

bool CPfxInstanceComposer::BuildupFromFormat(std::vector<std::shared_ptr<IPfxInstance>>& list,
                                             CPfxInstanceComposer& composer, NLibrary::CStream& stream)
{
    PROFILE_SCOPE("CPfxInstanceComposer::BuildupFromFormat", "HAVOK");
    list.clear();
    uint32_t words[4] = {};
    CMatrix4f placement;
    uint8_t unread[48];
    size_t got = 0;
    for (uint32_t& word : words)
        if (!ReadComposerWord(stream, word))
        {
            DebugPrintf("CPfxInstanceComposer: the static collision block is truncated\n");
            return false;
        }
    // The comma expression reads the 48 padding bytes and then tests the count, which leaves the
    // stream at the first record.
    if (!ReadComposerMatrix(stream, placement) ||
        (stream.Read(unread, 1, sizeof unread, &got), got != sizeof unread))
    {
        DebugPrintf("CPfxInstanceComposer: the static collision block is truncated\n");
        return false;
    }
    const bool byKey = words[1] == 1;
    const uint32_t count = words[3];
    // An empty block returns before a mopp composer is made, so on a fresh composer the build
    // functions give null.
    if (count == 0)
        return false;
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!system)
        return false;

    composer.m_moppComposer = std::make_unique<CPfxMoppComposer>();
    composer.m_moppComposer->InitMesh(CMatrix4f());
    bool inSync = true;
    // A record with an empty name takes 4 + 4 + 64 = 72 bytes, the least possible, so a count that
    // needs more than the remaining bytes is damaged. The product is 64 bits wide because 100
    // million records would already overflow 32. On failure the loop is skipped but the composer
    // is still finalized.
    if (uint64_t(count) * kMinRecordSize > uint64_t(ComposerBytesLeft(stream)))
    {
        DebugPrintf("CPfxInstanceComposer: %u instances do not fit the block\n", count);
        inSync = false;
    }
    for (uint32_t i = 0; i < count && inSync; ++i)
    {
        SComposerRecord record;
        if (!ReadComposerRecord(stream, byKey, record))
        {
            DebugPrintf("CPfxInstanceComposer: instance %u of the static collision block is corrupt\n", i);
            inSync = false;
            break;
        }
        CPfxInstance wrapper;
        if (byKey)
        {
            if (!system->CreateHashPfx(record.key, wrapper, CMatrix4f()))
            {
                DebugPrintf("[ Static Collision Warning ] : Could not create pfx-instance that was used when "
                            "exporting location: %s\n",
                            record.name.c_str());
                inSync = false;
                continue;
            }
            const uint32_t dataSize = wrapper.GetInstance() ? wrapper.GetInstance()->GetDataSize() : 0;
            // A stored tree fits only the data it was built from. Exported size 5120 against a
            // loaded 4096 rules it out, and so does an unknown size of 0. Equal sizes are taken as
            // a match; the contents are not compared.
            if (record.exportedSize == 0 || record.exportedSize != dataSize)
                inSync = false;
        }
        else
        {
            if (!system->CreatePfx(record.name, wrapper, record.transform, nullptr))
            {
                inSync = false;
                continue;
            }
            AddInstance(composer, wrapper, record.name);
        }
        composer.m_moppComposer->AddInstance(record.transform, wrapper);
    }
    // The placement is kept here as well, since the build functions move their finished bodies by
    // it.
    composer.m_placement = placement;
    composer.m_moppComposer->SetPlacement(placement);
    composer.m_moppComposer->FinalizeEMS();
    return inSync;
}

int CPfxInstanceComposer::AddInstance(CPfxInstanceComposer& composer, const CPfxInstance& wrapper,
                                      const std::string& name)
{
    SEntry entry;
    // A wrapper without an instance still gets an entry, with the matrix left at its default; the
    // true asks for the physics origin to be added.
    if (const std::shared_ptr<IPfxInstance>& instance = wrapper.GetInstance())
        instance->GetTransform(entry.matrix, true);
    entry.matrix = entry.matrix * composer.m_composition;
    entry.key = CPfxFactory::MakeNameKey(name);
    composer.m_entries.push_back(std::move(entry));
    ++composer.m_instanceCount;
    return -1;
}

namespace
{
void PlaceComposed(const std::shared_ptr<IPfxInstance>& instance, const CMatrix4f& placement)
{
    if (instance)
        instance->SetTransform(placement);
}
} // namespace

std::shared_ptr<IPfxInstance> CPfxInstanceComposer::BuildMoppRuntime(CPfxInstanceComposer& composer)
{
    PROFILE_SCOPE("CPfxInstanceComposer::BuildMoppRuntime", "HAVOK");
    CPfxMoppComposer* mopp = composer.m_moppComposer.get();
    if (!mopp)
        return nullptr;
    std::shared_ptr<IPfxInstance> instance;
    // With no sub parts the main body stays null while the extra body may still exist, so a null
    // result does not mean the location has no collision.
    if (mopp->GetSubPartCount() > 0)
    {
        instance = mopp->CreateMopp();
        PlaceComposed(instance, composer.m_placement);
    }
    // Triangle collections go to the extra body even when nothing else
    // formed the mesh, so such a location keeps its collision.
    composer.m_extraInstance = mopp->CreateTriInstance();
    PlaceComposed(composer.m_extraInstance, composer.m_placement);
    return instance;
}

// Differs from BuildMoppRuntime only in taking a ready tree. The code must belong to the very mesh
// now in the composer, so call this only after BuildupFromFormat returned true.
std::shared_ptr<IPfxInstance> CPfxInstanceComposer::BuildFromMopp(CPfxInstanceComposer& composer,
                                                                  const CPfxMoppCode& code)
{
    PROFILE_SCOPE("CPfxInstanceComposer::BuildFromMopp", "HAVOK");
    CPfxMoppComposer* mopp = composer.m_moppComposer.get();
    if (!mopp)
        return nullptr;
    std::shared_ptr<IPfxInstance> instance;
    if (mopp->GetSubPartCount() > 0)
    {
        instance = mopp->CreateInstanceFromMopp(code.GetCode());
        PlaceComposed(instance, composer.m_placement);
    }
    // Each build overwrites the extra body, so take the earlier one before building again.
    composer.m_extraInstance = mopp->CreateTriInstance();
    PlaceComposed(composer.m_extraInstance, composer.m_placement);
    return instance;
}
