/*
 * Prefixes script text with its kind and forwards it to the debug print, dropping it when the bit
 * of its channel is off.
 */
#include "Gui/OurLuaOutput.h"

#include "Base/Debug.h"

void OurLuaOutput::Print(const Vireo::TString& text)
{
    if (m_channels & CHANNEL_PRINT)
        DebugPrintf("LUA Print: %s\n", text.c_str());
}

void OurLuaOutput::Output(const Vireo::TString& text)
{
    if (m_channels & CHANNEL_OUTPUT)
        DebugPrintf("LUA Out: %s\n", text.c_str());
}

void OurLuaOutput::Error(const Vireo::TString& text)
{
    if (m_channels & CHANNEL_ERROR)
        DebugPrintf("LUA Error: %s\n", text.c_str());
}
