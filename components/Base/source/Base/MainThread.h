#pragma once
#include <cstdint>

// The main thread is the one that started the program: it ran the static
// initialisers, and it alone may change the sound layer's events.
uint64_t MainThreadId();
bool IsMainThread();
