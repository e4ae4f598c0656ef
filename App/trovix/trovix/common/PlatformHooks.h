// Hooks through which the desktop program would change system settings. On
// this platform they have no effect.
#pragma once

// Applies the start-with-the-system setting; returns true.
bool SetStartWithSystem(bool startWithSystem);
