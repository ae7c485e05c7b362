// What the modem watchdog knows about its two modem models: their ports,
// the command that restarts their dial-up link, and the checks it runs with
// the reply test of each.
#pragma once

#include <string>
#include <vector>

// Reply tests: 1 when the reply passes, else 0.
int ATE0_handle(const char* reply);
int ATQSS_handle(const char* reply);
int ATCSQ_handle(const char* reply);
int ZTE_SIMCardReady(const char* reply);
int ZTE_SignalQuality(const char* reply);

struct ModemCheck {
    const char* command;
    int tries;
    int (*test)(const char*);
};

struct ModemModel {
    const char* name;
    std::string port;                        // card path of the command port
    std::vector<std::string> restartPpp[2];  // stop the old pppd, start the model's peer
    std::vector<ModemCheck> checks;
};

// The first model is fitted when its port can be opened for reading; the
// second otherwise. Ports are the settings "modem_first_port" and
// "modem_second_port".
ModemModel FirstModel();
ModemModel SecondModel();
