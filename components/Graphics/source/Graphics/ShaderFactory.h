#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace NGraphicsEngine
{
struct SShaderResource;

// Loads vertex and pixel programs by name ("Shaders/" + lower-cased file
// part + ".vb" or ".fb") and hands out one shared record per name. Main
// thread only; the caches have no lock.
class CShaderFactory : public CSingle<CShaderFactory>
{
public:
    CShaderFactory();
    ~CShaderFactory() override;
    CShaderFactory(const CShaderFactory&) = delete;
    CShaderFactory& operator=(const CShaderFactory&) = delete;

    // base + "/Shaders/", or "Shaders/" for an empty base.
    void SetRoot(const std::string& base);
    const std::string& GetRoot() const { return m_root; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }

    SShaderResource* GetVertexShader(const char* name);
    SShaderResource* GetFragmentShader(const char* name);

    // The lower-cased file part of a name, without folder and extension.
    static std::string KeyName(const char* name);
    static uint32_t Key(const char* name);

private:
    using TCache = std::vector<std::pair<uint32_t, SShaderResource*>>;
    SShaderResource* Get(const char* name, bool vertex);
    bool LoadProgram(const std::string& keyName, const char* extension, bool vertex,
                     std::vector<uint8_t>& bytes);

    std::string m_root = "Shaders/";
    TCache m_vertexShaders;
    TCache m_fragmentShaders;
    bool m_enabled = false;
};
} // namespace NGraphicsEngine
