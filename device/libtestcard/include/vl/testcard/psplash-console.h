// Taking a free virtual terminal into graphics mode and giving it back.
// Only a real card touches its terminals; elsewhere both calls are logged
// and do nothing, so this machine's consoles stay as they are.
#pragma once

void psplash_console_switch();
void psplash_console_reset();

// The terminal state, process-wide.
extern int Visible;
extern int ConsoleFd;
extern int VTNum;
extern int VTNumInitial;
