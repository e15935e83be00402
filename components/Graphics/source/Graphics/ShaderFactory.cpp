/*
 * Turns a shader name into a shared GPU program record, reading the program file on first use. The
 * vertex and fragment getters both go through Get, which reduces the name to a key, searches the
 * cache of that kind and on a miss loads the file and creates the record. Each cache is a vector
 * kept sorted by key hash, so lookups are binary searches. The factory owns the records and frees
 * them in its destructor, so callers must not use them after it is gone.
 */
#include "Graphics/ShaderFactory.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/Hash.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cctype>

namespace NGraphicsEngine
{
namespace
{
// GLSL programs are small; anything larger is not a shader file.
constexpr int64_t kMaxShaderFileBytes = 1 << 20;
} // namespace

// The factory starts disabled, and Get returns null without a message until SetEnabled(true) is
// called.
CShaderFactory::CShaderFactory() = default;

CShaderFactory::~CShaderFactory()
{
    PROFILE_SCOPE("CShaderFactory::~CShaderFactory", "GRAPHICS");
    for (TCache* cache : {&m_vertexShaders, &m_fragmentShaders})
    {
        for (auto& entry : *cache)
        {
            // The program object is let go first, while the record that holds it still exists.
            entry.second->object.reset();
            FreeGpuResource(entry.second);
        }
        cache->clear();
    }
}

void CShaderFactory::SetRoot(const std::string& base)
{
    m_root = base.empty() ? "Shaders/" : base + "/Shaders/";
}

std::string CShaderFactory::KeyName(const char* name)
{
    std::string text = name ? name : "";
    // The folder goes before the extension, so a dot in a folder name cannot cut the text short.
    // "Fx.Old/Car.Body.vb" becomes "Car.Body.vb", then "Car.Body", and ends as "car.body".
    const size_t slash = text.find_last_of("/\\");
    if (slash != std::string::npos)
        text.erase(0, slash + 1);
    const size_t dot = text.find_last_of('.');
    if (dot != std::string::npos)
        text.erase(dot);
    // The character is taken as unsigned because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

uint32_t CShaderFactory::Key(const char* name)
{
    const std::string keyName = KeyName(name);
    return HashLittle(keyName.data(), keyName.size(), 0);
}

SShaderResource* CShaderFactory::GetVertexShader(const char* name)
{
    PROFILE_SCOPE("CShaderFactory::GetVertexShader", "GRAPHICS");
    return Get(name, true);
}

SShaderResource* CShaderFactory::GetFragmentShader(const char* name)
{
    PROFILE_SCOPE("CShaderFactory::GetFragmentShader", "GRAPHICS");
    return Get(name, false);
}

SShaderResource* CShaderFactory::Get(const char* name, bool vertex)
{
    if (!m_enabled)
        return nullptr;
    const std::string keyName = KeyName(name);
    const uint32_t key = HashLittle(keyName.data(), keyName.size(), 0);
    TCache& cache = vertex ? m_vertexShaders : m_fragmentShaders;
    // On a miss this is also the place where the new entry keeps the vector sorted. It stays valid
    // through the load, since nothing in between changes the cache.
    auto position = std::lower_bound(cache.begin(), cache.end(), key,
                                     [](const auto& entry, uint32_t value) { return entry.first < value; });
    if (position != cache.end() && position->first == key)
        return position->second;
    std::vector<uint8_t> bytes;
    SShaderResource* record = nullptr;
    if (LoadProgram(keyName, vertex ? ".vb" : ".fb", vertex, bytes))
        record = vertex ? CreateVertexShader(bytes.data(), bytes.size())
                        : CreatePixelShader(bytes.data(), bytes.size());
    // A failure is not cached, so the next request for the name tries the file again.
    if (!record)
    {
        DebugPrintf(vertex ? "Vertex shader could not be created: %s\n"
                           : "Fragment shader could not be created: %s\n",
                    name ? name : "");
        return nullptr;
    }
    cache.insert(position, {key, record});
    return record;
}

bool CShaderFactory::LoadProgram(const std::string& keyName, const char* extension, bool vertex,
                                 std::vector<uint8_t>& bytes)
{
    const std::string relative = m_root + keyName + extension;
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(relative) : relative;
    NLibrary::CFile file;
    if (!file.Open(path))
    {
        DebugPrintf("shader file does not exist: %s\n", path.c_str());
        return false;
    }
    const int64_t size = file.GetSize();
    // Rejects empty files and failed size queries as well as anything above 1048576 bytes, before
    // the buffer is sized from the value.
    if (size <= 0 || size > kMaxShaderFileBytes)
    {
        DebugPrintf(vertex ? "Failed to allocate memory for vertex program >>%s<<\nExiting\n"
                           : "Failed to allocate memory for fragment program >>%s<<\nExiting\n",
                    path.c_str());
        return false;
    }
    bytes.resize(size_t(size));
    size_t read = 0;
    file.Read(bytes.data(), 1, bytes.size(), &read);
    // A short read counts as failure, and the buffer is emptied so that no partial program is
    // passed on.
    if (read != bytes.size())
    {
        DebugPrintf("shader read failed: %s\n", path.c_str());
        bytes.clear();
        return false;
    }
    return true;
}
} // namespace NGraphicsEngine
