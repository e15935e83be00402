/*
 * Checks how shader names are turned into cached programs and what happens when that fails.
 * Requests go through the factory that the engine sets up, which reduces a name to a key, looks in
 * its root folder and compiles what it finds. Successful loads are shared between later requests,
 * failures are tried again. The settings test replaces the fixture's engine, because the factory
 * reads its settings when the system is initialized.
 */
#include "GraphicsTestSupport.h"

#include "Base/PropertyContainer.h"

#include <fstream>

using namespace NGraphicsEngine;

using ShaderFactoryTest = GraphicsEngineFixture;

TEST_F(ShaderFactoryTest, NamesMeetInOneEntryWhateverTheirFolderExtensionAndCase)
{
    CShaderFactory& factory = *CShaderFactory::GetInstance();
    EXPECT_EQ(CShaderFactory::KeyName("effects\\Smoke.vb"), "smoke");
    EXPECT_EQ(CShaderFactory::KeyName("a/b.c/Smoke"), "smoke");
    SShaderResource* first = factory.GetVertexShader("some/folder\\TEST.vb");
    ASSERT_TRUE(first);
    EXPECT_EQ(factory.GetVertexShader("test"), first);
    EXPECT_NE(factory.GetFragmentShader("Test"), nullptr);
}

TEST_F(ShaderFactoryTest, SettingsChooseTheFolderAndCanSwitchTheFactoryOff)
{
    // The old engine goes first, so that two of them never exist side by side.
    engine.reset();
    CPropertyContainer settings;
    CPropertyContainer shaders;
    CPropertyValue path;
    path.SetString(folder.string());
    shaders.SetValueByName("path", path);
    settings.SetChild(CPropertyContainer::MakeKey("Shaders"), shaders);
    engine = std::make_unique<CGraphicsEnginePC_D3D>();
    ASSERT_TRUE(engine->InitializeSystem(&settings));
    EXPECT_EQ(CShaderFactory::GetInstance()->GetRoot(), folder.string() + "/Shaders/");
    EXPECT_NE(CShaderFactory::GetInstance()->GetVertexShader("test"), nullptr);

    engine.reset();
    CPropertyValue off;
    off.SetInt(0);
    shaders.SetValueByName("enabled", off);
    settings.SetChild(CPropertyContainer::MakeKey("Shaders"), shaders);
    engine = std::make_unique<CGraphicsEnginePC_D3D>();
    ASSERT_TRUE(engine->InitializeSystem(&settings));
    GraphicsDiagnostics().clear();
    EXPECT_EQ(CShaderFactory::GetInstance()->GetVertexShader("test"), nullptr);
    EXPECT_TRUE(GraphicsDiagnostics().empty()); // no file was looked for
}

TEST_F(ShaderFactoryTest, MissingBrokenAndOversizedFilesAreReportedEveryTimeAndNeverCached)
{
    CShaderFactory& factory = *CShaderFactory::GetInstance();
    // The second round would find no diagnostics if the first failure had been remembered.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        GraphicsDiagnostics().clear();
        EXPECT_EQ(factory.GetVertexShader("nowhere"), nullptr);
        EXPECT_TRUE(GraphicsDiagnosticsContain("shader file does not exist"));
        EXPECT_TRUE(GraphicsDiagnosticsContain("Vertex shader could not be created: nowhere"));
    }
    // The temporary stream closes at the end of the statement, so the whole text is on disk before
    // the factory reads it.
    std::ofstream(folder / "Shaders" / "broken.fb") << "void main() { oC0 = notDeclared; }\n";
    GraphicsDiagnostics().clear();
    EXPECT_EQ(factory.GetFragmentShader("broken"), nullptr);
    EXPECT_TRUE(GraphicsDiagnosticsContain("notDeclared"));
    EXPECT_TRUE(GraphicsDiagnosticsContain("Fragment shader could not be created: broken"));

    // Fixed on disk, it loads on the next request.
    std::ofstream(folder / "Shaders" / "broken.fb") << "void main() { oC0 = vec4(1.0); }\n";
    EXPECT_NE(factory.GetFragmentShader("broken"), nullptr);

    // One byte more than 1 MiB, 1048577 in all, which takes the file just past the size the
    // factory accepts.
    std::ofstream(folder / "Shaders" / "huge.vb") << std::string((1 << 20) + 1, ' ');
    GraphicsDiagnostics().clear();
    EXPECT_EQ(factory.GetVertexShader("huge"), nullptr);
    EXPECT_TRUE(GraphicsDiagnosticsContain("Vertex shader could not be created: huge"));
}
