// The reboot plan and device restarts.
#pragma once

void ReloadRebootPloy();
void Reboot();
