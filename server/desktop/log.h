// The desktop server's log in the user's folder: UTF-8, one dated line per event, the previous
// log kept once as NAME.1 when the log reaches 1 MB.
#pragma once

#include <string>

// Opens (or creates) the log at `path`. Lines written before are dropped.
void OpenLog(const std::string& path);

// Writes one line (control bytes become blanks); safe from any thread. A log that cannot be
// written loses the line, and nothing else happens.
void LogLine(const std::string& text);

// Closes the log.
void CloseLog();
