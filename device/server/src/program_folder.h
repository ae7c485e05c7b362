// The program folder and its staging folder, shared by the direct transfer
// and the relay's remote file commands: programs are received into
// "<folder>.recv", a copy of the folder whose unchanged files are hard links,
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
void RemoveTreeAt(const std::string& path);
bool CopyFileAt(int srcdir, const char* name, int dstdir);
// Fills dst with the tree of src: folders anew, files as hard links (copies
// where links are not possible). Other kinds of entries are left out.
void CloneTree(int src, int dst);
// A name from the network, relative to the program folder: its folder
// components. Empty and ".." names are refused; leading slashes stay inside
// the folder like any other empty component.
bool SplitName(const std::string& name, std::vector<std::string>* parts);
// Opens the folder that holds the last part (creating missing folders when
// create is set); -1 when it cannot.
int OpenParentBeneath(int root, const std::vector<std::string>& parts, bool create);
// Renames staging over live, the old live folder removed. True on success.
bool SwapInStaging(const std::string& live, const std::string& staging);
