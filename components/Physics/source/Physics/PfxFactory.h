#pragma once
#include "Base/Matrix.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CPhysicsSystem;
class CPfxInstance;
class CPfxInstPrototype;
class IPfxInstance;
namespace NLibrary
{
class CStream;
}

// Loads each physics file once and answers every request with a clone of
// the loaded prototype. Prototypes are remembered weakly: the last clone's
// release lets them go, and the next request loads the file again. Main
// thread only.
class CPfxFactory
{
public:
    explicit CPfxFactory(CPhysicsSystem& system);
    ~CPfxFactory();
    CPfxFactory(const CPfxFactory&) = delete;
    CPfxFactory& operator=(const CPfxFactory&) = delete;

    // The key of a file name: the text after the last slash or backslash,
    // lower-cased, hashed; stored receives that text.
    static uint32_t MakeNameKey(const std::string& fileName, std::string* stored = nullptr);

    // The matrix is a world matrix; the clone is placed in physics coordinates.
    bool Create(const std::string& fileName, CPfxInstance& out, const CMatrix4f& matrix,
                NLibrary::CStream* stream);
    // The matrix is used as it is.
    bool CreateWithHash(uint32_t key, CPfxInstance& out, const CMatrix4f& matrix);
    // A clone of the instance at the identity; empty for no instance.
    CPfxInstance RegisterPfx(const std::string& fileName, std::shared_ptr<IPfxInstance> instance);
    bool IsRegistered(const std::string& fileName);
    void RemoveExpired();
    void Clear() { m_entries.clear(); }
    size_t GetEntryCount() const { return m_entries.size(); }

private:
    struct SEntry
    {
        std::weak_ptr<CPfxInstPrototype> prototype;
        uint32_t key = 0;
        std::string fileName;
    };
    using CEntries = std::vector<SEntry>;

    CEntries::iterator LowerBound(uint32_t key);
    // The live prototype under the key; an expired entry met on the way is erased.
    std::shared_ptr<CPfxInstPrototype> FindLive(uint32_t key);
    void Insert(uint32_t key, std::string fileName, const std::shared_ptr<CPfxInstPrototype>& prototype);
    void AssertMainThread() const;

    CPhysicsSystem& m_system;
    CEntries m_entries;
    std::thread::id m_thread;
};
