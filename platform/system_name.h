// The name the game configuration gives this system in an action's os attribute.
#pragma once

// "linux" or "windows". Any thread.
const char* SystemName();
