/*
 * Caches prototypes under a hash of their file name and makes instances from them. Create reuses a
 * live prototype or loads one from the stream, RegisterPfx adds one already built, and
 * CreateWithHash only looks up. The entries are sorted by key and hold their prototypes weakly, so
 * the factory keeps none alive; FindLive drops an expired entry it meets, and RemoveExpired sweeps
 * out the rest.
 */
#include "Physics/PfxFactory.h"

#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/Profiler.h"
#include "Physics/PfxBuilder.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PhysicsSystem.h"

#include <algorithm>
#include <cassert>
#include <cctype>

CPfxFactory::CPfxFactory(CPhysicsSystem& system) : m_system(system), m_thread(std::this_thread::get_id()) {}

CPfxFactory::~CPfxFactory() = default;

// Checks nothing when NDEBUG is defined; the entries are used without a lock, so callers must keep
// to the constructing thread.
void CPfxFactory::AssertMainThread() const { assert(std::this_thread::get_id() == m_thread); }

uint32_t CPfxFactory::MakeNameKey(const std::string& fileName, std::string* stored)
{
    // Folder and case are dropped: a/Car.pfx and b/car.PFX both become car.pfx and share one key.
    const size_t slash = fileName.find_last_of("/\\");
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    // Through unsigned char, because tolower is undefined for negative values other than EOF.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const uint32_t key = HashLittle(name.data(), name.size(), 0);
    if (stored)
        *stored = std::move(name);
    return key;
}

CPfxFactory::CEntries::iterator CPfxFactory::LowerBound(uint32_t key)
{
    return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                            [](const SEntry& entry, uint32_t k) { return entry.key < k; });
}

std::shared_ptr<CPfxInstPrototype> CPfxFactory::FindLive(uint32_t key)
{
    const auto it = LowerBound(key);
    if (it == m_entries.end() || it->key != key)
        return nullptr;
    if (std::shared_ptr<CPfxInstPrototype> prototype = it->prototype.lock())
        return prototype;
    // Even a look-up can change the entries, so no iterator may be kept across this call.
    m_entries.erase(it);
    return nullptr;
}

void CPfxFactory::Insert(uint32_t key, std::string fileName,
                         const std::shared_ptr<CPfxInstPrototype>& prototype)
{
    // In front of any entry with the same key: look-ups find the newest.
    m_entries.insert(LowerBound(key), SEntry{prototype, key, std::move(fileName)});
}

bool CPfxFactory::Create(const std::string& fileName, CPfxInstance& out, const CMatrix4f& matrix,
                         NLibrary::CStream* stream)
{
    AssertMainThread();
    // Takes the physics origin off the translation: x = 105 with an origin at 100 is placed at 5.
    CMatrix4f placed = matrix;
    const CVector3f& origin = m_system.GetOrigin();
    placed.m[3][0] -= origin.x;
    placed.m[3][1] -= origin.y;
    placed.m[3][2] -= origin.z;
    if (fileName.empty())
        return false;
    std::string stored;
    const uint32_t key = MakeNameKey(fileName, &stored);
    if (std::shared_ptr<CPfxInstPrototype> prototype = FindLive(key))
    {
        out = CPfxInstance::CreateFromPrototype(prototype, placed);
        return true;
    }
    // The stream is needed only when no live prototype was found; without one the call fails and
    // leaves out untouched.
    std::shared_ptr<IPfxInstance> loaded = stream ? CPfxBuilder::Load(stream, nullptr) : nullptr;
    if (!loaded)
    {
        DebugPrintf("Error: Failed to create CPfxInstance. The file '%s' wasn't a valid PFX file.\n",
                    fileName.c_str());
        return false;
    }
    // This local pointer keeps the prototype alive until the instance is made, as the entry alone
    // would not.
    auto prototype = std::make_shared<CPfxInstPrototype>(std::move(loaded));
    Insert(key, std::move(stored), prototype);
    out = CPfxInstance::CreateFromPrototype(prototype, placed);
    return true;
}

bool CPfxFactory::CreateWithHash(uint32_t key, CPfxInstance& out, const CMatrix4f& matrix)
{
    AssertMainThread();
    std::shared_ptr<CPfxInstPrototype> prototype = FindLive(key);
    if (!prototype)
        return false;
    PROFILE_SCOPE("CPfxInstance", "HAVOK");
    // The matrix is used as given; unlike in Create, no origin is subtracted.
    out = CPfxInstance::CreateFromPrototype(prototype, matrix);
    return true;
}

CPfxInstance CPfxFactory::RegisterPfx(const std::string& fileName, std::shared_ptr<IPfxInstance> instance)
{
    AssertMainThread();
    if (!instance)
    {
        DebugPrintf("WARNING: CPfxFactory::RegisterPfx Can't register pfx instance %s.\n", fileName.c_str());
        return CPfxInstance();
    }
    std::string stored;
    const uint32_t key = MakeNameKey(fileName, &stored);
    auto prototype = std::make_shared<CPfxInstPrototype>(std::move(instance));
    // No search for an existing entry comes first: a second registration under the same name hides
    // the earlier one.
    Insert(key, std::move(stored), prototype);
    return CPfxInstance::CreateFromPrototype(prototype, CMatrix4f());
}

bool CPfxFactory::IsRegistered(const std::string& fileName)
{
    AssertMainThread();
    return FindLive(MakeNameKey(fileName)) != nullptr;
}

void CPfxFactory::RemoveExpired()
{
    AssertMainThread();
    // Erasing keeps the order of the remaining entries, which the binary search in LowerBound
    // depends on.
    std::erase_if(m_entries, [](const SEntry& entry) { return entry.prototype.expired(); });
}
