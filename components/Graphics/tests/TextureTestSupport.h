/*
 * Gives texture tests a running engine and an on-disk data folder. SetUp points the path manager
 * at that folder and fills in two solid cube maps; a test can add files with WriteData and then
 * calls Start, which creates, registers and initializes the texture manager. TearDown releases
 * everything in the opposite order.
 */
#pragma once
#include "GraphicsTestSupport.h"

#include "Base/PathManager.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "TextureTool.h"

#include <fstream>
#include <memory>

// A graphics engine, a path manager whose data root is the test's folder and
// a texture manager started on it.
class TextureManagerFixture : public GraphicsEngineFixture
{
protected:
    void SetUp() override
    {
        GraphicsEngineFixture::SetUp();
        paths = std::make_unique<CPathManager>();
        CPathManager::SetInstance(paths.get());
        paths->SetDirectory(CPathManager::KeyOf("MasterRoot"), data().string() + "/");
        for (const char* name : {"GenericEnvCube_dif.dds", "GlossyEnvCube_dif.dds"})
            WriteData(std::string("Textures/") + name,
                      NTextureTool::BuildSolidDds(NTextureTool::kCubeEdge, NTextureTool::kCubeEdge,
                                                  NPlatform::D3DFMT_A8R8G8B8, NTextureTool::kCubeLevels,
                                                  true));
    }

    void TearDown() override
    {
        // The texture manager goes while the path manager and engine still exist. If Start was
        // never called, this does nothing.
        textures.reset();
        CPathManager::SetInstance(nullptr);
        paths.reset();
        GraphicsEngineFixture::TearDown();
    }

    std::filesystem::path data() const { return folder / "data"; }

    void WriteData(const std::string& relative, const std::vector<uint8_t>& bytes) const
    {
        const std::filesystem::path path = data() / relative;
        // An ofstream does not create folders, so a relative path such as Textures/name.dds needs
        // its parent made first.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // A started manager; settings as InitializeSystem takes them.
    NGraphicsEngine::CTextureManager& Start(const CPropertyContainer* settings = nullptr)
    {
        // A second call destroys the earlier manager, so references returned before it become
        // invalid.
        textures = std::make_unique<NGraphicsEngine::CTextureManager>();
        NGraphicsEngine::CTextureManager::SetInstance(textures.get());
        EXPECT_TRUE(textures->InitializeSystem(settings));
        return *textures;
    }

    std::unique_ptr<CPathManager> paths;
    std::unique_ptr<NGraphicsEngine::CTextureManager> textures;
};
