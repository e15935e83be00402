#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The headless run's script (TERVOK_SCRIPT): one command a line, played a
// frame at a time. A harness like TERVOK_FRAMES, not a game feature.
//   wait s                 game seconds
//   wait n frames          frames
//   key NAME down|up       a key of the key table on the simulated devices
//   mouse dx dy            the simulated mouse moved
//   wait_run n             until the RUN state has run n frames
//   wait_spawned n t       until n animals have characters, t seconds at most
//   teleport x z           the player to world (x, z)
//   inventory              the inventory screen's closing steps: slot changes
//                          reported, the table sorted and queued, then until
//                          the queue has placed every entry (30 s at most)
//   equip n                the player selects public item slot n (0..6)
//   aim                    the player faces the nearest living animal and
//                          the aim hands it to the ragdoll collector
//   shoot                  the player's active weapon fires at the nearest
//                          living spawned animal
//   face x z               the player turns towards world (x, z)
//   shoot_view [d]         the player's active weapon fires along the view,
//                          d degrees below it (0 to 80; 0 without)
//   shoot_at x y z         the player turns to the world point and the
//                          active weapon fires along that view at it
//   capture FILE           the next presented frame saved as a PNG file
//   capture_passes NAME    the next drawn frame saved pass by pass as
//                          NAME_NN_PASS.png (with TERVOK_DEBUG)
//   listen NAME            from now on, reports each sending of the event
//   wait_event NAME t      until a listened event has been heard, t seconds
//                          at most
//   debug_draw on|off      the global debug-draw switch
//   debug_player ballistics|position on|off
//                          the player's debug texts: the last animal hit's
//                          ballistics, the position each frame
//   face_clue NAME [away]  the player turns to (or away from) the nearest
//                          placed clue of that type
//   clue_view NAME         reports whether that clue is in the view
//   goto_clue NAME t       the player goes beside the nearest clue of that
//                          type in the clue table, then until a clue of the
//                          type is placed near it, t seconds at most
//   use_up n               the item in public slot n is used until none is
//                          left; the next frame reports what the slot holds
//   text KEY               reports the localised text of the key (the key
//                          itself while no table holds it)
//   goto_kill              the player stands beside the body of the animal
//                          the last shot killed, facing it
//   put_item n NAME        the inventory screen puts the item NAME (the rest
//                          of the line) into inventory slot n; "inventory"
//                          then places it
//   trophy_target          the nearest dead animal goes to the trophy camera,
//                          as a kill confirmed on the GPS device hands it
//   trophy_photo           the trophy shot as its screen drives it: enter,
//                          orbit a little (the mouse), take the photo, keep
//                          it once its preview shows, leave; without an
//                          animal or while a scenario runs, says why
//   reload_area_sets       every area set's location released and loaded
//                          again through the world, then until that has
//                          settled (30 s at most)
//   hour h                 the world's clock set to h hours (0 to 24)
//   weather s [p]          the weather placed afresh at severity s (0 to 10),
//                          no transition; with p (0 to 1) its precipitation
//                          at once, else the precipitation follows the sky
//   wait_action NAME t     until the player's action of that display name
//                          is down (a remapped key fires it), t seconds
//                          at most
//   face_sun               the player turns, its view level, to the sun's
//                          bearing (the sun position the RUN state writes)
//   park_camera x y z tx tz
//                          the view parked still at world (x, y, z), level,
//                          facing world (tx, tz); the player's camera stops
//                          following the player until "park_camera off"
//   quit                   ends the run
// Blank lines and lines starting with # are skipped; a line that does not
// read is reported and skipped.
class CRunScript
{
public:
    struct SHooks
    {
        std::function<int32_t()> spawnedAnimals;
        std::function<void(float x, float z)> teleport;
        std::function<void()> quit;
        // False when the key is unknown or has no simulated device.
        std::function<bool(const std::string& key, bool down)> key;
        std::function<void(float dx, float dy)> mouse;
        // False when there is no item table to place.
        std::function<bool()> placeInventory;
        std::function<bool()> inventoryPlaced;
        // False when the player has no character.
        std::function<bool(int32_t publicSlot)> equip;
        // False, with the reason in text, when no shot was fired.
        std::function<bool(std::string& text)> shoot;
        // Whether another animal stands in the aimed animal's line of fire;
        // without it shoot fires at once.
        std::function<bool()> aimBlocked;
        // False, with the reason in text, when nothing fired.
        std::function<bool(float degreesDown, std::string& text)> shootView;
        std::function<bool(float x, float z, std::string& text)> face;
        // The same at a world point; the text tells where from.
        std::function<bool(float x, float y, float z, std::string& text)> shootAt;
        std::function<bool(std::string& text)> aim;
        // False when nothing draws frames.
        std::function<bool(const std::string& path)> capture;
        // False when nothing draws frames or diagnostics are off.
        std::function<bool(const std::string& prefix)> capturePasses;
        // False when there is no event system to listen to.
        std::function<bool(const std::string& event)> listen;
        // How often a listened event has been heard; -1 when nothing listens.
        std::function<int32_t(const std::string& event)> heard;
        // False when there is no render engine to draw with.
        std::function<bool(bool on)> debugDraw;
        // "ballistics" or "position"; false without a player.
        std::function<bool(const std::string& flag, bool on)> debugPlayer;
        // False, with the reason in text, when no clue of the type is placed.
        std::function<bool(const std::string& clueType, bool away, std::string& text)> faceClue;
        std::function<bool(const std::string& clueType, std::string& text)> clueView;
        // False, with the reason in text, when the table holds no clue of
        // the type; else where the player is to stand beside it.
        std::function<bool(const std::string& clueType, float& x, float& z, std::string& text)> findClue;
        // Whether a clue of the type is placed near the player, with the
        // entity it shows.
        std::function<bool(const std::string& clueType)> cluePlaced;
        // Sends the named event, as a placed object's trigger would.
        std::function<bool(const std::string& name)> send;
        // False, with the reason in text, without a ragdoll pool; else how
        // many of each type are free and which lie in the world at the shot.
        std::function<bool(std::string& text)> ragdolls;
        // False, with the reason in text, when the slot holds nothing that
        // is used up; else what was used (in text).
        std::function<bool(int32_t publicSlot, std::string& text)> useUp;
        // The name of what the slot holds, empty for nothing.
        std::function<std::string(int32_t publicSlot)> slotItem;
        // False when there is no localiser.
        std::function<bool(const std::string& key, std::string& text)> text;
        // The anisotropic filtering option 1..5 (x1 .. x16) through the
        // settings manager; false without it.
        std::function<bool(int32_t option)> anisotropic;
        // False, with the reason in text, when the last shot killed no animal
        // whose body is still there; else where the player now stands. Each
        // attempt stands at another place around the body.
        std::function<bool(int32_t attempt, std::string& text)> gotoKill;
        // Whether the body of the last shot's kill is looked at as the
        // device confirms kills; without it goto_kill does not wait.
        std::function<bool()> killLookedAt;
        // False, with the reason in text, when no item has the name or the
        // slot does not take it.
        std::function<bool(int32_t slot, const std::string& name, std::string& text)> putItem;
        // False, with the reason in text, without a dead animal or a trophy
        // camera; else the animal (in text) is the camera's target.
        std::function<bool(std::string& text)> trophyTarget;
        // The trophy shot's screen. Enter: false, with the reason in text,
        // when no photo may be taken; else the shot is entered and text
        // names its animal.
        std::function<bool(std::string& text)> trophyEnter;
        std::function<void()> trophyTakePhoto;
        // Whether the taken photo's preview shows.
        std::function<bool()> trophyPhotoShown;
        std::function<void()> trophyConfirm;
        std::function<void()> trophyExit;
        // False without an area-sets manager; else its sets are reloaded and
        // text names them.
        std::function<bool(std::string& text)> reloadAreaSets;
        // Whether the area sets' locations have stopped moving in and out;
        // without it reload_area_sets does not wait.
        std::function<bool()> areaSetsSettled;
        // How many frames the RUN state has run.
        std::function<int32_t()> runFrames;
        // False without a world clock.
        std::function<bool(float hours)> setHour;
        // False, with the reason in text, without a weather; else text says
        // what the sky now is. A negative precipitation follows the sky.
        std::function<bool(float severity, float precipitation, std::string& text)> setWeather;
        // Whether the player's action of that display name is down; -1 for
        // an unknown action or without a player.
        std::function<int32_t(const std::string& action)> actionDown;
        // False, with the reason in text, without a player or a sun position.
        std::function<bool(std::string& text)> faceSun;
        // Parks the view (park) or gives it back; false, with the reason in
        // text, when it cannot.
        std::function<bool(bool park, const float at[3], float towardsX, float towardsZ, std::string& text)>
            parkCamera;
    };
    static constexpr float kInventoryTimeout = 30.0f;
    static constexpr float kAreaSetsReloadTimeout = 30.0f;
    // How long shoot waits for the others to leave the aimed animal's line.
    static constexpr float kClearLineTimeout = 6.0f;
    // How long goto_kill waits for the body to be looked at, how long it
    // tries each place round it, and how long the look must hold.
    static constexpr float kKillLookTimeout = 6.0f;
    static constexpr float kKillLookStep = 0.5f;
    static constexpr float kKillLookSteady = 0.5f;
    // The trophy shot's orbit: frames of mouse movement, pixels a frame.
    static constexpr int32_t kTrophyOrbitFrames = 15;
    static constexpr float kTrophyOrbitStep = 8.0f;
    // Frames the photo's preview may take to show.
    static constexpr int32_t kTrophyPreviewFrames = 30;
    enum ECommand : int32_t
    {
        E_WAIT,
        E_WAIT_SPAWNED,
        E_TELEPORT,
        E_QUIT,
        E_WAIT_FRAMES,
        E_KEY,
        E_MOUSE,
        E_INVENTORY,
        E_EQUIP,
        E_SHOOT,
        E_AIM,
        E_CAPTURE,
        E_LISTEN,
        E_DEBUG_DRAW,
        E_DEBUG_PLAYER,
        E_FACE_CLUE,
        E_CLUE_VIEW,
        E_GOTO_CLUE,
        E_SEND,
        E_WAIT_EVENT,
        E_RAGDOLLS,
        E_USE_UP,
        E_TEXT,
        E_CAPTURE_PASSES,
        E_FACE,
        E_SHOOT_VIEW,
        E_SHOOT_AT,
        E_ANISOTROPIC,
        E_GOTO_KILL,
        E_PUT_ITEM,
        E_TROPHY_TARGET,
        E_TROPHY_PHOTO,
        E_RELOAD_AREA_SETS,
        E_WAIT_RUN,
        E_HOUR,
        E_WEATHER,
        E_WAIT_ACTION,
        E_FACE_SUN,
        E_PARK_CAMERA,
    };
    struct SCommand
    {
        ECommand command = E_WAIT;
        float a = 0.0f;
        float b = 0.0f;
        float c = 0.0f;
        // park_camera's facing point; off when not given.
        float d = 0.0f;
        float e = 0.0f;
        std::string text;
    };

    explicit CRunScript(SHooks hooks) : m_hooks(std::move(hooks)) {}

    // False, with a diagnostic, when the file does not open.
    bool Load(const std::string& path);
    void Parse(const std::string& text);
    // One frame of dt game seconds.
    void Update(float dt);
    bool IsFinished() const { return m_next >= m_commands.size(); }
    const std::vector<SCommand>& GetCommands() const { return m_commands; }

private:
    void Shoot(const char* after);
    bool Begin(const SCommand& command);
    // True once the trophy shot is done.
    bool StepTrophyPhoto();

    SHooks m_hooks;
    std::vector<SCommand> m_commands;
    size_t m_next = 0;
    bool m_started = false;
    float m_waited = 0.0f;
    int32_t m_framesWaited = 0;
    // The place around the kill goto_kill stands at, since when, and how
    // long the body has been looked at without a break.
    int32_t m_killAttempt = 0;
    float m_killPlacedAt = 0.0f;
    float m_killLookedFor = 0.0f;
    // The frame the trophy photo was taken in; 0 before.
    int32_t m_photoFrame = 0;
};
