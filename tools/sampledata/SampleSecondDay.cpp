/*
 * Supplies what a scripted second day of play needs: a Lua script that reacts to menu, inventory,
 * map and key events, a step script that presses the keys raising them, and flat textures for the
 * map and item icon. The two scripts depend on each other. The number of DOWN presses in the step
 * script selects an entry by its position in the Lua table, and its waits leave time for the Lua
 * side to advance its own steps on game updates. A change to the entries or their order therefore
 * has to be made in both.
 */
#include "SampleSecondDay.h"

#include "TextureTool.h"

#include <fstream>
#include <vector>

namespace NSampleData
{
namespace
{
// The pause menu's entries, chosen with "onDown" from the first and taken
// with "onSelect"; the menu's exit stays last.
constexpr const char kSecondDayMenuScript[] = R"lua(
local pauseEntries = { "resume", "reset the reload keys", "go to the camp", "go to the lodge", "exit" }
local pauseMenuOpen = false
local pauseChoice = 1
local optionsShown = false
local reloadMapping = false
-- The start's own inventory event: the start chooses its equipment itself.
local startInventoryPending = false
local inventoryStep = nil
local scentBottle = -1
local mapStep = nil
local travelStep = nil

local function showOptions( )
    for kind = 0, 5 do
        print( string.format( "setting %d is %d, default %d", kind, Tervok.GetSettingValue( kind ),
                              Tervok.GetDefaultSettingValue( kind ) ) )
    end
    local set = Tervok.SetSettingValue( 0, 80 )
    print( string.format( "master volume %d (set: %s), settings saved: %s", Tervok.GetSettingValue( 0 ),
                          tostring( set ), tostring( Tervok.SaveSettings( ) ) ) )
    local key = Tervok.GetDefaultKeyFromAction( "Reload", 1 )
    local onKey = Tervok.GetActionsFromKey( "Reload", key )
    local linked = Tervok.GetLinkedActionsFromAction( "Reload" )
    print( string.format( "Reload: default key %s, %d other actions on it, %d linked actions", key, onKey.count,
                          linked.count ) )
    -- The capture takes the next key pressed in the game.
    Tervok.MapAction( "Reload", 2 )
    reloadMapping = true
    print( "Reload's second key asked for" )
end

local function leavePauseMenu( )
    pauseMenuOpen = false
    local sound = LuaSoundInterface and LuaSoundInterface:new( )
    if sound then
        sound:ResetLayer( 2 )
        sound:ResetAllLayers( )
    end
    Tervok.ResumeGame( )
    print( "pause menu left, the game resumes" )
end

local function reloadKeys( )
    return Tervok.GetKeyFromAction( "Reload", 1 ) .. " and " .. Tervok.GetKeyFromAction( "Reload", 2 )
end

local function resetReloadKeys( )
    local second = Tervok.GetKeyFromAction( "Reload", 2 )
    Tervok.UnmapAction( "Reload", second )
    print( "Reload unmapped from " .. second .. ": " .. reloadKeys( ) )
    Tervok.ResetActionToDefaultKeys( "Reload" )
    print( "Reload reset to its default keys: " .. reloadKeys( ) )
    -- The unmapping changed the confirmed keys; the cancel drops the reset.
    Tervok.CancelKeyMapping( )
    Tervok.CancelCurrentKeyMapping( )
    print( "key mapping cancelled: " .. reloadKeys( ) )
end

function self:onPause( event )
    pauseMenuOpen = true
    pauseChoice = 1
    print( "pause menu open" )
    if LuaSoundInterface then
        LuaSoundInterface:new( ):PlayMusic( 25, 0 )
    end
    if not optionsShown then
        optionsShown = true
        showOptions( )
    end
end

local menuDown = self.onDown
function self:onDown( event )
    if pauseMenuOpen then
        pauseChoice = math.min( pauseChoice + 1, table.getn( pauseEntries ) )
        print( "pause menu at \"" .. pauseEntries[ pauseChoice ] .. "\"" )
    end
    menuDown( self, event )
end

local menuSelect = self.onSelect
function self:onSelect( event )
    if not pauseMenuOpen then
        startInventoryPending = true
        menuSelect( self, event )
        return
    end
    local choice = pauseEntries[ pauseChoice ]
    print( "pause menu: " .. choice )
    if choice == "exit" then
        Tervok.ExitGame( )
    elseif choice == "go to the camp" then
        campsBefore = Tervok.GetCampCount( )
        travelUpdates = 0
        print( string.format( "%d camps, %d first aid kits", campsBefore, Tervok.GetFirstAidKitCount( ) ) )
        Tervok.ContinueHunting( )
        travelStep = "continued"
    elseif choice == "go to the lodge" then
        Tervok.GoLodge( )
        leavePauseMenu( )
    else
        if choice == "reset the reload keys" then
            resetReloadKeys( )
        end
        leavePauseMenu( )
    end
end

function self:gui_key_mapped_ok( event )
    if not reloadMapping then
        return
    end
    reloadMapping = false
    print( "key captured, pending key " .. Tervok.GetPendingKey( ) )
    Tervok.ApplyPendingKey( )
    Tervok.ConfirmKeyMapping( )
    print( "Reload mapped to " .. reloadKeys( ) .. ", settings saved: " .. tostring( Tervok.SaveSettings( ) ) )
end

function self:gui_key_mapped_failed( event )
    if reloadMapping then
        reloadMapping = false
        print( "Reload's second key refused" )
    end
end

function self:gui_show_consumable( event )
    print( string.format( "consumable in use: %s, %d uses left, %d in the backpack; range %d m, %d ft",
                          tostring( Tervok.IsEquipedItemAConsumable( ) ), Tervok.GetNumUsesLeftInEquipedItem( ),
                          Tervok.GetNumUsesLeftOfEquipedItemInBackpack( ), Tervok.GetRangeInMeters( ),
                          Tervok.GetRangeInFeet( ) ) )
end

local function itemNames( list )
    local names = { }
    for i = 0, list.count - 1 do
        table.insert( names, Tervok.GetItemInfo( list.infos[ i ] ).name )
    end
    return list.count .. " (" .. table.concat( names, ", " ) .. ")"
end

local function showInventory( )
    local items = Tervok.GetInventoryItems( )
    print( "inventory items: " .. itemNames( items ) )
    print( "clothes: " .. itemNames( Tervok.GetClothItems( ) ) )
    print( string.format( "pocket slots %d, slots locked: %s", Tervok.GetPocketSlots( ),
                          tostring( Tervok.GetInventorySlotLocked( 0 ) ) ) )
    for i = 0, items.count - 1 do
        local item = Tervok.GetItemInfo( items.infos[ i ] )
        if item.name == "Scent bottle" then
            scentBottle = items.infos[ i ]
            -- The other of the two small items' slots.
            local slot = item.equ_pos == 8 and 9 or 8
            if Tervok.CanUseItemSlot( scentBottle, slot ) then
                Tervok.UpdateItem( scentBottle, item.flipped, item.inv_pos, slot )
                print( string.format( "scent bottle moved from slot %d to slot %d", item.equ_pos, slot ) )
            end
        end
    end
end

function self:gui_enter_inventory( event )
    if startInventoryPending then
        startInventoryPending = false
        return
    end
    Tervok.EnterInventory( )
    inventoryStep = "entering"
end

function self:onBack( event )
    if inventoryStep == "open" then
        Tervok.ExitInventory( )
        inventoryStep = "leaving"
    end
end

function self:gui_show_fsm( event )
    Tervok.EnterFullscreenMap( )
    mapStep = "entering"
end

function self:gui_hide_fsm( event )
    Tervok.ExitFullscreenMap( )
    mapStep = nil
    print( "full-screen map closed" )
end

local function stepInventory( )
    if inventoryStep == "entering" and Tervok.EnterInventoryDone( ) then
        inventoryStep = "open"
        showInventory( )
    elseif inventoryStep == "leaving" and Tervok.ExitInventoryDone( ) then
        inventoryStep = nil
        local slot = Tervok.GetItemInfo( scentBottle ).equ_pos
        print( string.format( "inventory closed, the scent bottle in slot %d", slot ) )
        Tervok.ResumeGame( )
    end
end

local function stepMap( )
    if mapStep == "entering" and Tervok.EnterFullscreenMapDone( ) then
        local icon = Tervok.GetMapIcon( 0 )
        print( string.format( "full-screen map: %d icons, the first of type %d at %.1f %.1f",
                              Tervok.GetNumMapIcons( ), icon.type, icon.x, icon.z ) )
        local x, y, z = Tervok.GetPlayerPos( )
        Tervok.SetMarkerPos( x, z )
        mapStep = "marked"
    elseif mapStep == "marked" then
        print( string.format( "marker set at the player: %d icons", Tervok.GetNumMapIcons( ) ) )
        mapStep = "shown"
    end
end

-- Each travel step acts on the main thread after an update: a later update
-- reads the camp it used (a few at most).
local campsBefore = 0
local travelUpdates = 0

local function campUsed( )
    travelUpdates = travelUpdates + 1
    return Tervok.GetCampCount( ) < campsBefore or travelUpdates >= 10
end

local function stepTravel( )
    if travelStep == "continued" and campUsed( ) then
        print( string.format( "hunting on: %d camps", Tervok.GetCampCount( ) ) )
        campsBefore = Tervok.GetCampCount( )
        travelUpdates = 0
        Tervok.GoCamp( )
        travelStep = "camp"
    elseif travelStep == "camp" and campUsed( ) then
        travelStep = nil
        print( string.format( "to the camp: %d camps", Tervok.GetCampCount( ) ) )
        leavePauseMenu( )
    end
end

local menuUpdate = self.gui_game_update_event
function self:gui_game_update_event( event )
    menuUpdate( self, event )
    stepInventory( )
    stepMap( )
    stepTravel( )
end
)lua";

// Presses a key for a couple of frames, then waits a few.
std::string Press(const char* key)
{
    // One press takes 5 frames of waiting: 2 with the key held and 3 after its release. The gap
    // lets two presses of the same key in a row, such as DOWN and DOWN, arrive as separate ones.
    // The text ends with a newline, so results can be joined directly with further steps. The key
    // name must not be null.
    return std::string("key ") + key + " down\nwait 2 frames\nkey " + key + " up\nwait 3 frames\n";
}

// Each entry into RUN fades in from black and takes input only half a
// second after the fade starts (10 frames on).
constexpr const char* kAfterResume = "wait 12 frames\nwait 1\n";

// Returns the steps that open the pause menu, move down the given number of entries and take the
// one reached. The Lua handler puts the choice back to entry 1 at each pause, so the count starts
// from the top every time: 0 takes "resume", and 3 moves from 1 to 4 and takes "go to the lodge".
// The handler stops at the last entry, so any count above 4 would still take "exit". With 2 downs
// there are four presses, which makes 20 frames of waiting.
std::string PauseMenuChoice(int downs)
{
    std::string lines = Press("ESCAPE");
    for (int i = 0; i < downs; ++i)
        lines += Press("DOWN");
    // No wait for the resumed game is included, because what follows depends on the entry: most
    // callers add kAfterResume, the camp entry first waits for player.reset, and "exit" is
    // followed only by the fallback quit.
    return lines + Press("RETURN");
}
} // namespace

// The script saves the existing onDown, onSelect and gui_game_update_event handlers and calls them
// from its own, so it must run after they are defined on the same self; otherwise the saved values
// are nil and the calls fail. Inventory and map screens open over several updates: an event only
// requests the change, and the update handler polls the matching Done function before moving on.
// The scent bottle goes to whichever of slots 8 and 9 it is not in, so from 8 it moves to 9. The
// returned text is static and must not be freed.
const char* SecondDayMenuScript() { return kSecondDayMenuScript; }

// Writes the step script, replacing an earlier one. The folder must already exist, since it is not
// created here; if it is missing, the open fails and the function returns false with the path in
// the error. Binary mode keeps the line ends as plain newlines on Windows too.
bool WriteSecondDayScript(const std::filesystem::path& folder, std::string& error)
{
    const std::filesystem::path path = folder / "second_day.script";
    std::ofstream file(path, std::ios::binary);
    // The order of steps matters. The first pause asks for Reload's second key, so the menu has to
    // be left before K is pressed, and that first K is used up by the capture. The second K is
    // written out instead of using Press, so that it stays down until Reload is seen. Only then
    // does the next menu visit unmap it. Each screen is opened and closed by the same key, with 3
    // + 5 = 8 frames after each release for its update steps to finish. The listen line for
    // player.reset precedes the wait for that event.
    file << "# The second day: the pause menu's options and key mapping, the HUD's\n"
            "# consumable line, the inventory screen and the full-screen map, then\n"
            "# the travel and the menu's exit. New steps go before the travel.\n"
            "listen player.reset\n"
            "listen exit_game\n"
            "# the world faded in and taking input\n"
            "wait_run 20\n"
            "wait 1\n"
            "# the table's items are placed\n"
            "inventory\n"
            "# the scent bottle in public slot 4, taken up, shows its uses; then\n"
            "# the GPS device\n"
            "equip 4\n"
            "wait 5 frames\n"
            "equip 0\n"
            "wait 5 frames\n"
            "# the pause menu's options: the master volume at 80, saved, and\n"
            "# Reload's second key asked for; the menu resumes\n"
         << PauseMenuChoice(0) << kAfterResume
         << "# K, pressed in the game, becomes Reload's second key; pressed again\n"
            "# it fires Reload\n"
         << Press("K")
         << "wait 3 frames\n"
            "key K down\n"
            "wait_action Reload 5\n"
            "key K up\n"
            "wait 3 frames\n"
            "# the menu's second entry: Reload unmapped, reset and the mapping\n"
            "# cancelled\n"
         << PauseMenuChoice(1) << kAfterResume
         << "# the inventory screen: the scent bottle moves to the other slot\n"
         << Press("I") << "wait 5 frames\n"
         << Press("I") << "wait 5 frames\n"
         << kAfterResume << "# the full-screen map: a marker at the player\n"
         << Press("M") << "wait 5 frames\n"
         << Press("M") << "wait 5 frames\n"
         << kAfterResume
         << "# the travel: a camp used to hunt on, then one to go to the camp; then\n"
            "# the lodge, and the menu's exit ends the run\n"
         << PauseMenuChoice(2) << "wait_event player.reset 10\n"
         << kAfterResume << PauseMenuChoice(3) << kAfterResume << PauseMenuChoice(4)
         << "# only if the exit did not end the run\n"
            "wait 60 frames\n"
            "quit\n";
    // A stream that fails stays failed and ignores later output, so this one check covers a failed
    // open as well as a failed insertion above. The error text is left untouched on success.
    if (!file)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Writes the textures one after another and stops at the first failure, leaving those already
// written in place. Existing files of the same names are replaced.
bool WriteSecondDayTextures(const std::filesystem::path& folder, std::string& error)
{
    const std::filesystem::path gui = folder / "Textures" / "gui";
    std::error_code code;
    // Creating the gui folder also creates its parent Textures, which the item icon needs. The
    // error code is not read: if a folder is missing, opening the first file in it fails and is
    // reported below.
    std::filesystem::create_directories(gui, code);
    // The map's quarters in the meadows' greens, the icon a neutral grey.
    const std::vector<std::pair<std::filesystem::path, uint32_t>> files = {
        {gui / "fsm_a1_dif.dds", 0xFF5A7A3A},
        {gui / "fsm_a2_dif.dds", 0xFF668844},
        {gui / "fsm_b1_dif.dds", 0xFF4E6E34},
        {gui / "fsm_b2_dif.dds", 0xFF72904C},
        {folder / "Textures" / "icon_item.dds", 0xFF808080}};
    for (const auto& [path, colour] : files)
    {
        // A single colour fills the whole 16 by 16 image, so each map quarter can be told from its
        // neighbours by its shade alone.
        const std::vector<uint8_t> bytes = NTextureTool::BuildFlatDds(16, 16, colour);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
        {
            error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}
} // namespace NSampleData
