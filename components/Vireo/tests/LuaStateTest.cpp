/*
 * Exercises the Lua state wrapper by running small scripts and comparing what comes back, as text
 * or as stack values. The fixture parses and calls a chunk, turns its results or its error into
 * one string, and owns a bridge that stores printed lines. Other observations arrive through an
 * error hook and a registered callback. Many tests also check the stack height, because the
 * wrapper keeps one traceback entry at the bottom and a forgotten pop would shift later absolute
 * indices.
 */
#include "VireoTestSupport.h"

#include "Framework/VRLua.h"
#include "Framework/VRLuaState.h"

#include <tolua++.h>

#include <string>
#include <vector>

using namespace Vireo;

namespace
{
// Global because the hook is a plain function pointer without a user argument. It outlives each
// test, so a test that counts entries has to clear it first.
std::vector<std::string> g_HookTexts;
void RecordHook(const char* text) { g_HookTexts.emplace_back(text); }

struct SCallbackRecord
{
    int m_Calls = 0;
    float m_Number = 0.0f;
};

void RecordCallback(CLuaState*, const SLuaVariant& value, void* user)
{
    auto* record = static_cast<SCallbackRecord*>(user);
    ++record->m_Calls;
    // A value that is not a number is stored as -1, so a wrong argument cannot pass for the
    // expected 7.
    record->m_Number = value.m_Type == LUATYPE_NUMBER ? value.m_Value.m_Number : -1.0f;
}

struct SBound
{
    int m_Value;
};
} // namespace

// At file scope: the fixture holds one.
class CPrintRecordingBridge : public CLuaState::IBridge
{
public:
    void Print(const TString& line) override { m_Lines.emplace_back(line.c_str()); }
    std::vector<std::string> m_Lines;
};

class LuaStateTest : public VireoTest::CPoolChecked
{
protected:
    // Runs text in the state; the results stay on the stack.
    int32_t Run(CLuaState& state, const char* text, TString& error)
    {
        // The chunk handle is released on return, while the results remain on the state's stack
        // for the caller to read and pop. A failed parse returns -1 and leaves nothing to pop; a
        // failed call also reports a negative count, so callers need one test for both.
        TLuaFunctionPtr chunk = state.Parse("test", text, 0);
        if (!chunk)
        {
            error = state.GetErrorText();
            return -1;
        }
        return state.CallFunction(*chunk, nullptr, 0, error);
    }
    std::string RunToText(CLuaState& state, const char* text)
    {
        TString error;
        const int32_t results = Run(state, text, error);
        if (results < 0)
            return std::string("error: ") + error.c_str();
        std::string joined;
        // Walks from the deepest result to the top, which is the order of the return list: three
        // results are read at -3, -2 and -1. The negative indices hold only while the stack height
        // stays the same, so the pop waits until the loop is done.
        for (int32_t i = results; i > 0; --i)
        {
            TString piece;
            NLua::ConvertToString(state.GetRaw(), -i, piece);
            joined += piece.c_str();
        }
        state.Pop(results);
        return joined;
    }

    CPrintRecordingBridge m_Bridge;
};

TEST_F(LuaStateTest, PrintJoinsWithTabsIntoOneBridgeLine)
{
    CLuaState state(&m_Bridge, CLuaState::LIB_PRESENTATION);
    // Each print call makes one line, and a call without arguments still makes an empty one.
    // Neither call returns a value, hence the empty text.
    EXPECT_EQ(RunToText(state, "print(1, nil, true) print()"), "");
    EXPECT_EQ(m_Bridge.m_Lines, (std::vector<std::string>{"1\tnil\ttrue", ""}));

    // The replaced tostring returns a table, so print fails before a line reaches the bridge and
    // the count stays at two.
    const std::string error = RunToText(state, "tostring = function() return {} end print(1)");
    EXPECT_NE(error.find("`tostring' must return a string to `print'"), std::string::npos) << error;
    EXPECT_EQ(m_Bridge.m_Lines.size(), 2u);

    // With no bridge at all, print must drop its line quietly and let the script go on to its
    // return.
    CLuaState host(nullptr, CLuaState::LIB_HOST);
    EXPECT_EQ(RunToText(host, "print('silent') return 'done'"), "done");
}

TEST_F(LuaStateTest, CallsKeepFourResultsAndReportTheCount)
{
    CLuaState state(nullptr, CLuaState::LIB_HOST);
    TLuaFunctionPtr chunk = state.Parse("six", "return 1, 'two', true, 4, 5, 6", 0);
    ASSERT_TRUE(chunk);
    TString error;
    // The count covers all six results although the chunk object keeps just the first four. The
    // caller must pop by this count, not by the number kept.
    EXPECT_EQ(state.CallFunction(*chunk, nullptr, 0, error), 6);
    EXPECT_EQ(chunk->GetResultCount(), 6);
    EXPECT_EQ(chunk->GetResult(0).m_Value.m_Number, 1.0f);
    EXPECT_STREQ(chunk->GetResult(1).m_Value.m_Text, "two");
    EXPECT_EQ(chunk->GetResult(2).m_Type, LUATYPE_BOOLEAN);
    // Indices are absolute: the traceback sits at 1 and the results at 2 to 7, so the fourth one
    // is at 5.
    EXPECT_EQ(chunk->GetResult(3).m_Index, 5);
    state.Pop(6);
    // Only the traceback stays on the stack between calls.
    EXPECT_EQ(state.GetTop(), 1);

    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. It comes back as 16777216,
    // both when passed as an argument and, further down, when written in the script.
    const SLuaVariant arguments[] = {SLuaVariant::FromInt(16777217), SLuaVariant::FromText("x")};
    TLuaFunctionPtr echo = state.Parse("echo", "return ...", 0);
    ASSERT_EQ(state.CallFunction(*echo, arguments, 2, error), 2);
    SLuaVariant read;
    state.Read(-2, read);
    EXPECT_EQ(read.m_Index, 2);
    EXPECT_EQ(read.m_Value.m_Number, 16777216.0f);
    state.Pop(2);

    TLuaFunctionPtr big = state.Parse("big", "return 16777217", 0);
    ASSERT_EQ(state.CallFunction(*big, nullptr, 0, error), 1);
    EXPECT_EQ(big->GetResult(0).m_Value.m_Number, 16777216.0f);
    state.Pop(1);
}

TEST_F(LuaStateTest, ErrorsBecomeTextsWithChunkNameAndTraceback)
{
    // Earlier tests may have left entries here, and the exact count is checked below.
    g_HookTexts.clear();
    CLuaState state(&m_Bridge, CLuaState::LIB_PRESENTATION);
    state.SetErrorHook(&RecordHook);

    EXPECT_FALSE(state.Parse("menu.lua", "return +", 0));
    EXPECT_NE(state.GetErrorText().find("[string \"menu.lua\"]:1:"), TString::npos);
    // A length stops the text early; 0 takes it all.
    EXPECT_TRUE(state.Parse("part", "return 1 +", 8));
    EXPECT_EQ(RunToText(state, "return 1 + 2"), "3");

    EXPECT_EQ(RunToText(state, "local function f() error('deep') end f()"),
              "error: [string \"test\"]:1: deep\nstack traceback:\n\t[C]: in function 'error'\n"
              "\t[string \"test\"]:1: in function 'f'\n\t[string \"test\"]:1: in main chunk");
    EXPECT_EQ(RunToText(state, "error({})"), "error: (error object is a table value)");
    // One text for the failed parse, one for error('deep') and one for error({}). The chunks that
    // succeeded add none.
    ASSERT_EQ(g_HookTexts.size(), 3u);
    EXPECT_EQ(state.GetTop(), 1);
    state.SetErrorHook(nullptr);
}

TEST_F(LuaStateTest, LibrariesFollowTheFlags)
{
    CLuaState presentation(nullptr, CLuaState::LIB_PRESENTATION);
    // The results are joined without separators, so the expected string is the eleven type names
    // run together: debug is nil, io.write a function, io.open nil, and so on up to the coroutine
    // table.
    EXPECT_EQ(RunToText(presentation, "return type(debug), type(io.write), type(io.open), type(io.lines), "
                                      "type(os.clock), type(os.date), type(os.execute), type(os.remove), "
                                      "type(loadlib), type(package), type(coroutine)"),
              "nilfunctionnilnilfunctionfunctionnilnilnilniltable");
    CLuaState host(nullptr, CLuaState::LIB_HOST);
    EXPECT_EQ(RunToText(host,
                        "return type(debug), type(io.popen), type(require), type(dofile), type(loadfile), "
                        "type(loadstring)"),
              "tablenilnilnilnilfunction");
    CLuaState bare(nullptr, CLuaState::LIB_BASE);
    EXPECT_EQ(RunToText(bare, "return type(string), type(math), type(table), type(os)"), "nilnilnilnil");
}

TEST_F(LuaStateTest, TableSizesAndCollectorWorkAsInLua50)
{
    CLuaState state(nullptr, CLuaState::LIB_HOST);
    // The size set by setn wins over the three elements (7), a plain list counts its elements (2),
    // and a field n is taken as the size (4).
    EXPECT_EQ(RunToText(state,
                        "local t = {1, 2, 3} table.setn(t, 7) return table.getn(t), table.getn({5, 6}),"
                        " table.getn({n = 4})"),
              "724");
    // Lua 5.1 itself rejects a number as the first argument of collectgarbage, while 5.0 scripts
    // pass a threshold there. Both that form and the 'count' option have to work.
    EXPECT_EQ(RunToText(state, "collectgarbage() collectgarbage(100000) return type(gcinfo()),"
                               " type(collectgarbage('count'))"),
              "numbernumber");

    CLuaTable table(&state);
    ASSERT_TRUE(state.NewTable(table));
    // Key 0 lies outside the counted range 1 to n, so the size read later comes from SetSize
    // alone.
    table.Set(SLuaVariant::FromInt(0), SLuaVariant::FromText("zero"));
    table.SetSize(1);
    table.Push();
    // lua_setglobal pops the pushed table, which is why the final height is 1 again without
    // another pop.
    lua_setglobal(state.GetRaw(), "made");
    EXPECT_EQ(RunToText(state, "return made[0], table.getn(made)"), "zero1");
    EXPECT_EQ(state.GetTop(), 1);
}

TEST_F(LuaStateTest, GlobalsCallbacksAndScopedPushes)
{
    CLuaState state(nullptr, CLuaState::LIB_HOST);
    state.SetGlobal("answer", SLuaVariant::FromFloat(42.5f));
    SLuaVariant value;
    state.GetGlobal("answer", value);
    EXPECT_EQ(value.m_Value.m_Number, 42.5f);
    // GetGlobal copies into the variant and also leaves the value on the stack, so it has to be
    // popped.
    state.Pop(1);

    SCallbackRecord record;
    state.RegisterCallback("notify", &RecordCallback, &record);
    // Two arguments still make a single call, and the value that arrives is the 7, not the 'a'.
    // The callback hands nothing back to the script.
    EXPECT_EQ(RunToText(state, "return notify('a', 7)"), "");
    EXPECT_EQ(record.m_Calls, 1);
    EXPECT_EQ(record.m_Number, 7.0f);

    {
        // The last argument false keeps this value on the stack after the scope ends. The other
        // two pushes are undone by their destructors, so the height goes from 4 (traceback plus
        // three) to 2, and the kept number is popped by hand.
        CLuaPushNumber kept(state, uint32_t(16777217), false);
        CLuaPushString text(state, "scoped");
        CLuaPushNil nil(state);
        EXPECT_EQ(state.GetTop(), 4);
        state.Read(kept.GetIndex(), value);
        EXPECT_EQ(value.m_Value.m_Number, 16777216.0f);
    }
    EXPECT_EQ(state.GetTop(), 2);
    state.Pop(1);
    EXPECT_EQ(CLuaState::FromLua(state.GetRaw()), &state);
}

TEST_F(LuaStateTest, BoundObjectsCrossOnlyAsTheirClass)
{
    CLuaState state(nullptr, CLuaState::LIB_HOST);
    SBound object{5};
    // Without tolua++ nothing is bound: a push gives nil, a fetch null.
    state.PushObject("SBound", &object);
    EXPECT_TRUE(lua_isnil(state.GetRaw(), -1));
    EXPECT_EQ(state.ToObject("SBound", -1), nullptr);
    // Even the failed push left a nil, so the pop is needed either way.
    state.Pop(1);

    lua_State* lua = state.GetRaw();
    tolua_open(lua);
    tolua_usertype(lua, "SBound");
    tolua_usertype(lua, "SOther");
    state.PushObject("SBound", &object);
    EXPECT_EQ(state.ToObject("SBound", -1), &object);
    // The class name is checked on the way out: asking for another registered class gives null
    // instead of a wrongly typed pointer.
    EXPECT_EQ(state.ToObject("SOther", -1), nullptr);
    state.Pop(1);
}
