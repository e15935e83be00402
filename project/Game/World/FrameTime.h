#pragma once

// The frame time every state and the world's objects use: the clock's, 1 us
// while it is paused.
float GetStateFrameTime();
