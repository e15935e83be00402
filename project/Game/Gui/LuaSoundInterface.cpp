/*
 * Lets Lua scripts play and reset GUI sounds through a tolua++ class. tolua_LuaSoundInterface_open
 * registers the class; each bound function checks its Lua arguments, converts them and calls the
 * matching C++ method. Those methods work on the global GUI sound module or sound system, not on
 * state in the object. Starting a sound goes through PlayingModule and is dropped while the module
 * is paused, whereas resetting a layer is not. Objects made by "new" come from the memory manager
 * and return to it through the collect function.
 */
#include "Game/Gui/LuaSoundInterface.h"

#include "Base/MemoryManager.h"
#include "Framework/LuaBindings/VRLuaBindingSupport.h"
#include "Framework/VRLua.h"
#include "SoundLibrary/SModGUI.h"
#include "SoundLibrary/SoundSystem.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <tolua++.h>

#include <cmath>
#include <iterator>
#include <new>

namespace NLuaBind = Vireo::NLuaBind;
using NSoundLibrary::CSMod_GUI;

namespace
{
// Registration, argument checks and object creation must use this same name, since tolua++ matches
// types by it. Scripts see the class as "LuaSoundInterface" instead.
constexpr const char* kTypeName = "CLuaSoundInterface";

// The module that may play now: none while it is held back.
CSMod_GUI* PlayingModule()
{
    // A pause count other than 0 gives null, and the callers then skip the request; nothing is
    // queued for later.
    CSMod_GUI* gui = NSoundLibrary::GetGuiSoundModule();
    return gui && gui->GetPauseCount() == 0 ? gui : nullptr;
}

// The module identifies a sound by the two numbers' bits.
int32_t AsModuleId(uint32_t value) { return static_cast<int32_t>(value); }
} // namespace

void CLuaSoundInterface::PlaySoundAtLayer(uint32_t sound1, uint32_t sound2, int32_t layer)
{
    if (CSMod_GUI* gui = PlayingModule())
        gui->PlaySlot(AsModuleId(sound1), AsModuleId(sound2), layer, -1, true);
}

// Unlike PlaySoundAtLayer, which passes -1 for the mixer, this uses the fixed music layer and the
// module's music mixer.
void CLuaSoundInterface::PlayMusic(uint32_t sound1, uint32_t sound2)
{
    if (CSMod_GUI* gui = PlayingModule())
        gui->PlaySlot(AsModuleId(sound1), AsModuleId(sound2), CSMod_GUI::kMusicLayer, gui->GetMusicMixerId(),
                      false);
}

void CLuaSoundInterface::ResetLayer(int32_t layer)
{
    // Fetched directly and not through PlayingModule, so layers can be reset while the module is
    // paused.
    if (CSMod_GUI* gui = NSoundLibrary::GetGuiSoundModule())
        gui->ResetLayer(layer);
}

void CLuaSoundInterface::ResetAllLayers() { ResetLayer(kAllLayers); }

// The text is only the answer for when there is no sound system; otherwise it is ignored and the
// current speaker setup is named.
std::string CLuaSoundInterface::GetSpeakerModeString(const std::string& text)
{
    if (!NSoundLibrary::CSoundSystem::GetInstance())
        return text;
    return SpeakerModeName(NSoundLibrary::CSoundSystemCore::GetInstance()->GetSpeakerSetup());
}

// The order of the names is the mapping: 0 is "Mono" and 4 is "5.1". Anything outside 0 to 6 gives
// "Unspecified". The strings are static, so callers may keep the pointer.
const char* CLuaSoundInterface::SpeakerModeName(int32_t index)
{
    static const char* const kNames[] = {"Mono", "Stereo", "Quad", "Surround", "5.1", "7.1", "Pro Logic II"};
    if (index < 0 || index >= int32_t(std::size(kNames)))
        return "Unspecified";
    return kNames[index];
}

// Lua errors unwind by longjmp: every check raises before a C++ object with
// a destructor is made in the raising frame.
namespace
{
bool IsSelf(lua_State* lua, tolua_Error* error) { return tolua_isusertype(lua, 1, kTypeName, 0, error) != 0; }

// The object's type, then the numbers (o: may be missing); the native
// object last, so that nil names the function as an invalid self.
CLuaSoundInterface* CheckCall(lua_State* lua, const char* numbers, const char* errorText, const char* native)
{
    tolua_Error error;
    if (!IsSelf(lua, &error))
        NLuaBind::RaiseCheckError(lua, errorText, &error);
    // Checking starts at Lua argument 2 because argument 1 is the object: "nno" covers arguments 2
    // and 3 and an optional 4.
    NLuaBind::CheckArguments(lua, 2, numbers, errorText);
    return NLuaBind::Self<CLuaSoundInterface>(lua, native);
}

// Expects a variable called lua in the calling function, and builds both the error text and the
// native name from the one method name.
#define SOUND_CHECK(name, numbers) CheckCall(lua, numbers, "#ferror in function '" #name "'.", #name)

// Mirrors tolua_LuaSoundInterface_new: the object was constructed in a block from the memory
// manager, so it is destroyed explicitly and the block handed back. A plain delete would not match
// that allocation.
int tolua_collect_CLuaSoundInterface(lua_State* lua)
{
    if (auto* self = static_cast<CLuaSoundInterface*>(tolua_tousertype(lua, 1, nullptr)))
    {
        self->~CLuaSoundInterface();
        CMemoryManager::GetInstance().Free(self);
    }
    return 0;
}

int tolua_LuaSoundInterface_new(lua_State* lua)
{
    tolua_Error error;
    // Argument 1 is the class table, not an object, as in LuaSoundInterface:new(); further
    // arguments are refused.
    if (!tolua_isusertable(lua, 1, kTypeName, 0, &error) || !tolua_isnoobj(lua, 2, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'new'.", &error);
    void* block = CMemoryManager::GetInstance().Alloc(sizeof(CLuaSoundInterface), alignof(CLuaSoundInterface));
    // A failed allocation pushes null instead of constructing an object at a null address.
    NLuaBind::PushOwned(lua, block ? ::new (block) CLuaSoundInterface : nullptr, kTypeName);
    return 1;
}

int tolua_LuaSoundInterface_PlaySoundAtLayer(lua_State* lua)
{
    CLuaSoundInterface* self = SOUND_CHECK(PlaySoundAtLayer, "nno");
    // A call without the fourth argument plays at kDefaultLayer.
    self->PlaySoundAtLayer(NLuaBind::ToUnsigned(lua, 2), NLuaBind::ToUnsigned(lua, 3),
                           NLuaBind::ToInteger(lua, 4, CLuaSoundInterface::kDefaultLayer));
    return 0;
}

int tolua_LuaSoundInterface_PlayMusic(lua_State* lua)
{
    CLuaSoundInterface* self = SOUND_CHECK(PlayMusic, "nn");
    self->PlayMusic(NLuaBind::ToUnsigned(lua, 2), NLuaBind::ToUnsigned(lua, 3));
    return 0;
}

int tolua_LuaSoundInterface_ResetLayer(lua_State* lua)
{
    CLuaSoundInterface* self = SOUND_CHECK(ResetLayer, "n");
    self->ResetLayer(NLuaBind::ToInteger(lua, 2, 0));
    return 0;
}

int tolua_LuaSoundInterface_ResetAllLayers(lua_State* lua)
{
    SOUND_CHECK(ResetAllLayers, "")->ResetAllLayers();
    return 0;
}

int tolua_LuaSoundInterface_GetSpeakerModeString(lua_State* lua)
{
    tolua_Error error;
    // Checked by hand because CheckCall describes numbers only, while this takes an optional
    // string.
    if (!IsSelf(lua, &error) || !tolua_isstring(lua, 2, 1, &error) || !tolua_isnoobj(lua, 3, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'GetSpeakerModeString'.", &error);
    // This can raise a Lua error, so it has to come before the std::string objects below, whose
    // destructors a longjmp would skip.
    CLuaSoundInterface* self = NLuaBind::Self<CLuaSoundInterface>(lua, "GetSpeakerModeString");
    size_t length = 0;
    // A missing or nil argument becomes an empty string. Passing the length along keeps text with
    // embedded zero bytes whole.
    const char* text = lua_gettop(lua) >= 2 ? lua_tolstring(lua, 2, &length) : nullptr;
    const std::string mode = self->GetSpeakerModeString(std::string(text ? text : "", text ? length : 0));
    // Lua makes its own copy, so the local string may end with this function.
    lua_pushlstring(lua, mode.data(), mode.size());
    return 1;
}

#undef SOUND_CHECK
} // namespace

// The type name has to be registered before tolua_cclass refers to it. The null module stands for
// Lua's globals, with the class opened inside it, so each begin needs its matching end in reverse
// order.
int tolua_LuaSoundInterface_open(lua_State* lua)
{
    tolua_open(lua);
    tolua_usertype(lua, kTypeName);
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    // The empty base name means no parent class; the last argument is what Lua's garbage collector
    // runs for owned objects.
    tolua_cclass(lua, "LuaSoundInterface", kTypeName, "", &tolua_collect_CLuaSoundInterface);
    tolua_beginmodule(lua, "LuaSoundInterface");
    tolua_function(lua, "new", &tolua_LuaSoundInterface_new);
    tolua_function(lua, "PlaySoundAtLayer", &tolua_LuaSoundInterface_PlaySoundAtLayer);
    tolua_function(lua, "PlayMusic", &tolua_LuaSoundInterface_PlayMusic);
    tolua_function(lua, "ResetLayer", &tolua_LuaSoundInterface_ResetLayer);
    tolua_function(lua, "ResetAllLayers", &tolua_LuaSoundInterface_ResetAllLayers);
    tolua_function(lua, "GetSpeakerModeString", &tolua_LuaSoundInterface_GetSpeakerModeString);
    tolua_endmodule(lua);
    tolua_endmodule(lua);
    NLuaBind::AddClassEvents(lua, kTypeName);
    return 1;
}
