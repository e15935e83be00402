/*
 * Exposes the kernel, its two presentation readers and the debug and statistics functions to Lua
 * through tolua++. The tolua_*_open functions register classes and modules whose entries point at
 * the static functions above them. Apart from the debug output, a bound function first checks the
 * Lua stack, then turns positions into native pointers and values, makes the native call and
 * pushes the result. Objects made by "new" belong to Lua and die in their collectors, while
 * presentations are pushed as plain references and are forgotten in Lua before the native object
 * goes. Failed checks leave through a Lua error, so the code after a check relies on it having
 * passed.
 */
#include "Framework/LuaBindings/VRKernelLuaBind.h"

#include "Framework/LuaBindings/VRLuaBindingSupport.h"
#include "Framework/VRLua.h"
#include "Framework/VRLuaBindings.h"
#include "Framework/VRMemoryStatistics.h"
#include "Framework/VRPresentationLoader.h"
#include "Framework/VRXGFDeserializer.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRPresentation.h"

#include <tolua++.h>

#include <cstdio>

using Vireo::CKernel;
using Vireo::CPresentation;
using Vireo::CPresentationLoader;
using Vireo::CXGFDeserializer;
namespace NLuaBind = Vireo::NLuaBind;

namespace
{
// A reader keeps the kernel it reads for alive.
constexpr const char* kReaderKernelsKey = "tervok.reader_kernels";
// The arrays built from Lua tables have one slot more than this, so a full list of 20 still has
// room for its end mark at index 20.
constexpr int kListSize = 20;

// Callers pass the result of a chain of checks joined by &&, which stops at the first failure, so
// error describes that argument. It is filled only on failure and must not be read when passed is
// true. Callers carry on as if the arguments were right, so RaiseCheckError has to leave by a Lua
// error.
void CheckKernelCall(lua_State* lua, bool passed, const char* function, tolua_Error* error)
{
    if (passed)
        return;
    char text[96];
    // The leading "#f" is the tolua++ mark for a wrong function argument; it makes the library add
    // the argument's position and types to the message. The longest name used here,
    // resetPoolMgrStatistics, gives 45 characters, well within the buffer.
    std::snprintf(text, sizeof(text), "#ferror in function '%s'.", function);
    NLuaBind::RaiseCheckError(lua, text, error);
}

// With def set, a missing argument passes as well. An explicit nil passes tolua_isusertype even
// without def, so success here doesn't prove that there is an object; PresentationArg has to
// settle that.
bool IsPresentation(lua_State* lua, int index, bool def, tolua_Error* error)
{
    return tolua_isusertype(lua, index, "CPresentation", def ? 1 : 0, error) != 0;
}

// A presentation argument that must be there: nil, or one already deleted,
// raises.
CPresentation* PresentationArg(lua_State* lua, int index)
{
    // The object itself sits at stack position 1, so position 2 is what a script author counts as
    // argument #1; hence index - 1 in both messages.
    if (lua_isnoneornil(lua, index))
        NLuaBind::RaiseNilArgument(lua, index - 1);
    auto* presentation = static_cast<CPresentation*>(NLuaBind::ToObject(lua, index));
    if (!presentation)
        luaL_error(lua, "argument #%d is a deleted presentation", index - 1);
    return presentation;
}

// The name handed on is that of the native method, not the Lua one: updateWithTimes, for example,
// passes "Update".
CKernel* KernelSelf(lua_State* lua, const char* native) { return NLuaBind::Self<CKernel>(lua, native); }

// Positions 1 to 20 of the table: presentations or nil, the list ending at
// the first nil; list[20] stays null.
bool ReadPresentations(lua_State* lua, int index, CPresentation* (&list)[kListSize + 1])
{
    // The loop does not stop at the first nil. Later entries are still type checked, and a wrong
    // or deleted one still fails the call, but they are no longer stored. For {a, nil, b} the list
    // becomes a, null, null and so on, with b checked and dropped. Entries past position 20 are
    // not looked at.
    bool ended = false;
    int count = 0;
    for (int i = 1; i <= kListSize; ++i)
    {
        // Each read pushes one value, so index must be a positive stack position; a negative one
        // would point elsewhere after the push.
        lua_rawgeti(lua, index, i);
        if (lua_isnil(lua, -1))
            ended = true;
        else
        {
            tolua_Error error;
            if (!IsPresentation(lua, lua_gettop(lua), false, &error))
            {
                // The entry is taken off before the early return, so that the caller finds the
                // stack as it left it when it builds the error.
                lua_pop(lua, 1);
                return false;
            }
            auto* presentation = static_cast<CPresentation*>(NLuaBind::ToObject(lua, -1));
            if (!presentation)
                luaL_error(lua, "a deleted presentation in the list");
            if (!ended)
                list[count++] = presentation;
        }
        lua_pop(lua, 1);
    }
    // Clears the rest of the array including the end slot. With 20 presentations count is 20 and
    // the loop runs once, for list[20].
    for (int i = count; i <= kListSize; ++i)
        list[i] = nullptr;
    return true;
}

// Copies Lua positions 1 to 20 into slots 0 to 19. Unlike the presentation list, this one can't
// end early: a table with three numbers fails at position 4.
bool ReadTimes(lua_State* lua, int index, int32_t (&times)[kListSize + 1])
{
    for (int i = 1; i <= kListSize; ++i)
    {
        lua_rawgeti(lua, index, i);
        // The exact type is compared because lua_isnumber would also accept a string such as "12".
        const bool number = lua_type(lua, -1) == LUA_TNUMBER;
        times[i - 1] = number ? NLuaBind::ToInteger(lua, -1, 0) : 0;
        lua_pop(lua, 1);
        if (!number)
            return false;
    }
    // The last slot is outside what the script can set and holds -1 after the 20 times.
    times[kListSize] = -1;
    return true;
}

// The list readers only return false, so the error record is filled in by hand here. It names the
// whole table at index, not the entry that failed; array is 0 so that the message speaks of a
// single argument.
void RaiseListError(lua_State* lua, int index, const char* function)
{
    tolua_Error error{};
    error.index = index;
    error.array = 0;
    error.type = "table";
    char text[96];
    std::snprintf(text, sizeof(text), "#ferror in function '%s'.", function);
    NLuaBind::RaiseCheckError(lua, text, &error);
}

// ---- Kernel

int CollectKernel(lua_State* lua)
{
    // Lua calls this when the kernel's userdata is collected. A null pointer has to be caught here
    // because the presentations are read through it next.
    auto* kernel = static_cast<CKernel*>(tolua_tousertype(lua, 1, nullptr));
    if (!kernel)
        return 0;
    // Scripts may still hold references to these presentations. They are forgotten while the
    // kernel can still list them; after VRDestroy the list can no longer be read and the old
    // handles would point at freed memory.
    for (uint32_t i = 0; i < kernel->GetPresentationCount(); ++i)
        NLuaBind::Forget(lua, kernel->GetPresentations()[i], "CPresentation");
    Vireo::VRDestroy(kernel);
    return 0;
}

// Called as Kernel:new(), so position 1 holds the class table rather than an object, which is why
// it is checked with tolua_isusertable.
int KernelNew(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua, tolua_isusertable(lua, 1, "CKernel", 0, &error) && tolua_isnoobj(lua, 2, &error),
                    "new", &error);
    NLuaBind::PushOwned(lua, Vireo::VRCreate<CKernel>("CKernel", "tolua_Kernel_new", __LINE__), "CKernel");
    return 1;
}

int KernelFireEvent(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua,
                    tolua_isusertype(lua, 1, "CKernel", 0, &error) && tolua_isstring(lua, 2, 0, &error) &&
                        tolua_isstring(lua, 3, 0, &error) && tolua_isnoobj(lua, 4, &error),
                    "fireEvent", &error);
    KernelSelf(lua, "FireEvent")->FireEvent(lua_tostring(lua, 2), lua_tostring(lua, 3));
    return 0;
}

// A raw element handle may outlive its element: only one that a
// presentation of the kernel still holds is used.
const Vireo::CElement* LiveElement(const CKernel* kernel, const Vireo::CElement* element)
{
    // The element pointer is only compared as a key and never followed, so a stale address does no
    // harm here. The const_cast just matches the key type of the container.
    CPresentation* const* presentations = kernel->GetPresentations();
    for (uint32_t i = 0; i < kernel->GetPresentationCount(); ++i)
    {
        if (presentations[i]->GetElements().count(const_cast<Vireo::CElement*>(element)))
            return element;
    }
    return nullptr;
}

// The order matters: the handle is tested for null, then looked up in the kernel's presentations,
// and only then passed to ProcessEvent, which gets a pointer that was found alive.
int KernelProcessEvent(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua,
                    tolua_isusertype(lua, 1, "CKernel", 0, &error) &&
                        tolua_isusertype(lua, 2, "CElement", 0, &error) &&
                        tolua_isstring(lua, 3, 0, &error) && IsPresentation(lua, 4, true, &error) &&
                        tolua_isnoobj(lua, 5, &error),
                    "processEvent", &error);
    CKernel* kernel = KernelSelf(lua, "ProcessEvent");
    const auto* target = static_cast<const Vireo::CElement*>(NLuaBind::ToObject(lua, 2));
    if (!target)
        NLuaBind::RaiseNilArgument(lua, 1);
    if (!LiveElement(kernel, target))
        luaL_error(lua, "argument #1 is not an element of this kernel");
    // A left out or nil presentation becomes null, but a handle to a deleted one is not treated as
    // left out: PresentationArg raises for it.
    CPresentation* presentation = lua_isnoneornil(lua, 4) ? nullptr : PresentationArg(lua, 4);
    kernel->ProcessEvent(target, lua_tostring(lua, 3), presentation);
    return 0;
}

// Takes update(time) or update(time, table). The longer form is tried first without raising; if it
// doesn't fit, the short form is checked and its failure is what the script sees. So update(5,
// "x") is reported as a wrong call of the short form.
int KernelUpdate(lua_State* lua)
{
    tolua_Error error;
    const bool withList = tolua_isusertype(lua, 1, "CKernel", 0, &error) &&
                          NLuaBind::IsNumber(lua, 2, false, &error) && tolua_istable(lua, 3, 0, &error) &&
                          tolua_isnoobj(lua, 4, &error);
    // Starts out all null, so the short form hands Update an empty list.
    CPresentation* list[kListSize + 1] = {};
    if (withList)
    {
        if (!ReadPresentations(lua, 3, list))
            RaiseListError(lua, 3, "update");
    }
    else
        CheckKernelCall(lua,
                        tolua_isusertype(lua, 1, "CKernel", 0, &error) &&
                            NLuaBind::IsNumber(lua, 2, false, &error) && tolua_isnoobj(lua, 3, &error),
                        "update", &error);
    KernelSelf(lua, "Update")->Update(NLuaBind::ToInteger(lua, 2, 0), list);
    return 0;
}

// Both tables are required and are read in full before the kernel is called, so a bad entry leaves
// the kernel untouched. The times table needs 20 numbers even when only two presentations are
// given.
int KernelUpdateWithTimes(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua,
                    tolua_isusertype(lua, 1, "CKernel", 0, &error) && tolua_istable(lua, 2, 0, &error) &&
                        tolua_istable(lua, 3, 0, &error) && tolua_isnoobj(lua, 4, &error),
                    "updateWithTimes", &error);
    int32_t times[kListSize + 1] = {};
    CPresentation* list[kListSize + 1] = {};
    if (!ReadTimes(lua, 2, times))
        RaiseListError(lua, 2, "updateWithTimes");
    if (!ReadPresentations(lua, 3, list))
        RaiseListError(lua, 3, "updateWithTimes");
    KernelSelf(lua, "Update")->Update(times, list);
    return 0;
}

// Has the same two forms as update, without the time, so the table is at position 2. Without a
// table the list stays all null.
int KernelApply(lua_State* lua)
{
    tolua_Error error;
    CPresentation* list[kListSize + 1] = {};
    if (tolua_isusertype(lua, 1, "CKernel", 0, &error) && tolua_istable(lua, 2, 0, &error) &&
        tolua_isnoobj(lua, 3, &error))
    {
        if (!ReadPresentations(lua, 2, list))
            RaiseListError(lua, 2, "apply");
    }
    else
        CheckKernelCall(lua, tolua_isusertype(lua, 1, "CKernel", 0, &error) && tolua_isnoobj(lua, 2, &error),
                        "apply", &error);
    KernelSelf(lua, "Apply")->Apply(list);
    return 0;
}

int KernelPushFocus(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua,
                    tolua_isusertype(lua, 1, "CKernel", 0, &error) && IsPresentation(lua, 2, false, &error) &&
                        tolua_isnoobj(lua, 3, &error),
                    "pushFocus", &error);
    CKernel* kernel = KernelSelf(lua, "PushFocus");
    kernel->PushFocus(PresentationArg(lua, 2));
    return 0;
}

int KernelPopFocus(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua, tolua_isusertype(lua, 1, "CKernel", 0, &error) && tolua_isnoobj(lua, 2, &error),
                    "popFocus", &error);
    KernelSelf(lua, "PopFocus")->PopFocus();
    return 0;
}

int KernelCreatePresentation(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua,
                    tolua_isusertype(lua, 1, "CKernel", 0, &error) && tolua_isstring(lua, 2, 1, &error) &&
                        tolua_isnoobj(lua, 3, &error),
                    "createPresentation", &error);
    CKernel* kernel = KernelSelf(lua, "CreatePresentation");
    // A name that is missing or nil becomes an empty string, so CreatePresentation doesn't receive
    // a null pointer from here.
    const char* name = lua_isnoneornil(lua, 2) ? "" : lua_tostring(lua, 2);
    CPresentation* presentation = kernel->CreatePresentation(name);
    // Pushed as a reference and not as an owned object: collecting the Lua handle must not delete
    // a presentation that the kernel still lists. It ends through deletePresentation or with the
    // kernel.
    if (presentation)
        NLuaBind::PushReference(lua, presentation, "CPresentation");
    else
        lua_pushnil(lua);
    return 1;
}

// Unlike the other calls that take a presentation, this one accepts nil, a missing argument or an
// already deleted presentation and does nothing. Deleting the same handle twice is therefore no
// error.
int KernelDeletePresentation(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua,
                    tolua_isusertype(lua, 1, "CKernel", 0, &error) && IsPresentation(lua, 2, true, &error) &&
                        tolua_isnoobj(lua, 3, &error),
                    "deletePresentation", &error);
    CKernel* kernel = KernelSelf(lua, "DeletePresentation");
    auto* presentation = static_cast<CPresentation*>(NLuaBind::ToObject(lua, 2));
    if (!presentation)
        return 0;
    // Must come before the deletion. Once the memory is freed, its address could be given to a new
    // object while the old handle still carried it.
    NLuaBind::Forget(lua, presentation, "CPresentation");
    kernel->DeletePresentation(presentation);
    return 0;
}

// Userdata hold an untyped pointer, so it must be cast back to the type it was stored as. A
// serializer is cast to its own class first and then converted to the base by the compiler, which
// adjusts the address if the base part doesn't lie at the start. Since a serializer also passes as
// a CImportStream, its own type has to be tested first.
Vireo::CImportStream* ReaderArg(lua_State* lua, int index)
{
    void* object = NLuaBind::ToObject(lua, index);
    if (!object)
        NLuaBind::RaiseNilArgument(lua, index - 1);
    tolua_Error error;
    // The serializer's userdata hold the serializer itself.
    if (tolua_isusertype(lua, index, "CXGFDeserializer", 0, &error))
        return static_cast<CXGFDeserializer*>(object);
    return static_cast<Vireo::CImportStream*>(object);
}

// The flag at position 5 may be left out and then counts as false. The kernel's result goes back
// to the script as a boolean.
int KernelStreamPresentation(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua,
                    tolua_isusertype(lua, 1, "CKernel", 0, &error) && tolua_isstring(lua, 2, 0, &error) &&
                        tolua_isusertype(lua, 3, "CImportStream", 0, &error) &&
                        IsPresentation(lua, 4, false, &error) && tolua_isboolean(lua, 5, 1, &error) &&
                        tolua_isnoobj(lua, 6, &error),
                    "streamPresentation", &error);
    CKernel* kernel = KernelSelf(lua, "StreamPresentation");
    Vireo::CImportStream* reader = ReaderArg(lua, 3);
    CPresentation* presentation = PresentationArg(lua, 4);
    lua_pushboolean(lua, kernel->StreamPresentation(lua_tostring(lua, 2), reader, presentation,
                                                    lua_toboolean(lua, 5) != 0));
    return 1;
}

// Here the flag must be given, unlike the one in streamPresentation; leaving it out fails the
// check.
int KernelActivatePresentation(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua,
                    tolua_isusertype(lua, 1, "CKernel", 0, &error) && IsPresentation(lua, 2, false, &error) &&
                        tolua_isboolean(lua, 3, 0, &error) && tolua_isnoobj(lua, 4, &error),
                    "activatePresentation", &error);
    CKernel* kernel = KernelSelf(lua, "ActivatePresentation");
    kernel->ActivatePresentation(PresentationArg(lua, 2), lua_toboolean(lua, 3) != 0);
    return 0;
}

// ---- Readers

CKernel* KernelArg(lua_State* lua, int index)
{
    auto* kernel = static_cast<CKernel*>(NLuaBind::ToObject(lua, index));
    if (!kernel)
        NLuaBind::RaiseNilArgument(lua, index - 1);
    return kernel;
}

// Pushes by length, so text with zero bytes inside arrives whole. A null pointer becomes nil,
// which a script can tell from an empty string.
void PushString(lua_State* lua, const Vireo::TString* text)
{
    if (text)
        lua_pushlstring(lua, text->data(), text->size());
    else
        lua_pushnil(lua);
}

int CollectLoader(lua_State* lua)
{
    Vireo::VRDestroy(static_cast<CPresentationLoader*>(tolua_tousertype(lua, 1, nullptr)));
    return 0;
}

int LoaderNew(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua,
                    tolua_isusertable(lua, 1, "CPresentationLoader", 0, &error) &&
                        tolua_isusertype(lua, 2, "CKernel", 0, &error) && tolua_isnoobj(lua, 3, &error),
                    "new", &error);
    CKernel* kernel = KernelArg(lua, 2);
    auto* loader = Vireo::VRCreate<CPresentationLoader>("CPresentationLoader", "tolua_PresentationLoader_new",
                                                        __LINE__, kernel);
    NLuaBind::PushOwned(lua, loader, "CPresentationLoader");
    // Runs after PushOwned because -1 has to be the new loader's userdata; 2 is the kernel's.
    // Without this tie Lua could collect the kernel while the loader still pointed to it. If
    // creation failed there is nothing to tie.
    if (loader)
        NLuaBind::KeepAlive(lua, kReaderKernelsKey, -1, 2);
    return 1;
}

int LoaderGetLoader(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua,
                    tolua_isusertype(lua, 1, "CPresentationLoader", 0, &error) &&
                        tolua_isstring(lua, 2, 0, &error) && tolua_isnoobj(lua, 3, &error),
                    "getLoader", &error);
    CPresentationLoader* self = NLuaBind::Self<CPresentationLoader>(lua, "GetLoader");
    // The result is stored as a CImportStream pointer, which is the type ReaderArg casts back to
    // when the script passes it to streamPresentation. No match gives nil, and Lua does not own
    // the reader.
    Vireo::CImportStream* reader = self->FindImporter(Vireo::TString(lua_tostring(lua, 2)));
    if (reader)
        NLuaBind::PushReference(lua, reader, "CImportStream");
    else
        lua_pushnil(lua);
    return 1;
}

// A failed load comes back as false and not as a Lua error; getErrorString is the call for asking
// about the text.
int LoaderLoad(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua,
                    tolua_isusertype(lua, 1, "CPresentationLoader", 0, &error) &&
                        tolua_isstring(lua, 2, 0, &error) && IsPresentation(lua, 3, false, &error) &&
                        tolua_isnoobj(lua, 4, &error),
                    "load", &error);
    CPresentationLoader* self = NLuaBind::Self<CPresentationLoader>(lua, "Load");
    CPresentation* presentation = PresentationArg(lua, 3);
    lua_pushboolean(lua, self->Load(Vireo::TString(lua_tostring(lua, 2)), presentation));
    return 1;
}

int LoaderGetErrorString(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(
        lua, tolua_isusertype(lua, 1, "CPresentationLoader", 0, &error) && tolua_isnoobj(lua, 2, &error),
        "getErrorString", &error);
    PushString(lua, NLuaBind::Self<CPresentationLoader>(lua, "GetErrorString")->GetErrorString());
    return 1;
}

int CollectSerializer(lua_State* lua)
{
    Vireo::VRDestroy(static_cast<CXGFDeserializer*>(tolua_tousertype(lua, 1, nullptr)));
    return 0;
}

int SerializerNew(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua,
                    tolua_isusertable(lua, 1, "CXGFDeserializer", 0, &error) &&
                        tolua_isusertype(lua, 2, "CKernel", 0, &error) && tolua_isnoobj(lua, 3, &error),
                    "new", &error);
    CKernel* kernel = KernelArg(lua, 2);
    auto* reader =
        Vireo::VRCreate<CXGFDeserializer>("CXGFDeserializer", "tolua_XGFSerializer_new", __LINE__, kernel);
    NLuaBind::PushOwned(lua, reader, "CXGFDeserializer");
    // The same tie as for the loader: the serializer was given the bare kernel pointer, so its
    // userdata has to hold on to the kernel's.
    if (reader)
        NLuaBind::KeepAlive(lua, kReaderKernelsKey, -1, 2);
    return 1;
}

int SerializerImport(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua,
                    tolua_isusertype(lua, 1, "CXGFDeserializer", 0, &error) &&
                        tolua_isstring(lua, 2, 0, &error) && IsPresentation(lua, 3, false, &error) &&
                        tolua_isnoobj(lua, 4, &error),
                    "import", &error);
    CXGFDeserializer* self = NLuaBind::Self<CXGFDeserializer>(lua, "Import");
    CPresentation* presentation = PresentationArg(lua, 3);
    lua_pushboolean(lua, self->Import(Vireo::TString(lua_tostring(lua, 2)), presentation));
    return 1;
}

int SerializerGetErrorString(lua_State* lua)
{
    tolua_Error error;
    CheckKernelCall(lua,
                    tolua_isusertype(lua, 1, "CXGFDeserializer", 0, &error) && tolua_isnoobj(lua, 2, &error),
                    "getErrorString", &error);
    // The serializer returns its text by reference, so its address is taken to fit PushString. The
    // result is a string in every case, while the loader's may be nil.
    PushString(lua, &NLuaBind::Self<CXGFDeserializer>(lua, "GetErrorString")->GetErrorString());
    return 1;
}

// ---- vrdebug

int DebugOutput(lua_State* lua)
{
    // This is a plain module function without an object, so position 1 is already the script's
    // first argument. No types are checked before the stack goes to Output.
    Vireo::CLuaBindings::Output(lua, 1, true);
    return 0;
}

// ---- vr_performance

bool IsTable(lua_State* lua, int index, tolua_Error* error)
{
    return tolua_istable(lua, index, 0, error) != 0;
}

void CheckPerformanceCall(lua_State* lua, bool passed, const char* function, tolua_Error* error)
{
    CheckKernelCall(lua, passed, function, error);
}

int PerfResetAll(lua_State* lua)
{
    tolua_Error error;
    CheckPerformanceCall(lua, tolua_isnoobj(lua, 1, &error), "resetAllStatistics", &error);
    Vireo::ResetAllStats();
    return 0;
}

// The script supplies three tables, which are filled in place through their stack positions;
// nothing is returned.
int PerfGetAll(lua_State* lua)
{
    tolua_Error error;
    CheckPerformanceCall(lua,
                         IsTable(lua, 1, &error) && IsTable(lua, 2, &error) && IsTable(lua, 3, &error) &&
                             tolua_isnoobj(lua, 4, &error),
                         "getAllStatistics", &error);
    Vireo::FillAllStatsTables(lua, 1, 2, 3);
    return 0;
}

// The fill function is a template argument, so the functions for one table share this check and
// differ only in what they fill and in the name shown on error.
template <void (*Fill)(lua_State*, int32_t)> int PerfFillOne(lua_State* lua, const char* name)
{
    tolua_Error error;
    CheckPerformanceCall(lua, IsTable(lua, 1, &error) && tolua_isnoobj(lua, 2, &error), name, &error);
    Fill(lua, 1);
    return 0;
}

int PerfGetMisc(lua_State* lua) { return PerfFillOne<&Vireo::FillMiscStatsTable>(lua, "getMiscStatistics"); }
int PerfGetHeap(lua_State* lua) { return PerfFillOne<&Vireo::FillHeapStatsTable>(lua, "getHeapStatistics"); }

int PerfResetHeap(lua_State* lua)
{
    tolua_Error error;
    CheckPerformanceCall(lua, tolua_isnoobj(lua, 1, &error), "resetHeapStatistics", &error);
    Vireo::ResetHeapStats();
    return 0;
}

// The count is worked out by the caller before the arguments are checked, so it must come from a
// call without side effects.
int PerfCount(lua_State* lua, const char* name, int32_t count)
{
    tolua_Error error;
    CheckPerformanceCall(lua, tolua_isnoobj(lua, 1, &error), name, &error);
    lua_pushnumber(lua, count);
    return 1;
}

int PerfGetPoolMgrCount(lua_State* lua)
{
    return PerfCount(lua, "getPoolMgrCount", Vireo::GetStatsManagerCount());
}
int PerfGetPoolCount(lua_State* lua) { return PerfCount(lua, "getPoolCount", Vireo::GetStatsPoolCount()); }

int PerfGetPoolMgr(lua_State* lua)
{
    tolua_Error error;
    CheckPerformanceCall(lua,
                         IsTable(lua, 1, &error) && NLuaBind::IsNumber(lua, 2, false, &error) &&
                             tolua_isnoobj(lua, 3, &error),
                         "getPoolMgrStatistics", &error);
    const int32_t manager = NLuaBind::ToInteger(lua, 2, 0);
    // Manager numbers start at 0 and only 0 is accepted. Another number raises nothing and leaves
    // the script's table as it was.
    if (manager == 0)
        Vireo::FillManagerSummaryTable(lua, 1, manager);
    return 0;
}

int PerfResetPoolMgr(lua_State* lua)
{
    tolua_Error error;
    CheckPerformanceCall(lua, NLuaBind::IsNumber(lua, 1, false, &error) && tolua_isnoobj(lua, 2, &error),
                         "resetPoolMgrStatistics", &error);
    const int32_t manager = NLuaBind::ToInteger(lua, 1, 0);
    if (manager == 0)
        Vireo::ResetManagerStats(manager);
    return 0;
}

// Pools are counted from 0, not from 1 as in Lua tables: with three pools 0, 1 and 2 are valid,
// while -1 and 3 are not. The count is asked for on each call.
bool IsPool(int32_t manager, int32_t pool)
{
    return manager == 0 && pool >= 0 && pool < Vireo::GetStatsPoolCount();
}

int PerfGetPool(lua_State* lua)
{
    tolua_Error error;
    CheckPerformanceCall(lua,
                         IsTable(lua, 1, &error) && NLuaBind::IsNumber(lua, 2, false, &error) &&
                             NLuaBind::IsNumber(lua, 3, false, &error) && tolua_isnoobj(lua, 4, &error),
                         "getPoolStatistics", &error);
    const int32_t manager = NLuaBind::ToInteger(lua, 2, 0);
    const int32_t pool = NLuaBind::ToInteger(lua, 3, 0);
    // A number out of range is ignored without an error, so a script that gets its table back
    // unchanged may have asked for a pool that isn't there.
    if (IsPool(manager, pool))
        Vireo::FillPoolSummaryTable(lua, 1, manager, pool);
    return 0;
}

int PerfResetPool(lua_State* lua)
{
    tolua_Error error;
    CheckPerformanceCall(lua,
                         NLuaBind::IsNumber(lua, 1, false, &error) &&
                             NLuaBind::IsNumber(lua, 2, false, &error) && tolua_isnoobj(lua, 3, &error),
                         "resetPoolStatistics", &error);
    const int32_t manager = NLuaBind::ToInteger(lua, 1, 0);
    const int32_t pool = NLuaBind::ToInteger(lua, 2, 0);
    if (IsPool(manager, pool))
        Vireo::ResetPoolStats(manager, pool);
    return 0;
}

// Leaves two module levels open, the global one and the class, so that the tolua_function calls
// that follow land in the class table. Each call must be paired with CloseClass. The type names
// are registered before tolua_cclass, because the base class must already be known when the
// inheritance is set up.
void OpenClass(lua_State* lua, const char* luaName, const char* typeName, const char* baseName,
               lua_CFunction collector)
{
    tolua_open(lua);
    tolua_usertype(lua, typeName);
    tolua_usertype(lua, "CKernel");
    tolua_usertype(lua, "CPresentation");
    tolua_usertype(lua, "CImportStream");
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    tolua_cclass(lua, luaName, typeName, baseName, collector);
    tolua_beginmodule(lua, luaName);
}

// Closes the class and then the global level opened by OpenClass. The class events are added by
// native type name, not by the name scripts use.
void CloseClass(lua_State* lua, const char* typeName)
{
    tolua_endmodule(lua);
    tolua_endmodule(lua);
    NLuaBind::AddClassEvents(lua, typeName);
}
} // namespace

int tolua_Kernel_open(lua_State* lua)
{
    OpenClass(lua, "Kernel", "CKernel", "", &CollectKernel);
    // These two types are not covered by OpenClass, but processEvent checks for an element and
    // ReaderArg for a serializer, so their names are registered here too.
    tolua_usertype(lua, "CElement");
    tolua_usertype(lua, "CXGFDeserializer");
    tolua_function(lua, "new", &KernelNew);
    tolua_function(lua, "fireEvent", &KernelFireEvent);
    tolua_function(lua, "processEvent", &KernelProcessEvent);
    tolua_function(lua, "update", &KernelUpdate);
    tolua_function(lua, "updateWithTimes", &KernelUpdateWithTimes);
    tolua_function(lua, "apply", &KernelApply);
    tolua_function(lua, "pushFocus", &KernelPushFocus);
    tolua_function(lua, "popFocus", &KernelPopFocus);
    tolua_function(lua, "createPresentation", &KernelCreatePresentation);
    tolua_function(lua, "deletePresentation", &KernelDeletePresentation);
    tolua_function(lua, "streamPresentation", &KernelStreamPresentation);
    tolua_function(lua, "activatePresentation", &KernelActivatePresentation);
    CloseClass(lua, "CKernel");
    return 1;
}

int tolua_PresentationLoader_open(lua_State* lua)
{
    OpenClass(lua, "PresentationLoader", "CPresentationLoader", "", &CollectLoader);
    tolua_function(lua, "new", &LoaderNew);
    tolua_function(lua, "getLoader", &LoaderGetLoader);
    tolua_function(lua, "load", &LoaderLoad);
    tolua_function(lua, "getErrorString", &LoaderGetErrorString);
    CloseClass(lua, "CPresentationLoader");
    return 1;
}

int tolua_XGFSerializer_open(lua_State* lua)
{
    // Naming CImportStream as the base is what lets a serializer pass the reader check of
    // streamPresentation. The Lua name and the native type name differ, and the checks use the
    // native one.
    OpenClass(lua, "XGFSerializer", "CXGFDeserializer", "CImportStream", &CollectSerializer);
    tolua_function(lua, "new", &SerializerNew);
    tolua_function(lua, "import", &SerializerImport);
    tolua_function(lua, "getErrorString", &SerializerGetErrorString);
    CloseClass(lua, "CXGFDeserializer");
    return 1;
}

// A plain module has no type, base or collector, so it is opened directly and not through
// OpenClass. The two tolua_endmodule calls match the global level and the module.
int tolua_vrdebug_open(lua_State* lua)
{
    tolua_open(lua);
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    tolua_module(lua, "vrdebug", 0);
    tolua_beginmodule(lua, "vrdebug");
    tolua_function(lua, "output", &DebugOutput);
    tolua_endmodule(lua);
    tolua_endmodule(lua);
    return 1;
}

// Functions added between the inner begin and end go into the vr_performance table. The names
// given here are repeated in the functions' error messages, so both have to be changed together.
int tolua_vr_performance_open(lua_State* lua)
{
    tolua_open(lua);
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    tolua_module(lua, "vr_performance", 0);
    tolua_beginmodule(lua, "vr_performance");
    tolua_function(lua, "resetAllStatistics", &PerfResetAll);
    tolua_function(lua, "getAllStatistics", &PerfGetAll);
    tolua_function(lua, "getMiscStatistics", &PerfGetMisc);
    tolua_function(lua, "getHeapStatistics", &PerfGetHeap);
    tolua_function(lua, "resetHeapStatistics", &PerfResetHeap);
    tolua_function(lua, "getPoolMgrCount", &PerfGetPoolMgrCount);
    tolua_function(lua, "getPoolMgrStatistics", &PerfGetPoolMgr);
    tolua_function(lua, "resetPoolMgrStatistics", &PerfResetPoolMgr);
    tolua_function(lua, "getPoolCount", &PerfGetPoolCount);
    tolua_function(lua, "getPoolStatistics", &PerfGetPool);
    tolua_function(lua, "resetPoolStatistics", &PerfResetPool);
    tolua_endmodule(lua);
    tolua_endmodule(lua);
    return 1;
}
