#include "SampleGui.h"

#include "FontTool.h"

#include "GameSystem/Resources/SarcFile.h"

#include <cstring>
#include <filesystem>

namespace NSampleData
{
namespace
{
constexpr uint32_t kQuadKey = 1;
constexpr uint32_t kImageKey = 2;
constexpr int kImageSize = 16;

template <class T> void AppendBytes(std::vector<uint8_t>& bytes, T value)
{
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// A square of side 2 facing the camera in the model-buffer layout: a vertex
// count, per vertex the position, a texture-coordinate triple and a pair,
// then one subset of two triangles.
std::vector<uint8_t> QuadVertices()
{
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    std::vector<uint8_t> bytes;
    AppendBytes(bytes, uint32_t(4));
    for (const auto& corner : corners)
    {
        for (float value :
             {corner[0], corner[1], 0.0f, (corner[0] + 1) / 2, (1 - corner[1]) / 2, 0.0f, 0.0f, 0.0f})
            AppendBytes(bytes, value);
    }
    AppendBytes(bytes, uint32_t(1));
    AppendBytes(bytes, uint32_t(2));
    for (uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
        AppendBytes(bytes, index);
    return bytes;
}

// A checker of two colours, RGBA.
std::vector<uint8_t> CheckerPixels(uint8_t shade)
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kImageSize; ++y)
        for (int x = 0; x < kImageSize; ++x)
        {
            const uint8_t value = ((x / 4 + y / 4) % 2) ? shade : uint8_t(255 - shade);
            pixels.insert(pixels.end(), {value, value, value, 255});
        }
    return pixels;
}

enum : uint64_t
{
    ID_SCENE = 1,
    ID_LAYER,
    ID_CAMERA,
    ID_LIGHT,
    ID_MODEL,
    ID_MATERIAL,
    ID_IMAGE,
    ID_TEXT,
    ID_BEHAVIOR,
    ID_MODELBUFFER,
    ID_IMAGEBUFFER,
    ID_SCRIPTBUFFER,
    ID_LOGIC_SHOW,
    ID_LOGIC_HIDE,
    ID_SCRIPTLET,
    ID_LOGIC_SCRIPTLET,
    ID_HIGHLIGHT,
    ID_GLOW,
    ID_CONTRACT,
    ID_CONTRACT_SCRIPT,
    ID_SHOW_LAYER,
    ID_SHOW_TEXT,
    ID_HIDE_LAYER,
    ID_SCRIPTLET_LEFT,
    ID_LOGIC_SCRIPTLET_LEFT,
    ID_LEAVE_HIDE_LAYER,
};

// An action of logic: "set" of the target's "active".
void AddSetActive(NVrPres::SDocument& document, uint64_t id, uint64_t target, bool active)
{
    document.AddElement("event", id)
        .SetString("name", "set")
        .SetRef("targetid", target)
        .SetString("param1", "active")
        .SetBool("param2", active);
}

// The main menu's input script: "onUp" and "onDown" come to the contract
// from the game; each moves the highlight and tints its material, and a
// step down clicks where the game's sound interface is open.
constexpr const char kMenuInputScript[] = R"(function self:onInitialize( event )
end

local function move( step, red )
    local highlight = Presentation.scene.main.highlight
    highlight.position.y = highlight.position.y + step
    highlight.glow.diffuse.r = red
    print( "highlight at " .. highlight.position:tostring( ) .. ", " .. highlight.glow.diffuse:tostring( ) )
end

function self:onUp( event )
    move( 40, 255 )
end

function self:onDown( event )
    move( -40, 128 )
    -- The game's click (interface bank 25, sound 0) on the menu layer.
    if LuaSoundInterface then
        LuaSoundInterface:new( ):PlaySoundAtLayer( 25, 0 )
    end
end

function self:onSelect( event )
    Tervok.StartGame( )
    print( "start chosen, can continue hunting: " .. tostring( Tervok.CanContinueHunting( ) ) )
    local x, y, z, heading = Tervok.GetPlayerPos( )
    print( string.format( "player at %.1f %.1f %.1f, heading %.2f, %d map icons", x, y, z, heading,
                          Tervok.GetNumMapIcons( ) ) )
    local categories = Tervok.GetCategoryList( 0 )
    local weapons = Tervok.GetCategoryItems( 1 )
    local first = Tervok.GetItemInfo( weapons.infos[0] )
    print( categories.count .. " item categories, " .. categories.infos[1] .. ": " .. weapons.count ..
           " (" .. first.name .. ", " .. first.size_x .. "x" .. first.size_y .. "), in use: " ..
           Tervok.GetEquippedItemInfoLine( ) .. ", range " .. Tervok.GetRangeInMeters( ) )
end
)";

// The common screen: a scene with one layer holding a camera, a light, a
// textured quad and a text, and a behaviour whose script starts the screen.
// Both file forms read alike: vectors keep w at 0 (the XML form has none),
// each material stands under its model and each image under its material,
// and logic results are action events.
NVrPres::SDocument BuildScreen(const std::string& name, const std::string& rgfName, const std::string& title,
                               uint8_t shade)
{
    NVrPres::SDocument document;
    document.AddElement("scene", ID_SCENE)
        .SetString("name", name)
        .SetColor("backgroundcolor", 16, 24, 32, 255)
        .SetLong("duration", 10000);
    document.AddElement("layer", ID_LAYER)
        .SetString("name", "main")
        .SetFloat("layerwidth", 1024)
        .SetFloat("layerheight", 768)
        .SetBool("transparent", true);
    document.AddElement("camera", ID_CAMERA)
        .SetString("name", "camera")
        .SetVector("position", 0, 0, -5, 0)
        .SetFloat("fov", 60)
        .SetFloat("clipnear", 0.1f)
        .SetFloat("clipfar", 100);
    document.AddElement("light", ID_LIGHT)
        .SetString("name", "light")
        .SetColor("diffuse", 255, 255, 255, 255)
        .SetFloat("brightness", 1)
        .SetFloat("range", 50);
    document.AddElement("model", ID_MODEL)
        .SetString("name", "backdrop")
        .SetRef("modelbufref", ID_MODELBUFFER)
        .SetRefArray("materials", {ID_MATERIAL})
        .SetVector("scale", 4, 3, 1, 0);
    document.AddElement("material", ID_MATERIAL)
        .SetString("name", "backdrop material")
        .SetRefArray("textures", {ID_IMAGE})
        .SetColor("diffuse", 255, 255, 255, 255)
        .SetFloat("opacity", 100);
    document.AddElement("image", ID_IMAGE)
        .SetString("name", "backdrop image")
        .SetRef("imagebufref", ID_IMAGEBUFFER)
        .SetFloat("scaleu", 1)
        .SetFloat("scalev", 1);
    document.AddElement("text", ID_TEXT)
        .SetString("name", "title")
        .SetString("textstring", title)
        .SetString("font", "sample")
        .SetFloat("size", 8)
        .SetColor("textcolor", 255, 240, 200, 255)
        // In the layer's plane at its top left, glyph texels scaled to
        // layer units.
        .SetUChar("renderstyle", 2)
        .SetVector("position", -3.6f, 2.6f, 0, 0)
        .SetVector("scale", 0.05f, 0.05f, 1, 0);
    document.AddElement("behavior", ID_BEHAVIOR)
        .SetString("name", "startup")
        .SetRef("scriptbufref", ID_SCRIPTBUFFER);
    document.AddElement("modelbuffer", ID_MODELBUFFER)
        .SetString("name", "quad")
        .SetString("vrsourcefilepath", rgfName)
        .SetLong("bufferindex", kQuadKey);
    document.AddElement("imagebuffer", ID_IMAGEBUFFER)
        .SetString("name", "checker")
        .SetString("vrsourcefilepath", rgfName)
        .SetLong("bufferindex", kImageKey)
        .SetLong("width", kImageSize)
        .SetLong("height", kImageSize)
        .SetBool("hasalpha", true);
    document.AddElement("scriptbuffer", ID_SCRIPTBUFFER)
        .SetString("name", "startup script")
        .SetString("scripttype", "Lua")
        .SetString("scriptname", "startup.lua")
        .SetLong("scriptversion", 1)
        .SetString("scriptdata",
                   "function self:onInitialize( event )\n    print( \"" + name + " ready\" )\nend\n");
    AddSetActive(document, ID_SHOW_LAYER, ID_LAYER, true);
    AddSetActive(document, ID_SHOW_TEXT, ID_TEXT, true);
    AddSetActive(document, ID_HIDE_LAYER, ID_LAYER, false);
    document.AddLogicEvent(ID_LOGIC_SHOW)
        .SetString("name", "show")
        .SetRef("targetid", ID_SCENE)
        .SetRefArray("resultslist", {ID_SHOW_LAYER, ID_SHOW_TEXT});
    document.AddLogicEvent(ID_LOGIC_HIDE)
        .SetString("name", "hide")
        .SetRef("targetid", ID_SCENE)
        .SetRefArray("resultslist", {ID_HIDE_LAYER});

    document.m_Root.m_Id = ID_SCENE;
    NVrPres::STreeNode layer{ID_LAYER, {}};
    layer.m_Children = {
        {ID_CAMERA, {}}, {ID_LIGHT, {}}, {ID_MODEL, {{ID_MATERIAL, {{ID_IMAGE, {}}}}}}, {ID_TEXT, {}}};
    document.m_Root.m_Children = {layer, {ID_BEHAVIOR, {}}};
    document.m_Blocks = {{kQuadKey, 0, QuadVertices()}, {kImageKey, 0, CheckerPixels(shade)}};
    return document;
}

// Both forms, binary and XML, with their buffer file.
bool WriteScreen(const std::filesystem::path& folder, const std::string& name,
                 const NVrPres::SDocument& document, std::string& error)
{
    std::string bytes;
    std::string xml;
    return NVrPres::WriteBGF(document, false, 4, bytes, error) &&
           NVrPres::WriteFile((folder / (name + ".bgf")).string(), bytes, error) &&
           NVrPres::WriteXGF(document, xml, error) &&
           NVrPres::WriteFile((folder / (name + ".xgf")).string(), xml, error) &&
           NVrPres::WriteFile((folder / (name + ".rgf")).string(), NVrPres::WriteRGF(document.m_Blocks),
                              error);
}
// The game's form: the set gui/<name>.bl (stored compressed as .blz) holds
// the presentation as "<name>.agui"; its buffer file lies loose in gui/,
// named from the working folder.
bool WritePackedScreen(const std::string& folder, const std::string& name, const NVrPres::SDocument& document,
                       std::string& error)
{
    const std::filesystem::path gui = std::filesystem::path(folder) / "gui";
    std::string bytes;
    std::string packed;
    CSarcWriter writer;
    return NVrPres::WriteBGF(document, false, 4, bytes, error) &&
           writer.Add("gui\\" + name + ".agui", bytes, error) && writer.BuildCompressed(packed, 6, error) &&
           NVrPres::WriteFile((gui / (name + ".blz")).string(), packed, error) &&
           NVrPres::WriteFile((gui / (name + ".rgf")).string(), NVrPres::WriteRGF(document.m_Blocks), error);
}
} // namespace

// The loading screen also answers its show event with a scriptlet; in the
// game it also shows the build's version, the master volume and the speaker
// set-up. The key map arrives with the first pause, so the main menu shows
// the key that reloads.
NVrPres::SDocument BuildLoadScreen(const std::string& rgfPath)
{
    NVrPres::SDocument document = BuildScreen("loadscreen", rgfPath, "Loading...", 64);
    document.AddElement("event", ID_SCRIPTLET)
        .SetString("name", "scriptlet")
        .SetString("param1", "print( \"loading screen shown: \" .. self.name ) "
                             "if Tervok then print( Tervok.GetVersionString( ) ) "
                             "print( \"master volume \" .. Tervok.GetSettingValue( 0 ) ) end "
                             "if LuaSoundInterface then print( \"speaker mode \" .. "
                             "LuaSoundInterface:new( ):GetSpeakerModeString( \"not known yet\" ) ) end")
        .SetRef("targetid", ID_SCENE)
        .SetBool("autodelete", false);
    document.AddLogicEvent(ID_LOGIC_SCRIPTLET)
        .SetString("name", "frontend_show_loadscreen_event")
        .SetRefArray("resultslist", {ID_SCRIPTLET});
    return document;
}

NVrPres::SDocument BuildMainMenu(const std::string& rgfPath)
{
    NVrPres::SDocument document = BuildScreen("main_menu", rgfPath, "Tervok", 160);
    document.AddElement("group", ID_HIGHLIGHT)
        .SetString("name", "highlight")
        .SetVector("position", 0, 0, 0, 0);
    document.AddElement("material", ID_GLOW).SetString("name", "glow").SetColor("diffuse", 64, 64, 64, 255);
    document.AddElement("contract", ID_CONTRACT)
        .SetString("name", "menu input")
        .SetString("_AKContractClass", "UIContract")
        .SetRef("scriptbufref", ID_CONTRACT_SCRIPT);
    document.AddElement("scriptbuffer", ID_CONTRACT_SCRIPT)
        .SetString("name", "menu input script")
        .SetString("scripttype", "Lua")
        .SetString("scriptname", "menu_input.lua")
        .SetLong("scriptversion", 1)
        .SetString("scriptdata", kMenuInputScript);
    // The run's trace shows the menu coming up and giving way to the HUD.
    document.AddElement("event", ID_SCRIPTLET)
        .SetString("name", "scriptlet")
        .SetString("param1", "print( \"main menu shown: \" .. self.name ) "
                             "print( \"reload key \" .. Tervok.GetKeyFromAction( \"Reload\", 1 ) )")
        .SetRef("targetid", ID_SCENE)
        .SetBool("autodelete", false);
    document.AddLogicEvent(ID_LOGIC_SCRIPTLET)
        .SetString("name", "frontend_show_main_event")
        .SetRefArray("resultslist", {ID_SCRIPTLET});
    document.AddElement("event", ID_SCRIPTLET_LEFT)
        .SetString("name", "scriptlet")
        .SetString("param1", "print( \"main menu left for the HUD: \" .. self.name )")
        .SetRef("targetid", ID_SCENE)
        .SetBool("autodelete", false);
    // Leaving for the HUD hides the menu's layer, so the world shows again.
    // An event of its own: each result belongs to one logic event.
    AddSetActive(document, ID_LEAVE_HIDE_LAYER, ID_LAYER, false);
    document.AddLogicEvent(ID_LOGIC_SCRIPTLET_LEFT)
        .SetString("name", "gui_show")
        .SetRefArray("resultslist", {ID_SCRIPTLET_LEFT, ID_LEAVE_HIDE_LAYER});
    document.m_Root.m_Children[0].m_Children.push_back({ID_HIGHLIGHT, {{ID_GLOW, {}}}});
    document.m_Root.m_Children.push_back({ID_CONTRACT, {}});
    return document;
}

bool WriteSampleGui(const std::string& folder, std::string& error)
{
    const std::filesystem::path gui = std::filesystem::path(folder) / "gui" / "src";
    std::error_code code;
    std::filesystem::create_directories(gui, code);
    if (code)
    {
        error = "cannot make " + gui.string() + ": " + code.message();
        return false;
    }
    // The menu's input bindings: action names of the player's map and the UI
    // events they stand for.
    const std::string bindings = R"(<object name="gui_input">
  <object name="up"><value name="action" type="string">GUI_UP</value><value name="event" type="string">onUp</value><value name="contract" type="string">UIContract</value></object>
  <object name="down"><value name="action" type="string">GUI_DOWN</value><value name="event" type="string">onDown</value><value name="contract" type="string">UIContract</value></object>
  <object name="select"><value name="action" type="string">GUI_OK</value><value name="event" type="string">onSelect</value><value name="contract" type="string">UIContract</value></object>
</object>
)";
    // The shared font set holds no fonts yet.
    CSarcWriter fonts;
    std::string packedFonts;
    std::filesystem::create_directories(std::filesystem::path(folder) / "gui" / "fonts", code);
    if (!NVrPres::WriteFile((std::filesystem::path(folder) / "gui" / "gui_input.xml").string(), bindings,
                            error) ||
        !fonts.BuildCompressed(packedFonts, 6, error) ||
        !NVrPres::WriteFile((std::filesystem::path(folder) / "gui" / "fonts" / "fonts.blz").string(),
                            packedFonts, error))
        return false;
    // The texts' font by its own name and by the screens' font key (name and size).
    // The engine windows' default text style font.
    return NFontTool::WriteSampleFont(folder, "sample", error) &&
           NFontTool::WriteSampleFont(folder, "sample_8", error) &&
           NFontTool::WriteSampleEngineFont(folder, "Font/Terminal_9_dif", error) &&
           WriteScreen(gui, "loadscreen", BuildLoadScreen("loadscreen.rgf"), error) &&
           WriteScreen(gui, "main_menu", BuildMainMenu("main_menu.rgf"), error) &&
           WritePackedScreen(folder, "loadscreen", BuildLoadScreen("gui/loadscreen.rgf"), error) &&
           WritePackedScreen(folder, "main_menu", BuildMainMenu("gui/main_menu.rgf"), error);
}
} // namespace NSampleData
