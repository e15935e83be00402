#include "SampleGui.h"

#include "FontTool.h"
#include "SampleSecondDay.h"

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
    // The title's component, its tracks and the events that drive them.
    ID_COMPONENT,
    ID_SPINNER,
    ID_SPINNER_MATERIAL,
    ID_TRACK_FIRST,
    ID_TRACK_SECOND,
    ID_ANIMATE,
    ID_SPIN,
    ID_LOGIC_REPORT,
    ID_REPORT,
    ID_ACTIVATE_LAYER,
    ID_SET_SLIDE,
    ID_LOGIC_SLIDE,
    ID_LOGIC_HOLD,
    ID_PAUSE,
    ID_GOTOTIME,
    ID_RESUME,
    ID_HOLD_REPORT,
    ID_SLIDE_REPORT,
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

// A keyframe track of one channel: per key its time (milliseconds on the
// enclosing component's clock), its value and the two Bezier control values
// of the segment that starts there.
void AddTrack(NVrPres::SDocument& document, uint64_t id, const std::vector<int32_t>& times,
              const std::vector<float>& values, const std::vector<float>& first, const std::vector<float>& second)
{
    document.AddElement("animationtrack", id)
        .SetLong("atkeycount", int32_t(times.size()))
        .SetLongArray("atkeytime", times)
        .SetFloatArray("atkeyvalue", values)
        .SetFloatArray("atkeyc1", first)
        .SetFloatArray("atkeyc2", second);
}

// An action on a time context: "play", "pause" or "gototime".
NVrPres::SElement& AddTimeAction(NVrPres::SDocument& document, uint64_t id, const char* name, uint64_t target)
{
    return document.AddElement("event", id).SetString("name", name).SetRef("targetid", target);
}

NVrPres::STreeNode& ComponentNode(NVrPres::SDocument& document)
{
    for (NVrPres::STreeNode& node : document.m_Root.m_Children[0].m_Children)
        if (node.m_Id == ID_COMPONENT)
            return node;
    return document.m_Root.m_Children[0];
}

// The main menu's startup also measures its backdrop (the quad's packed
// vertices carried through the model's scale) and its title.
constexpr const char kMenuBoxes[] = R"lua(    local low, high = Vector:new( ), Vector:new( )
    local main = Presentation.scene.main
    main.backdrop:calcBBox( low, high )
    print( string.format( "backdrop box (%g %g %g)..(%g %g %g)", low.x, low.y, low.z, high.x, high.y, high.z ) )
    main.titlebox.title:calcBBoxSelf( low, high )
    print( string.format( "title box (%g %g %g)..(%g %g %g)", low.x, low.y, low.z, high.x, high.y, high.z ) )
)lua";

// The main menu's show also watches its title's component: the slide change
// and the activation that the show's own "set" events raise.
constexpr const char kMenuShown[] = R"lua(print( "main menu shown: " .. self.name )
if Tervok then print( "reload key " .. Tervok.GetKeyFromAction( "Reload", 1 ) ) end
local box = self.main.titlebox
if not titleboxWatched then
    titleboxWatched = true
    self:registerForEvent( box, "onslidechange", function( )
        print( string.format( "titlebox switched to slide %d", box.slide ) )
    end )
    self:registerForEvent( box, "oncomponentactivate", function( )
        print( string.format( "titlebox activated on slide %d", box.slide ) )
    end )
end)lua";

// The start choice comes an update after the show: the slide change has
// restarted the component's clock by then.
constexpr const char kMenuSlide[] = R"lua(local box = self.main.titlebox
print( string.format( "titlebox on slide %d at local time %.3f", box.slide, box:getTimeContext( ).time ) ))lua";

// Before the HUD lets the title's clock run on: where the start choice held it.
constexpr const char kMenuHeld[] = R"lua(local box = self.main.titlebox
print( string.format( "titlebox paused: %s, held at %.3f s", tostring( box:getTimeContext( ).paused ),
                      ( box.pausetime or 0 ) / 1000 ) ))lua";

// The loading screen's show: the build, the first setting, the screen and
// cursor as the UI sees them, the time of day, the photo size and uploads,
// and the sound core's speakers.
constexpr const char kLoadShown[] = R"lua(print( "loading screen shown: " .. self.name )
if Tervok then
    print( Tervok.GetVersionString( ) )
    print( "master volume " .. Tervok.GetSettingValue( 0 ) )
    local width, height = Tervok.GetScreenSize( )
    local x, y = Tervok.GetCursorPos( )
    local dx, dy = Tervok.GetCursorPosRel( )
    print( string.format( "screen %d x %d, cursor at %g %g, moved %g %g", width, height, x, y, dx, dy ) )
    local hours, minutes = Tervok.GetGameTime( )
    local photoWidth, photoHeight = Tervok.GetScreenshotResolution( )
    print( string.format( "game time %d:%02d, photos %d x %d, %d files uploading, screenshot uploading: %s", hours,
                          minutes, photoWidth, photoHeight, Tervok.GetNumFilesUploading( ),
                          tostring( Tervok.IsUploadingScreenShot( ) ) ) )
end
if LuaSoundInterface then
    print( "speaker mode " .. LuaSoundInterface:new( ):GetSpeakerModeString( "not known yet" ) )
end)lua";

// The loading screen reports its title's fade and its spinner's turn once
// the component's clock has run half a second.
constexpr const char kLoadReport[] = R"lua(if not titleReported then
    local box = self.main.titlebox
    local clock = box:getTimeContext( )
    if clock.time >= 0.5 then
        titleReported = true
        print( string.format( "loading title opacity %.3f at %.3f s, spinner turned %.3f", box.title.opacity,
                              clock.time, box.spinner.rotation.z ) )
    end
end)lua";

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

-- In HUD mode this presentation hears what the game announces. Handlers of
-- the contract run once per event: the contract gets its own copy.
function self:chat_update_text( event )
    local rows = Tervok.ChatGetNumTextRows( )
    if rows > 0 then
        local row = Tervok.ChatGetText( 0 )
        print( string.format( "chat row 0 of %d (colour %d): %s", rows, row.color, row.text ) )
    end
end

function self:chat_update_friends_list( event )
    if Tervok.ChatGetNumFriends( ) > 0 then
        local friend = Tervok.ChatGetFriend( 0 )
        print( "chat friend " .. friend.name .. ( friend.online and " online" or " offline" ) )
    end
end

function self:gui_show_notification( event )
    local notice = Tervok.GetServerMessage( )
    print( string.format( "notice %d \"%s\" for %g s in %d %d %d %d, network %s", notice.type, notice.text,
                          notice.timer, notice.color_r, notice.color_g, notice.color_b, notice.color_a,
                          Tervok.GetNetworkStatus( ) ) )
end

function self:gui_show_spotting_info( event )
    local spotted = Tervok.GetSpottingInfo( )
    for line = 0, 2 do
        print( "spotted: " .. spotted.facts_text[line] )
    end
end

local function missionNotice( what )
    print( what .. ": mission \"" .. Tervok.GetMission( ).name .. "\", objective \"" ..
           Tervok.GetObjective( ).name .. "\", notice \"" .. Tervok.GetNotice( ).txt .. "\"" )
end

function self:gui_show_mission_complete( event )
    missionNotice( "mission complete" )
end

function self:gui_show_objective_complete( event )
    missionNotice( "objective complete" )
end

function self:gui_scenario_show_objective( event )
    print( string.format( "scenario objective \"%s\", %d left, can resume: %s", Tervok.GetScenarioObjective( ),
                          Tervok.GetNumScenariosLeft( ), tostring( Tervok.GetCanResumeScenario( ) ) ) )
end

-- The kill page: the confirmed kill's facts at once, the service's score
-- once its answer has come; until then the page asks each frame.
local killPageWaits = false

function self:gui_show_confirmed_kill( event )
    local kill = Tervok.GetConfirmedKilInfo( )
    print( "kill page: " .. kill.facts_text[0] .. "; " .. kill.facts_text[1] .. "; " .. kill.shot_range_text[0] ..
           "; trophy shot " .. tostring( Tervok.GetConfirmKillAllowTrophyShot( ) ) )
    killPageWaits = true
end

function self:gui_game_update_event( event )
    if killPageWaits then
        local score = Tervok.GetConfirmKillScore( )
        if score ~= "" then
            killPageWaits = false
            print( "kill page score: " .. score )
        end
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
                               uint8_t shade, const std::string& startup = {})
{
    NVrPres::SDocument document;
    // No "duration": a scene's time window would switch the whole screen,
    // its contract included, off that long after it was first shown.
    document.AddElement("scene", ID_SCENE).SetString("name", name).SetColor("backgroundcolor", 16, 24, 32, 255);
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
        .SetVector("scale", 0.05f, 0.05f, 1, 0)
        .SetFloat("opacity", 100);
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
                   "function self:onInitialize( event )\n    print( \"" + name + " ready\" )\n" + startup +
                       "end\n");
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

    // The title lives on the timeline of a component of its own, which the
    // screens animate and switch.
    document.AddElement("component", ID_COMPONENT).SetString("name", "titlebox").SetLong("slide", 0);

    document.m_Root.m_Id = ID_SCENE;
    NVrPres::STreeNode layer{ID_LAYER, {}};
    layer.m_Children = {{ID_CAMERA, {}},
                        {ID_LIGHT, {}},
                        {ID_MODEL, {{ID_MATERIAL, {{ID_IMAGE, {}}}}}},
                        {ID_COMPONENT, {{ID_TEXT, {}}}}};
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
        .SetString("param1", kLoadShown)
        .SetRef("targetid", ID_SCENE)
        .SetBool("autodelete", false);
    // The show fades the title in: an eased segment to full opacity, then a
    // held one. Beside it a small spinner turns by its rotation velocity
    // (degrees a second), composed in an order of its own.
    document.AddElement("model", ID_SPINNER)
        .SetString("name", "spinner")
        .SetRef("modelbufref", ID_MODELBUFFER)
        .SetRefArray("materials", {ID_SPINNER_MATERIAL})
        .SetVector("position", 3.4f, -2.4f, 0, 0)
        .SetVector("scale", 0.3f, 0.3f, 1, 0)
        .SetVector("rotation", 0, 0, 0, 0)
        .SetULong("orientation", 1)
        .SetULong("rotationorder", 3)
        .SetVector("rotationvelocity", 0, 0, 90, 0);
    document.AddElement("material", ID_SPINNER_MATERIAL)
        .SetString("name", "spinner material")
        .SetColor("diffuse", 255, 200, 64, 255)
        .SetFloat("opacity", 100);
    AddTrack(document, ID_TRACK_FIRST, {0, 1500, 4000}, {0, 100, 100}, {0, 100, 100}, {100, 100, 100});
    document.AddElement("animateevent", ID_ANIMATE)
        .SetString("name", "animate")
        .SetRef("targetid", ID_TEXT)
        .SetString("param1", "opacity")
        .SetRefArray("tracksarray", {ID_TRACK_FIRST});
    // The track context learns of velocities from their writes, not from
    // the file: the show sets the spinner's again.
    document.AddElement("event", ID_SPIN)
        .SetString("name", "set")
        .SetRef("targetid", ID_SPINNER)
        .SetString("param1", "rotationvelocity")
        .SetVector("param2", 0, 0, 90, 0);
    document.AddLogicEvent(ID_LOGIC_SCRIPTLET)
        .SetString("name", "frontend_show_loadscreen_event")
        .SetRefArray("resultslist", {ID_SCRIPTLET, ID_ANIMATE, ID_SPIN});
    document.AddElement("event", ID_REPORT)
        .SetString("name", "scriptlet")
        .SetString("param1", kLoadReport)
        .SetRef("targetid", ID_SCENE)
        .SetBool("autodelete", false);
    document.AddLogicEvent(ID_LOGIC_REPORT)
        .SetString("name", "gui_game_update_event")
        .SetRefArray("resultslist", {ID_REPORT});
    ComponentNode(document).m_Children.push_back({ID_SPINNER, {{ID_SPINNER_MATERIAL, {}}}});
    return document;
}

NVrPres::SDocument BuildMainMenu(const std::string& rgfPath)
{
    NVrPres::SDocument document = BuildScreen("main_menu", rgfPath, "Tervok", 160, kMenuBoxes);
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
        .SetString("scriptdata", std::string(kMenuInputScript) + SecondDayMenuScript());
    // The run's trace shows the menu coming up and giving way to the HUD.
    document.AddElement("event", ID_SCRIPTLET)
        .SetString("name", "scriptlet")
        .SetString("param1", kMenuShown)
        .SetRef("targetid", ID_SCENE)
        .SetBool("autodelete", false);
    // The menu's later rules are addressed to its contract: the game's UI
    // events reach the presentation and, as a copy, the contract, and a rule
    // for any target would act on both. The show comes before the first
    // update has filed the contract, so it has no copy and keeps its rule
    // for any target.
    //
    // The show activates the title's layer (so its component hears
    // "oncomponentactivate") and switches the component to slide 1, which
    // restarts its clock. The slide's animation starts from the slide
    // change: the show's own results all precede the change they raise.
    AddSetActive(document, ID_ACTIVATE_LAYER, ID_LAYER, true);
    document.AddElement("event", ID_SET_SLIDE)
        .SetString("name", "set")
        .SetRef("targetid", ID_COMPONENT)
        .SetString("param1", "slide")
        .SetLong("param2", 1);
    document.AddLogicEvent(ID_LOGIC_SCRIPTLET)
        .SetString("name", "frontend_show_main_event")
        .SetRefArray("resultslist", {ID_SCRIPTLET, ID_ACTIVATE_LAYER, ID_SET_SLIDE});
    // Slide 1: the title drops into place (held x, eased y).
    AddTrack(document, ID_TRACK_FIRST, {0, 1000}, {-3.6f, -3.6f}, {-3.6f, -3.6f}, {-3.6f, -3.6f});
    AddTrack(document, ID_TRACK_SECOND, {0, 1000, 2500}, {3.4f, 2.6f, 2.6f}, {2.8f, 2.6f, 2.6f},
             {2.6f, 2.6f, 2.6f});
    document.AddElement("animateevent", ID_ANIMATE)
        .SetString("name", "animate")
        .SetRef("targetid", ID_TEXT)
        .SetString("param1", "position")
        .SetRefArray("tracksarray", {ID_TRACK_FIRST, ID_TRACK_SECOND});
    document.AddLogicEvent(ID_LOGIC_SLIDE)
        .SetString("name", "onslidechange")
        .SetRef("targetid", ID_COMPONENT)
        .SetRefArray("resultslist", {ID_ANIMATE});
    // The start choice holds the title's clock and moves it to 1.5 s.
    document.AddElement("event", ID_SLIDE_REPORT)
        .SetString("name", "scriptlet")
        .SetString("param1", kMenuSlide)
        .SetRef("targetid", ID_SCENE)
        .SetBool("autodelete", false);
    AddTimeAction(document, ID_PAUSE, "pause", ID_COMPONENT);
    AddTimeAction(document, ID_GOTOTIME, "gototime", ID_COMPONENT).SetFloat("time", 1.5f);
    document.AddLogicEvent(ID_LOGIC_HOLD)
        .SetString("name", "onSelect")
        .SetRef("targetid", ID_CONTRACT)
        .SetRefArray("resultslist", {ID_SLIDE_REPORT, ID_PAUSE, ID_GOTOTIME});
    AddTimeAction(document, ID_RESUME, "play", ID_COMPONENT);
    document.AddElement("event", ID_HOLD_REPORT)
        .SetString("name", "scriptlet")
        .SetString("param1", kMenuHeld)
        .SetRef("targetid", ID_SCENE)
        .SetBool("autodelete", false);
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
        .SetRef("targetid", ID_CONTRACT)
        .SetRefArray("resultslist", {ID_HOLD_REPORT, ID_SCRIPTLET_LEFT, ID_LEAVE_HIDE_LAYER, ID_RESUME});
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
