#pragma once
#include <cstdint>
#include <string>

struct lua_State;

// What menu and HUD scripts reach of the sound: interface sounds and menu
// music on the GUI sound module's layers, layer resets and the speaker
// set-up's name. The object holds nothing; every call goes to the sound
// system of the moment and does nothing without one.
class CLuaSoundInterface
{
public:
    static constexpr int32_t kDefaultLayer = -1;
    static constexpr int32_t kAllLayers = -1;

    virtual ~CLuaSoundInterface() = default;

    // Any thread: the module queues under its own lock.
    void PlaySoundAtLayer(uint32_t sound1, uint32_t sound2, int32_t layer = kDefaultLayer);
    void PlayMusic(uint32_t sound1, uint32_t sound2);
    // Not held back while the module is paused: a reset must still reach it.
    void ResetLayer(int32_t layer);
    void ResetAllLayers();
    // text without a sound system.
    std::string GetSpeakerModeString(const std::string& text = "");

    // "Unspecified" for -1 and for indices outside the table.
    static const char* SpeakerModeName(int32_t index);
};

// Registers the class "LuaSoundInterface" in the state. Returns 1.
int tolua_LuaSoundInterface_open(lua_State* lua);
