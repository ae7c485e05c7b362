// The program folder and its staging folder, shared by the direct transfer
// and the relay's remote file commands: programs are received into
// "<folder>.recv" (vl/card/staging.h holds the lock, the clone and the swap)
// and swapped in only when complete, so the playing program stays whole.
//
// Every function works below an open folder and follows no symbolic link.
#pragma once

#include <string>
#include <vector>

extern const char kFactoryFolder[];
extern const char kStickFolder[];
extern const char kStagingSuffix[];

int OpenDir(int dirfd, const char* name);
// Removes name below parent: a file, or a whole tree.
bool RemoveEntry(int parent, const char* name);
// A name from the network, relative to the program folder: its folder
// components. Empty and ".." names are refused; leading slashes stay inside
// the folder like any other empty component.
bool SplitName(const std::string& name, std::vector<std::string>* parts);
// Opens the folder that holds the last part (creating missing folders when
// create is set); -1 when it cannot.
int OpenParentBeneath(int root, const std::vector<std::string>& parts, bool create);
