#pragma once

// Every diagnostic line goes through here. Silent unless TERVOK_DEBUG is set,
// then it writes to stderr.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests capture diagnostics; nullptr restores the default sink.
using DebugSink = void (*)(const char* text);
void SetDebugSink(DebugSink sink);
