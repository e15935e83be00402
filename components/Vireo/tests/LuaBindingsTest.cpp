/*
 * Exercises the C++ helpers behind the Lua value types and the argument checks that run in bound
 * functions. The fixture tests call the helpers directly on C++ values, so no script is involved
 * there. The last two tests each open a bare Lua state and close it themselves. For the argument
 * checks, one function is registered as a global and another compiles a call to it and hands back
 * the error text.
 */
#include "VireoTestSupport.h"

#include "Framework/LuaBindings/VRLuaBindingSupport.h"
#include "Framework/VRLua.h"
#include "Framework/VRLuaBindings.h"
#include "Kernel/VRColor.h"
#include "Kernel/VRMatrix.h"
#include "Kernel/VRRotation.h"
#include "Kernel/VRVector3.h"

#include "TestSupport/Diagnostics.h"

#include <cstdlib>
#include <string>

using namespace Vireo;

namespace
{
class CCountingOwner : public CVector3::INotify
{
public:
    void OnChanged(int32_t, const CVector3&) override { ++m_Calls; }
    int m_Calls = 0;
};
} // namespace

class LuaBindingsTest : public VireoTest::CPoolChecked
{
};

TEST_F(LuaBindingsTest, TextFormsShareTheirBuffers)
{
    const char* first = CLuaBindings::VectorToString(CVector3(1, 2.5f, -3));
    EXPECT_STREQ(first, "Vector: 1, 2.5, -3");
    const char* second = CLuaBindings::VectorToString(CVector3(1e7f, 0, 0));
    // Compares addresses, not text: the second call wrote over the buffer that first points to, so
    // a result must be used or copied before the next vector is formatted.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Vector: 1e+07, 0, 0");

    const char* rotation = CLuaBindings::RotationToString(CRotation(0.5f, 0, 1));
    const char* color = CLuaBindings::ColorToString(CColor(300, -5, 12, 255));
    EXPECT_STREQ(rotation, "Rotation: 0.5, 0, 1");
    EXPECT_STREQ(color, "Color: 255, 0, 12, 255");
    // The two texts sit 80 characters apart in shared storage, so formatting a colour leaves an
    // earlier rotation text intact.
    EXPECT_EQ(color, rotation + 80);
    EXPECT_EQ(std::string(CLuaBindings::MatrixToString(CMatrix())),
              "Matrix: 1.00 0.00 0.00 0.00 0.00 1.00 0.00 0.00 0.00 0.00 1.00 0.00 0.00 0.00 0.00 1.00");
}

TEST_F(LuaBindingsTest, VectorArithmeticNotifiesOncePerWrite)
{
    CCountingOwner owner;
    CVector3 vector(&owner, 7);
    vector.x = 1;
    EXPECT_EQ(CLuaBindings::VectorAdd(&vector, CVector3(1, 2, 3)), &vector);
    CLuaBindings::VectorSubtract(&vector, CVector3(0, 1, 1));
    CLuaBindings::VectorScale(&vector, 2);
    // One call each for add, subtract and scale; the direct write to x adds none.
    EXPECT_EQ(owner.m_Calls, 3);
    // (1, 0, 0) plus (1, 2, 3) is (2, 2, 3), less (0, 1, 1) is (2, 1, 2), and doubled is (4, 2,
    // 4).
    EXPECT_TRUE(CLuaBindings::VectorEquals(vector, CVector3(4, 2, 4)));
    // Vectors compare strictly within 0.0001, matrices inclusively.
    EXPECT_FALSE(CLuaBindings::VectorEquals(CVector3(0, 0, 0), CVector3(0.0001f, 0, 0)));
    CMatrix shifted;
    shifted._12 = 0.0001f;
    EXPECT_TRUE(CLuaBindings::MatrixEquals(CMatrix(), shifted));
}

TEST_F(LuaBindingsTest, CopiesAnnounceTheirDeprecationEveryCall)
{
    NTest::CDiagnostics diagnostics;
    CColor* first = CLuaBindings::ColorCopy(nullptr, CColor(1, 2, 3, 4));
    CColor* second = CLuaBindings::ColorCopy(nullptr, *first);
    CRotation* rotation = CLuaBindings::RotationCopy(nullptr, CRotation(1, 2, 3));
    ASSERT_TRUE(first && second && rotation);
    EXPECT_EQ(second->GetPacked(), first->GetPacked());
    EXPECT_FLOAT_EQ(rotation->z, 3);
    const std::string colorNotice = "NOTICE: The method Color:copy( ) is being deprecated. This method "
                                    "allocates memory and can be easily "
                                    "abused. Please use 'set' instead of 'copy' in your scripts.\r\n";
    const std::string text = diagnostics.Text();
    EXPECT_EQ(text.find(colorNotice), 0u) << text;
    // Searching from position 1 skips the notice found at 0, so a hit proves that the second copy
    // announced itself too.
    EXPECT_NE(text.find(colorNotice, 1), std::string::npos);
    EXPECT_NE(text.find("Vector:copy( )"), std::string::npos);
    // The copies belong to the caller, who has to destroy each of them.
    VRDestroy(first);
    VRDestroy(second);
    VRDestroy(rotation);
}

TEST_F(LuaBindingsTest, MatrixOperations)
{
    CMatrix matrix;
    // Scales of 2, 4 and 8 with the offset (1, 2, 3) in the fourth row, so the inverse has 1/4 in
    // _22 and -1/2 in _41.
    const float values[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1};
    CLuaBindings::MatrixSetData(&matrix, values);
    CMatrix copy;
    CLuaBindings::MatrixSet(&copy, matrix);
    EXPECT_TRUE(CLuaBindings::MatrixEquals(copy, matrix));

    CLuaBindings::MatrixInvert(&copy);
    EXPECT_FLOAT_EQ(copy._22, 0.25f);
    EXPECT_FLOAT_EQ(copy._41, -0.5f);
    CMatrix singular;
    singular._33 = 0;
    CLuaBindings::MatrixInvert(&singular);
    EXPECT_EQ(singular._11, 1.0f);

    CMatrix scaled;
    // The helpers return the matrix they changed, which lets them nest. The offset is applied
    // after the scale and stays 7 instead of becoming 4 * 7.
    CLuaBindings::MatrixTranslate(CLuaBindings::MatrixScale(&scaled, 2, 3, 4), 5, 6, 7);
    EXPECT_EQ(scaled._22, 3.0f);
    EXPECT_EQ(scaled._43, 7.0f);

    // A quarter turn about z takes the x axis to y.
    CMatrix turned;
    CLuaBindings::MatrixRotate(&turned, 0, 0, 1.57079633f);
    CVector3 axis(1, 0, 0);
    axis.Transform(turned, false);
    EXPECT_NEAR(std::abs(axis.y), 1.0f, 1e-5f);
    EXPECT_NEAR(axis.x, 0.0f, 1e-5f);
}

namespace
{
// Checks "n s o" arguments from index 2, as a method would after its object.
int CheckedMethod(lua_State* lua)
{
    NLuaBind::CheckArguments(lua, 2, "nso", "#ferror in function 'Checked'.");
    lua_pushboolean(lua, 1);
    return 1;
}

// The call's error text, or "" when it passed.
std::string CallChecked(lua_State* lua, const char* arguments)
{
    const std::string chunk = std::string("return Checked(nil, ") + arguments + ")";
    // A chunk that fails to load skips the call. On each path exactly one value is left on the
    // stack, a result or a message.
    if (luaL_loadstring(lua, chunk.c_str()) != 0 || lua_pcall(lua, 0, 1, 0) == 0)
    {
        lua_pop(lua, 1);
        return "";
    }
    // Copied before the pop, because the characters belong to the Lua string.
    std::string text = lua_tostring(lua, -1);
    lua_pop(lua, 1);
    return text;
}
} // namespace

TEST(LuaBindingSupport, UnsignedArgumentsKeepTheLow32BitsOfTheInteger)
{
    lua_State* lua = luaL_newstate();
    // 4294967301 is 2^32 + 5 and keeps 5; -7.9 is cut to -7 before wrapping. 1e30 is limited to
    // 9.2e18 first, and NaN gives 0.
    const struct
    {
        double value;
        uint32_t expected;
    } cases[] = {{-1.0, 0xffffffffu}, {4294967301.0, 5u},        {7.9, 7u},
                 {-7.9, 0xfffffff9u}, {1e30, uint32_t(int64_t(9.2e18))}, {0.0 / 0.0, 0u}};
    for (const auto& c : cases)
    {
        lua_pushnumber(lua, c.value);
        EXPECT_EQ(NLuaBind::ToUnsigned(lua, -1), c.expected) << c.value;
        lua_pop(lua, 1);
    }
    lua_close(lua);
}

TEST(LuaBindingSupport, ArgumentChecksStartWhereTheCallerSays)
{
    lua_State* lua = luaL_newstate();
    lua_register(lua, "Checked", CheckedMethod);
    EXPECT_EQ(CallChecked(lua, "1, 'x', 2"), "");
    EXPECT_EQ(CallChecked(lua, "1, 'x'"), ""); // the optional number may be missing
    // In turn: a numeric string for the number, a missing string, one argument too many, a table
    // for the string, and a string for the optional number.
    for (const char* wrong : {"'1', 'x', 2", "1", "1, 'x', 2, 4", "1, {}, 2", "1, 'x', 'y'"})
        EXPECT_NE(CallChecked(lua, wrong).find("Checked"), std::string::npos) << wrong;
    lua_close(lua);
}
