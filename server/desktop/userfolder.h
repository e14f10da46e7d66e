// Where the desktop server keeps what it writes: the user's own folder, never the program's.
#pragma once

#include <string>

struct UserFolder {
    std::string home;       // %LOCALAPPDATA%\ranvista (RANVSERVE_HOME in its place, when set)
    std::string settings;   // ranvserve.ini
    std::string feedsFile;  // feeds.txt
    std::string channels;   // the channel folder, with the gateway's feed state
    std::string state;      // the registrations
    std::string log;        // ranvserve.log
};

// Finds the folder and, when `make`, makes it and its parts where missing; at the first start
// copies the example feeds list from beside the program (or writes an empty one) and writes a
// settings file whose lines name each setting and its default. False, with the cause, when the
// folder cannot be found or made.
bool PrepareUserFolder(UserFolder& out, std::string& error, bool make);

// The folder the program was started from.
std::string ProgramFolder();
