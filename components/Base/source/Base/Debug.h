#pragma once

// Every diagnostic line goes through here. Silent unless TERVOK_DEBUG is set,
// then it writes to stderr.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests capture diagnostics; nullptr restores the default sink.
using DebugSink = void (*)(const char* text);
void SetDebugSink(DebugSink sink);

// The stderr sink, also for programs and death tests that send every diagnostic
// to stderr: a call's text is written as whole lines, ended with a line end when
// it has none, so that two diagnostics never share a line.
void DebugToStderr(const char* text);
