/*
 * Plays a text script of one command per line against the running game, through a set of hooks.
 * Parse turns the lines into m_commands, and Update walks that list with m_next: Begin starts a
 * command and says whether it is done, and Update polls the rest until they finish or run out of
 * time. m_started, m_waited and m_framesWaited belong to the current command and are reset as it
 * starts. Results go to the debug log, and a command that cannot be carried out is passed over so
 * that the script keeps moving.
 */
#include "Main/RunScript.h"

#include "Base/Debug.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
// Whole-line numbers only: a trailing word makes the line unreadable.
bool ReadScriptNumbers(std::istringstream& in, int count, float& a, float& b)
{
    // Numbers gather here first, so a and b stay untouched when the line fails, which the
    // "weather" command relies on. On success both are written: with count 1, "5" gives a = 5 and
    // b = 0. count must not exceed 2, the size of the array.
    float values[2] = {0.0f, 0.0f};
    for (int i = 0; i < count; ++i)
        if (!(in >> values[i]) || !std::isfinite(values[i]))
            return false;
    std::string rest;
    // Extraction skips white space, so the "\r" left by a Windows line end does not count as a
    // trailing word.
    if (in >> rest)
        return false;
    a = values[0];
    b = values[1];
    return true;
}
// "wait s" or "wait n frames".
bool ReadScriptWait(std::istringstream& in, CRunScript::SCommand& command)
{
    std::string amount, unit, rest;
    // When no unit follows, reading it fails and so does reading rest, and the line is accepted.
    // "wait 2" and "wait 2 frames" pass; "wait 2 sec" and "wait 2 frames more" do not.
    if (!(in >> amount) || (in >> unit && unit != "frames") || in >> rest)
        return false;
    // The amount goes through a stream of its own, so that the whole word must be a number: "2x"
    // is turned down. Negative amounts are too.
    std::istringstream number(amount);
    float b = 0.0f;
    if (!ReadScriptNumbers(number, 1, command.a, b) || command.a < 0.0f)
        return false;
    // Without the unit the command stays E_WAIT, as Parse set it, and the amount means seconds.
    if (unit == "frames")
        command.command = CRunScript::E_WAIT_FRAMES;
    return true;
}

// "key NAME down" or "key NAME up".
bool ReadScriptKey(std::istringstream& in, CRunScript::SCommand& command)
{
    std::string name, state, rest;
    // The key's name is not checked here. An unknown one shows up when the command runs and the
    // key hook returns false.
    if (!(in >> name >> state) || in >> rest || (state != "down" && state != "up"))
        return false;
    // The name goes into text and the state into a: 1 for down, 0 for up.
    command.text = name;
    command.a = state == "down" ? 1.0f : 0.0f;
    return true;
}
} // namespace

bool CRunScript::Load(const std::string& path)
{
    // Opened as binary, so line ends arrive as they are in the file; the readers treat a "\r" as
    // white space.
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        DebugPrintf("CRunScript: cannot open \"%s\"\n", path.c_str());
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // Lines that cannot be read do not make Load fail; false means just that the file would not
    // open. Parse appends, so the count logged below includes commands from an earlier call.
    Parse(text.str());
    DebugPrintf("CRunScript: \"%s\", %zu commands\n", path.c_str(), m_commands.size());
    return true;
}

void CRunScript::Parse(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line))
    {
        // Blank lines and comments count too, so the number in the log matches the one an editor
        // shows.
        ++number;
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word[0] == '#')
            continue;
        SCommand command;
        // Stays false for an unknown word, which then ends in the same "not understood" message as
        // a known word with bad arguments.
        bool read = false;
        if (word == "wait")
        {
            command.command = E_WAIT;
            read = ReadScriptWait(in, command);
        }
        else if (word == "key")
        {
            command.command = E_KEY;
            read = ReadScriptKey(in, command);
        }
        else if (word == "mouse")
        {
            command.command = E_MOUSE;
            read = ReadScriptNumbers(in, 2, command.a, command.b);
        }
        else if (word == "wait_spawned")
        {
            // a is the number of animals to wait for and b the seconds after which the script goes
            // on without them: "wait_spawned 20 60" waits for 20 animals, at most about a minute.
            command.command = E_WAIT_SPAWNED;
            // The count is a whole number of animals that fits an integer.
            read = ReadScriptNumbers(in, 2, command.a, command.b) && command.a >= 0.0f && command.a <= 1e6f;
        }
        else if (word == "teleport")
        {
            command.command = E_TELEPORT;
            read = ReadScriptNumbers(in, 2, command.a, command.b);
        }
        else if (word == "put_item")
        {
            command.command = E_PUT_ITEM;
            std::string name;
            // The slot comes first and the rest of the line is the name, so it may hold blanks:
            // "put_item 3 Red Lamp" gives a = 3 and text "Red Lamp". std::ws drops the blanks
            // between the two.
            read = static_cast<bool>(in >> command.a) && command.a >= 0.0f && std::getline(in >> std::ws, name) &&
                   !name.empty();
            command.text = name;
        }
        else if (word == "goto_kill")
        {
            command.command = E_GOTO_KILL;
            std::string rest;
            read = !(in >> rest);
        }
        else if (word == "inventory" || word == "shoot" || word == "aim" || word == "ragdolls" ||
                 word == "trophy_target" || word == "trophy_photo")
        {
            // Six commands without arguments share this branch. The last case of the chain is
            // "ragdolls", so a word added to the condition above needs a case of its own here.
            command.command = word == "inventory"       ? E_INVENTORY
                              : word == "aim"           ? E_AIM
                              : word == "shoot"         ? E_SHOOT
                              : word == "trophy_target" ? E_TROPHY_TARGET
                              : word == "trophy_photo"  ? E_TROPHY_PHOTO
                                                        : E_RAGDOLLS;
            // With a count of 0 nothing is read, and the call just checks that no further word
            // follows.
            read = ReadScriptNumbers(in, 0, command.a, command.b);
        }
        else if (word == "face")
        {
            command.command = E_FACE;
            read = ReadScriptNumbers(in, 2, command.a, command.b);
        }
        else if (word == "shoot_view")
        {
            command.command = E_SHOOT_VIEW;
            std::string rest;
            std::getline(in, rest);
            std::istringstream numbers(rest);
            // The number is optional. "\r" is among the blanks so that a bare "shoot_view" with a
            // Windows line end still counts as having none.
            const bool given = rest.find_first_not_of(" \t\r") != std::string::npos;
            // Without a number a keeps the value a new SCommand has, and the range test applies to
            // it as well.
            read = (!given || ReadScriptNumbers(numbers, 1, command.a, command.b)) && command.a >= 0.0f &&
                   command.a <= 80.0f;
        }
        else if (word == "shoot_at")
        {
            command.command = E_SHOOT_AT;
            std::string rest;
            // Three numbers are more than ReadScriptNumbers can hold, so they are read and tested
            // for finite values here.
            read = static_cast<bool>(in >> command.a >> command.b >> command.c) && std::isfinite(command.a) &&
                   std::isfinite(command.b) && std::isfinite(command.c) && !(in >> rest);
        }
        else if (word == "equip" || word == "use_up")
        {
            command.command = word == "equip" ? E_EQUIP : E_USE_UP;
            // Public slots 0..6, whole numbers.
            read = ReadScriptNumbers(in, 1, command.a, command.b) && command.a >= 0.0f && command.a <= 6.0f &&
                   command.a == std::floor(command.a);
        }
        else if (word == "capture" || word == "capture_passes")
        {
            // One file name, no blanks.
            command.command = word == "capture" ? E_CAPTURE : E_CAPTURE_PASSES;
            std::string rest;
            read = static_cast<bool>(in >> command.text) && !(in >> rest);
        }
        else if (word == "listen")
        {
            command.command = E_LISTEN;
            std::string rest;
            read = in >> command.text && !(in >> rest);
        }
        else if (word == "send")
        {
            command.command = E_SEND;
            std::string rest;
            read = in >> command.text && !(in >> rest);
        }
        else if (word == "wait_event")
        {
            command.command = E_WAIT_EVENT;
            std::string rest;
            // text is the event and b the longest wait in seconds. The event should have been
            // named by a "listen" earlier in the script, or Begin will not wait for it.
            read = static_cast<bool>(in >> command.text >> command.b) && std::isfinite(command.b) &&
                   command.b >= 0.0f && !(in >> rest);
        }
        else if (word == "wait_action")
        {
            command.command = E_WAIT_ACTION;
            std::string rest;
            read = static_cast<bool>(in >> command.text >> command.b) && std::isfinite(command.b) &&
                   command.b >= 0.0f && !(in >> rest);
        }
        else if (word == "text")
        {
            command.command = E_TEXT;
            std::string rest;
            read = in >> command.text && !(in >> rest);
        }
        else if (word == "debug_draw")
        {
            command.command = E_DEBUG_DRAW;
            std::string state, rest;
            read = in >> state && (state == "on" || state == "off") && !(in >> rest);
            command.a = state == "on" ? 1.0f : 0.0f;
        }
        else if (word == "debug_player")
        {
            command.command = E_DEBUG_PLAYER;
            std::string state, rest;
            read = in >> command.text >> state && (command.text == "ballistics" || command.text == "position") &&
                   (state == "on" || state == "off") && !(in >> rest);
            command.a = state == "on" ? 1.0f : 0.0f;
        }
        else if (word == "face_clue")
        {
            command.command = E_FACE_CLUE;
            std::string way, rest;
            // "away" is optional: "face_clue X" leaves way empty and a = 0, "face_clue X away"
            // gives a = 1, and another second word rejects the line.
            read = static_cast<bool>(in >> command.text);
            if (read && in >> way)
                read = way == "away" && !(in >> rest);
            command.a = way == "away" ? 1.0f : 0.0f;
        }
        else if (word == "clue_view")
        {
            command.command = E_CLUE_VIEW;
            std::string rest;
            read = in >> command.text && !(in >> rest);
        }
        else if (word == "goto_clue")
        {
            command.command = E_GOTO_CLUE;
            std::string rest;
            // b is how many seconds Update waits for the clue to be placed once the player has
            // been moved.
            read = static_cast<bool>(in >> command.text >> command.b) && command.b >= 0.0f && !(in >> rest);
        }
        else if (word == "anisotropic")
        {
            // As the option /anisotropic=n, but for a running game: 1 .. 5.
            command.command = E_ANISOTROPIC;
            read = ReadScriptNumbers(in, 1, command.a, command.b) && command.a >= 1.0f && command.a <= 5.0f &&
                   command.a == std::floor(command.a);
        }
        else if (word == "wait_run")
        {
            command.command = E_WAIT_RUN;
            // The upper limit keeps the later conversion to int32_t in range, and floor turns down
            // fractions such as 2.5.
            read = ReadScriptNumbers(in, 1, command.a, command.b) && command.a >= 0.0f && command.a <= 1e6f &&
                   command.a == std::floor(command.a);
        }
        else if (word == "hour")
        {
            command.command = E_HOUR;
            read = ReadScriptNumbers(in, 1, command.a, command.b) && command.a >= 0.0f && command.a <= 24.0f;
        }
        else if (word == "weather")
        {
            command.command = E_WEATHER;
            std::string rest;
            std::getline(in, rest);
            // Two streams over the same text, since a failed first try has already used up its
            // input.
            std::istringstream first(rest);
            std::istringstream both(rest);
            // -1 marks "no second number"; it cannot be mistaken for a given one, which must lie
            // in 0 .. 1.
            command.b = -1.0f;
            float unused = 0.0f;
            // "weather 3" passes the first try with a = 3 and b still -1, because the reader's
            // spare 0 goes into unused. "weather 3 0.5" fails it on the trailing word and passes
            // the second with a = 3 and b = 0.5.
            read = ReadScriptNumbers(first, 1, command.a, unused) ||
                   (ReadScriptNumbers(both, 2, command.a, command.b) && command.b >= 0.0f && command.b <= 1.0f);
            read = read && command.a >= 0.0f && command.a <= 10.0f;
        }
        else if (word == "face_sun")
        {
            command.command = E_FACE_SUN;
            read = ReadScriptNumbers(in, 0, command.a, command.b);
        }
        else if (word == "park_camera")
        {
            // Five numbers, or "off" (text "off").
            command.command = E_PARK_CAMERA;
            std::string rest;
            std::getline(in, rest);
            std::istringstream words(rest);
            std::string first, more;
            // The first word decides the form. The numbers are then read from a fresh stream, as
            // this one has already consumed a word.
            if (words >> first && first == "off")
            {
                command.text = first;
                read = !(words >> more);
            }
            else
            {
                std::istringstream numbers(rest);
                float values[5] = {};
                // After the first bad value the && skips the remaining reads, and the line is
                // turned down as a whole.
                read = true;
                for (float& value : values)
                    read = read && static_cast<bool>(numbers >> value) && std::isfinite(value);
                read = read && !(numbers >> more);
                // a, b and c are the place, with b as its height; d and e are the point to face on
                // the ground plane. "10 50 20 10 20" is therefore rejected, since the point has
                // the same x and z as the place.
                command.a = values[0], command.b = values[1], command.c = values[2];
                command.d = values[3], command.e = values[4];
                // A facing point right above or below the place has no heading.
                read = read && (command.d != command.a || command.e != command.c);
            }
        }
        else if (word == "reload_area_sets")
        {
            command.command = E_RELOAD_AREA_SETS;
            read = ReadScriptNumbers(in, 0, command.a, command.b);
        }
        else if (word == "quit")
        {
            command.command = E_QUIT;
            read = ReadScriptNumbers(in, 0, command.a, command.b);
        }
        if (!read)
        {
            DebugPrintf("CRunScript: line %d not understood, skipped\n", number);
            // One bad line does not stop the script; the commands round it still run in their
            // order.
            continue;
        }
        m_commands.push_back(command);
    }
}

// True when the command is done at once.
bool CRunScript::Begin(const SCommand& command)
{
    // Hooks are tested before they are called, and a missing one lets the command count as done. A
    // command for which false is returned needs a branch in Update that ends it, or it falls to
    // the plain wait on a seconds at the end of the chain.
    switch (command.command)
    {
    case E_TELEPORT:
        DebugPrintf("CRunScript: teleport to (%.1f, %.1f)\n", double(command.a), double(command.b));
        if (m_hooks.teleport)
            m_hooks.teleport(command.a, command.b);
        return true;
    case E_KEY:
        // A missing hook and a key the hook does not know are treated alike: logged, and the
        // script goes on.
        if (!m_hooks.key || !m_hooks.key(command.text, command.a != 0.0f))
            DebugPrintf("CRunScript: key \"%s\" has no simulated input, skipped\n", command.text.c_str());
        else
            DebugPrintf("CRunScript: key %s %s\n", command.text.c_str(), command.a != 0.0f ? "down" : "up");
        return true;
    case E_MOUSE:
        DebugPrintf("CRunScript: mouse moved by (%.0f, %.0f)\n", double(command.a), double(command.b));
        if (m_hooks.mouse)
            m_hooks.mouse(command.a, command.b);
        return true;
    case E_INVENTORY:
        // False here hands over to Update, which polls until the queue is empty or
        // kInventoryTimeout has passed.
        if (m_hooks.placeInventory && m_hooks.placeInventory())
        {
            DebugPrintf("CRunScript: inventory placed, waiting for its queue\n");
            return false;
        }
        DebugPrintf("CRunScript: no inventory to place, skipped\n");
        return true;
    case E_EQUIP:
        // The conversion is exact, since Parse let through just whole numbers from 0 to 6.
        if (m_hooks.equip && m_hooks.equip(int32_t(command.a)))
            DebugPrintf("CRunScript: equip slot %d\n", int32_t(command.a));
        else
            DebugPrintf("CRunScript: equip slot %d: no player character, skipped\n", int32_t(command.a));
        return true;
    case E_AIM:
    {
        // The hook fills text in both cases: with what was done on success, with the reason on
        // failure. The words in the message below stand in when it gave no reason. Most of the
        // commands that follow work the same way.
        std::string text;
        if (m_hooks.aim && m_hooks.aim(text))
            DebugPrintf("CRunScript: aimed %s\n", text.c_str());
        else
            DebugPrintf("CRunScript: no aim (%s), skipped\n", text.empty() ? "nothing to aim at" : text.c_str());
        return true;
    }
    case E_SHOOT:
        // A hunter waits for the herd to leave the line rather than take
        // another animal far off.
        if (m_hooks.aimBlocked && m_hooks.aimBlocked())
        {
            DebugPrintf("CRunScript: another animal stands in the line of fire, waiting\n");
            return false;
        }
        // The line is clear on the first look, so there is no waiting time to report.
        Shoot("");
        return true;
    case E_FACE:
    {
        std::string text;
        if (m_hooks.face && m_hooks.face(command.a, command.b, text))
            DebugPrintf("CRunScript: %s\n", text.c_str());
        else
            DebugPrintf("CRunScript: no turn (%s), skipped\n", text.empty() ? "no player" : text.c_str());
        return true;
    }
    case E_SHOOT_VIEW:
    {
        std::string text;
        if (m_hooks.shootView && m_hooks.shootView(command.a, text))
            DebugPrintf("CRunScript: shot %s\n", text.c_str());
        else
            DebugPrintf("CRunScript: no shot (%s), skipped\n",
                        text.empty() ? "nothing to shoot with" : text.c_str());
        return true;
    }
    case E_SHOOT_AT:
    {
        std::string text;
        if (m_hooks.shootAt && m_hooks.shootAt(command.a, command.b, command.c, text))
            DebugPrintf("CRunScript: shot %s\n", text.c_str());
        else
            DebugPrintf("CRunScript: no shot (%s), skipped\n",
                        text.empty() ? "nothing to shoot with" : text.c_str());
        return true;
    }
    case E_RAGDOLLS:
    {
        std::string text;
        if (m_hooks.ragdolls && m_hooks.ragdolls(text))
            DebugPrintf("CRunScript: ragdoll pool %s\n", text.c_str());
        else
            DebugPrintf("CRunScript: no ragdolls (%s), skipped\n", text.empty() ? "no pool" : text.c_str());
        return true;
    }
    case E_CAPTURE:
        if (m_hooks.capture && m_hooks.capture(command.text))
            DebugPrintf("CRunScript: capture \"%s\"\n", command.text.c_str());
        else
            DebugPrintf("CRunScript: capture \"%s\": no frames drawn, skipped\n", command.text.c_str());
        return true;
    case E_CAPTURE_PASSES:
        if (m_hooks.capturePasses && m_hooks.capturePasses(command.text))
            DebugPrintf("CRunScript: capture_passes \"%s\"\n", command.text.c_str());
        else
            DebugPrintf("CRunScript: capture_passes \"%s\": skipped (needs TERVOK_DEBUG and drawn frames)\n", command.text.c_str());
        return true;
    case E_LISTEN:
        if (m_hooks.listen && m_hooks.listen(command.text))
            DebugPrintf("CRunScript: listening to %s\n", command.text.c_str());
        else
            DebugPrintf("CRunScript: cannot listen to %s, skipped\n", command.text.c_str());
        return true;
    case E_SEND:
        if (m_hooks.send && m_hooks.send(command.text))
            DebugPrintf("CRunScript: sent %s\n", command.text.c_str());
        else
            DebugPrintf("CRunScript: cannot send %s, skipped\n", command.text.c_str());
        return true;
    case E_WAIT_EVENT:
        // heard gives a negative number for an event nobody listens to, for which waiting would be
        // pointless. Zero or more means it is listened to, and Update ends the wait once the
        // number is above zero.
        if (m_hooks.heard && m_hooks.heard(command.text) >= 0)
            return false;
        DebugPrintf("CRunScript: %s is not listened to, no wait\n", command.text.c_str());
        return true;
    case E_TEXT:
    {
        std::string text;
        if (m_hooks.text && m_hooks.text(command.text, text))
            DebugPrintf("CRunScript: text \"%s\" is \"%s\"\n", command.text.c_str(), text.c_str());
        else
            DebugPrintf("CRunScript: no texts to look \"%s\" up in, skipped\n", command.text.c_str());
        return true;
    }
    case E_ANISOTROPIC:
        // Parse admitted whole numbers from 1 to 5, so the conversion loses nothing.
        if (m_hooks.anisotropic && m_hooks.anisotropic(int32_t(command.a)))
            DebugPrintf("CRunScript: anisotropic filtering %d\n", int32_t(command.a));
        else
            DebugPrintf("CRunScript: no settings for anisotropic filtering %d, skipped\n", int32_t(command.a));
        return true;
    case E_DEBUG_DRAW:
        if (m_hooks.debugDraw && m_hooks.debugDraw(command.a != 0.0f))
            DebugPrintf("CRunScript: debug drawing %s\n", command.a != 0.0f ? "on" : "off");
        else
            DebugPrintf("CRunScript: no debug drawing, skipped\n");
        return true;
    case E_DEBUG_PLAYER:
        if (m_hooks.debugPlayer && m_hooks.debugPlayer(command.text, command.a != 0.0f))
            DebugPrintf("CRunScript: player %s text %s\n", command.text.c_str(), command.a != 0.0f ? "on" : "off");
        else
            DebugPrintf("CRunScript: no player for its %s text, skipped\n", command.text.c_str());
        return true;
    case E_FACE_CLUE:
    case E_CLUE_VIEW:
    {
        std::string text;
        // Both commands log alike and differ in the hook alone; for E_FACE_CLUE, a = 1 means
        // facing away. The && keeps a missing hook from being called.
        const bool done = command.command == E_FACE_CLUE
                              ? m_hooks.faceClue && m_hooks.faceClue(command.text, command.a != 0.0f, text)
                              : m_hooks.clueView && m_hooks.clueView(command.text, text);
        if (done)
            DebugPrintf("CRunScript: clue %s %s\n", command.text.c_str(), text.c_str());
        else
            DebugPrintf("CRunScript: clue %s: %s, skipped\n", command.text.c_str(),
                        text.empty() ? "no clue table" : text.c_str());
        return true;
    }
    case E_GOTO_CLUE:
    {
        std::string text;
        float x = 0.0f;
        float z = 0.0f;
        // x and z are used just when findClue succeeds. A clue that is not found ends the command
        // without moving the player.
        if (!m_hooks.findClue || !m_hooks.findClue(command.text, x, z, text))
        {
            DebugPrintf("CRunScript: clue %s: %s, skipped\n", command.text.c_str(),
                        text.empty() ? "no clue table" : text.c_str());
            return true;
        }
        DebugPrintf("CRunScript: clue %s %s, the player goes to (%.1f, %.1f)\n", command.text.c_str(),
                    text.c_str(), double(x), double(z));
        // The player is sent there first, and Update then waits for the clue to be placed.
        if (m_hooks.teleport)
            m_hooks.teleport(x, z);
        return false;
    }
    case E_USE_UP:
    {
        std::string text;
        if (m_hooks.useUp && m_hooks.useUp(int32_t(command.a), text))
        {
            DebugPrintf("CRunScript: slot %d used up: %s\n", int32_t(command.a), text.c_str());
            // Not done yet: Update looks into the slot a frame later and logs whether it has
            // become empty.
            return false;
        }
        DebugPrintf("CRunScript: slot %d: %s, skipped\n", int32_t(command.a),
                    text.empty() ? "no item to use" : text.c_str());
        return true;
    }
    case E_PUT_ITEM:
    {
        std::string text;
        if (m_hooks.putItem && m_hooks.putItem(int32_t(command.a), command.text, text))
            DebugPrintf("CRunScript: put \"%s\" into slot %d\n", command.text.c_str(), int32_t(command.a));
        else
            DebugPrintf("CRunScript: \"%s\" not put into slot %d (%s), skipped\n", command.text.c_str(),
                        int32_t(command.a), text.empty() ? "no inventory" : text.c_str());
        return true;
    }
    case E_GOTO_KILL:
    {
        std::string text;
        // These three belong to one "goto_kill" but live in the script object, so they are cleared
        // here. Otherwise a second one in the same script would start from the first one's
        // attempts and times.
        m_killAttempt = 0;
        m_killPlacedAt = 0.0f;
        m_killLookedFor = 0.0f;
        // Place 0 is the first choice; Update asks for 1, 2 and so on while the body is not looked
        // at.
        if (!m_hooks.gotoKill || !m_hooks.gotoKill(0, text))
        {
            DebugPrintf("CRunScript: no kill to go to (%s), skipped\n", text.empty() ? "no player" : text.c_str());
            return true;
        }
        // Without a killLookedAt hook the command ends here, which is why Update calls both kill
        // hooks untested.
        DebugPrintf("CRunScript: beside the kill: %s\n", text.c_str());
        // Waits until the body is looked at, trying other places round it.
        return !m_hooks.killLookedAt;
    }
    case E_TROPHY_TARGET:
    {
        std::string text;
        if (m_hooks.trophyTarget && m_hooks.trophyTarget(text))
            DebugPrintf("CRunScript: the trophy camera frames %s\n", text.c_str());
        else
            DebugPrintf("CRunScript: no trophy target (%s), skipped\n",
                        text.empty() ? "no trophy camera" : text.c_str());
        return true;
    }
    case E_TROPHY_PHOTO:
    {
        // Said once, and nothing else of the shot happens.
        std::string text;
        // Entering the trophy shot has to succeed first. The orbit, the photo and leaving again
        // are left to StepTrophyPhoto, one step per update.
        if (!m_hooks.trophyEnter || !m_hooks.trophyEnter(text))
        {
            DebugPrintf("CRunScript: no trophy photo (%s), skipped\n",
                        text.empty() ? "no trophy shot screen" : text.c_str());
            return true;
        }
        DebugPrintf("CRunScript: trophy shot of %s\n", text.c_str());
        // 0 means no photo taken yet; StepTrophyPhoto stores the frame of the photo here.
        m_photoFrame = 0;
        return false;
    }
    case E_RELOAD_AREA_SETS:
    {
        std::string text;
        if (m_hooks.reloadAreaSets && m_hooks.reloadAreaSets(text))
        {
            DebugPrintf("CRunScript: area sets reloaded: %s\n", text.c_str());
            // Waits just when there is a hook that can tell the end of the loading, so Update may
            // call it without a test.
            return !m_hooks.areaSetsSettled;
        }
        DebugPrintf("CRunScript: no area sets to reload, skipped\n");
        return true;
    }
    case E_WAIT_RUN:
        // Nothing to start; the frame count is compared in Update, beginning in this same call.
        return false;
    case E_WAIT_ACTION:
        // As with events, a negative answer means the name is unknown and there is nothing to wait
        // for; zero means known but not down.
        if (m_hooks.actionDown && m_hooks.actionDown(command.text) >= 0)
            return false;
        DebugPrintf("CRunScript: no player action \"%s\", no wait\n", command.text.c_str());
        return true;
    case E_HOUR:
        if (m_hooks.setHour && m_hooks.setHour(command.a))
            DebugPrintf("CRunScript: hour %.2f\n", double(command.a));
        else
            DebugPrintf("CRunScript: no world clock for hour %.2f, skipped\n", double(command.a));
        return true;
    case E_WEATHER:
    {
        std::string text;
        // b is -1 when the script gave no second number, and the hook has to tell that case apart.
        if (m_hooks.setWeather && m_hooks.setWeather(command.a, command.b, text))
            DebugPrintf("CRunScript: weather %s\n", text.c_str());
        else
            DebugPrintf("CRunScript: no weather (%s), skipped\n", text.empty() ? "no sky" : text.c_str());
        return true;
    }
    case E_FACE_SUN:
    {
        std::string text;
        if (m_hooks.faceSun && m_hooks.faceSun(text))
            DebugPrintf("CRunScript: %s\n", text.c_str());
        else
            DebugPrintf("CRunScript: no turn to the sun (%s), skipped\n", text.empty() ? "no player" : text.c_str());
        return true;
    }
    case E_PARK_CAMERA:
    {
        std::string text;
        // Parse sets text to "off" for that form and leaves it alone for the five numbers. The
        // numbers are passed on in both cases, but carry a place just when park is true.
        const bool park = command.text != "off";
        const float at[3] = {command.a, command.b, command.c};
        if (m_hooks.parkCamera && m_hooks.parkCamera(park, at, command.d, command.e, text))
            DebugPrintf("CRunScript: %s\n", text.c_str());
        else
            DebugPrintf("CRunScript: no parked view (%s), skipped\n", text.empty() ? "no camera" : text.c_str());
        return true;
    }
    case E_QUIT:
        DebugPrintf("CRunScript: quit\n");
        // Counts as done, so if the hook returns, Update goes straight on to commands written
        // after "quit".
        if (m_hooks.quit)
            m_hooks.quit();
        return true;
    // The plain waits and "wait_spawned" land here: they have nothing to start and are settled by
    // Update.
    default:
        return false;
    }
}

void CRunScript::Shoot(const char* after)
{
    // Serves both the immediate shot from Begin and the delayed one from Update. after is a tail
    // for the log line, empty when there was no wait.
    std::string text;
    if (m_hooks.shoot && m_hooks.shoot(text))
        DebugPrintf("CRunScript: shot %s%s\n", text.c_str(), after);
    else
        DebugPrintf("CRunScript: no shot (%s), skipped\n", text.empty() ? "nothing to shoot with" : text.c_str());
}

void CRunScript::Update(float dt)
{
    // Runs as many commands as can finish in one call, and returns at the first that must wait.
    // With the list at its end, further calls do nothing.
    while (m_next < m_commands.size())
    {
        // A reference into m_commands that is held across the hook calls below, so a hook must not
        // call Load or Parse on this script: appending could move the list.
        const SCommand& command = m_commands[m_next];
        if (!m_started)
        {
            // The clocks are cleared before Begin. A command that is not done falls through to its
            // check in this same update with 0 seconds and 0 frames, so a condition already met
            // costs no extra frame.
            m_started = true;
            m_waited = 0.0f;
            m_framesWaited = 0;
            if (Begin(command))
            {
                ++m_next;
                m_started = false;
                continue;
            }
        }
        else
        {
            // Time counts from the update after the start. With dt = 0.02, "wait 0.05" sees 0,
            // 0.02, 0.04 and 0.06 and ends on the fourth update.
            m_waited += dt;
            ++m_framesWaited;
        }
        if (command.command == E_WAIT_SPAWNED)
        {
            // Without a hook the number stays 0, so a wait for one or more animals ends by its
            // time limit b.
            const int32_t spawned = m_hooks.spawnedAnimals ? m_hooks.spawnedAnimals() : 0;
            if (spawned >= int32_t(command.a))
                DebugPrintf("CRunScript: %d animals spawned after %.1f s\n", spawned, double(m_waited));
            else if (m_waited >= command.b)
                DebugPrintf("CRunScript: %d of %d animals spawned after %.1f s, going on\n", spawned,
                            int32_t(command.a), double(m_waited));
            else
                return;
        }
        else if (command.command == E_INVENTORY)
        {
            // If this hook is missing while placeInventory is set, the wait simply lasts until the
            // timeout.
            if (m_hooks.inventoryPlaced && m_hooks.inventoryPlaced())
                DebugPrintf("CRunScript: inventory queue empty after %.1f s\n", double(m_waited));
            else if (m_waited >= kInventoryTimeout)
                DebugPrintf("CRunScript: inventory queue still busy after %.1f s, going on\n",
                            double(m_waited));
            else
                return;
        }
        else if (command.command == E_SHOOT)
        {
            char after[64];
            std::snprintf(after, sizeof(after), " after %.1f s", double(m_waited));
            // Called without a test, since Begin returns false for a shot just when this hook
            // exists; the hook must stay set while the command waits. Past kClearLineTimeout the
            // shot is taken even though the line is blocked, and the log says so.
            if (m_hooks.aimBlocked())
            {
                if (m_waited < kClearLineTimeout)
                    return;
                std::snprintf(after, sizeof(after), " after %.1f s, the line still held", double(m_waited));
            }
            Shoot(after);
        }
        else if (command.command == E_RELOAD_AREA_SETS)
        {
            // The hook is known to be set here, as Begin would otherwise have ended the command.
            if (m_hooks.areaSetsSettled())
                DebugPrintf("CRunScript: area sets settled after %.1f s\n", double(m_waited));
            else if (m_waited >= kAreaSetsReloadTimeout)
                DebugPrintf("CRunScript: area sets still loading after %.1f s, going on\n", double(m_waited));
            else
                return;
        }
        else if (command.command == E_GOTO_CLUE)
        {
            // The timeout is the script's own, from the "goto_clue" line. A missing hook also ends
            // there.
            if (m_hooks.cluePlaced && m_hooks.cluePlaced(command.text))
                DebugPrintf("CRunScript: clue %s placed after %.1f s\n", command.text.c_str(), double(m_waited));
            else if (m_waited >= command.b)
                DebugPrintf("CRunScript: clue %s not placed after %.1f s, going on\n", command.text.c_str(),
                            double(m_waited));
            else
                return;
        }
        else if (command.command == E_GOTO_KILL)
        {
            // Looked at without a break for a while: the first frames after a
            // move still answer from the place before.
            m_killLookedFor = m_hooks.killLookedAt() ? m_killLookedFor + dt : 0.0f;
            // The time looked at starts again from 0 on one update that looks elsewhere, so short
            // glimpses do not add up to kKillLookSteady.
            if (m_killLookedFor >= kKillLookSteady)
                DebugPrintf("CRunScript: the kill looked at after %.1f s\n", double(m_waited));
            else if (m_waited >= kKillLookTimeout)
                DebugPrintf("CRunScript: the kill not looked at after %.1f s, going on\n", double(m_waited));
            else
            {
                // Seen from where the player stands, the body may lie below the
                // view or behind the grass: another place after a while.
                std::string text;
                // Moves on just when the body is not looked at right now and the present place has
                // had kKillLookStep seconds. A look that has begun is thus not broken off by a
                // move.
                if (m_killLookedFor <= 0.0f && m_waited - m_killPlacedAt >= kKillLookStep)
                {
                    // Time and attempt advance before the hook is asked, so a place it refuses is
                    // passed over, and the next follows after another full step.
                    m_killPlacedAt = m_waited;
                    ++m_killAttempt;
                    if (m_hooks.gotoKill(m_killAttempt, text))
                        DebugPrintf("CRunScript: beside the kill, place %d: %s\n", m_killAttempt, text.c_str());
                }
                return;
            }
        }
        else if (command.command == E_WAIT_EVENT)
        {
            // Above zero ends the wait, so an event heard before this command began may end it in
            // the same update.
            if (m_hooks.heard(command.text) > 0)
                DebugPrintf("CRunScript: waited %.1f s for %s\n", double(m_waited), command.text.c_str());
            else if (m_waited >= command.b)
                DebugPrintf("CRunScript: %s not heard after %.1f s, going on\n", command.text.c_str(),
                            double(m_waited));
            else
                return;
        }
        else if (command.command == E_WAIT_ACTION)
        {
            // Reports frames rather than seconds, as a key press may take effect within a few of
            // them.
            if (m_hooks.actionDown(command.text) > 0)
                DebugPrintf("CRunScript: action %s down after %d frames\n", command.text.c_str(),
                            m_framesWaited);
            else if (m_waited >= command.b)
                DebugPrintf("CRunScript: action %s not down after %.1f s, going on\n", command.text.c_str(),
                            double(m_waited));
            else
                return;
        }
        else if (command.command == E_USE_UP)
        {
            // The first pass runs in the same update as the use itself. One frame has to go by
            // before the slot is worth looking at.
            if (m_framesWaited < 1)
                return;
            // Just for the log: the command ends here whether the slot is empty or still holds
            // something.
            const std::string held = m_hooks.slotItem ? m_hooks.slotItem(int32_t(command.a)) : std::string();
            if (held.empty())
                DebugPrintf("CRunScript: slot %d empty a frame later\n", int32_t(command.a));
            else
                DebugPrintf("CRunScript: slot %d still holds %s a frame later\n", int32_t(command.a),
                            held.c_str());
        }
        else if (command.command == E_WAIT_RUN)
        {
            // Without a RUN state to count, nothing would ever end the wait.
            const int32_t frames = m_hooks.runFrames ? m_hooks.runFrames() : int32_t(command.a);
            // Compares the hook's count with a, not the frames since this command began. If that
            // count has already been reached, the script goes on at once.
            if (frames < int32_t(command.a))
                return;
            DebugPrintf("CRunScript: RUN frame %d reached\n", frames);
        }
        else if (command.command == E_TROPHY_PHOTO)
        {
            // The step function does the waiting for this command and returns true when the trophy
            // shot has been left.
            if (!StepTrophyPhoto())
                return;
        }
        else if (command.command == E_WAIT_FRAMES)
        {
            // "wait 3 frames" sees the counts 0, 1, 2 and 3, and so ends on the third update after
            // the one that started it.
            if (float(m_framesWaited) < command.a)
                return;
        }
        else if (m_waited < command.a)
            return;
        // Reached when the command has finished or timed out. The loop then starts the next one
        // within the same update, without giving away a frame.
        ++m_next;
        m_started = false;
    }
}

bool CRunScript::StepTrophyPhoto()
{
    // First phase: counts 0 up to kTrophyOrbitFrames - 1 push the mouse sideways once per update,
    // which makes kTrophyOrbitFrames pushes in all.
    if (m_framesWaited < kTrophyOrbitFrames)
    {
        if (m_hooks.mouse)
            m_hooks.mouse(kTrophyOrbitStep, 0.0f);
        return false;
    }
    // Second phase, passed through once: storing the current frame makes m_photoFrame nonzero and
    // gives the preview wait its starting point. This needs kTrophyOrbitFrames above 0, or the
    // stored frame could itself be 0.
    if (m_photoFrame == 0)
    {
        m_photoFrame = m_framesWaited;
        if (m_hooks.trophyTakePhoto)
            m_hooks.trophyTakePhoto();
        DebugPrintf("CRunScript: trophy photo taken after %d frames of orbit\n", kTrophyOrbitFrames);
        return false;
    }
    // Third phase, from the update after the photo. Without the hook the preview counts as not
    // shown, and the wait runs to kTrophyPreviewFrames.
    const bool shown = m_hooks.trophyPhotoShown && m_hooks.trophyPhotoShown();
    if (shown)
    {
        // The photo has to be confirmed before the shot is left below.
        if (m_hooks.trophyConfirm)
            m_hooks.trophyConfirm();
        DebugPrintf("CRunScript: trophy photo kept after %d frames of preview\n", m_framesWaited - m_photoFrame);
    }
    else if (m_framesWaited - m_photoFrame < kTrophyPreviewFrames)
        return false;
    else
        DebugPrintf("CRunScript: no trophy photo preview after %d frames, the shot is left without it\n",
                    kTrophyPreviewFrames);
    // Left in both cases, with the photo kept or after the preview failed to appear, so the
    // commands that follow do not run inside the trophy shot.
    if (m_hooks.trophyExit)
        m_hooks.trophyExit();
    return true;
}
