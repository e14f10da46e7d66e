// The desktop server's log in the user's folder: UTF-8, one dated line per event, the previous
// log kept once as NAME.1 when the log reaches 1 MB. Also where the shared server code's reports
// on standard error end up.
#pragma once

#include <string>
#include <vector>

// Opens (or creates) the log at `path`. Lines written before are dropped.
void OpenLog(const std::string& path);

// Writes one line (control bytes become blanks); safe from any thread. A log that cannot be
// written loses the line, and nothing else happens.
void LogLine(const std::string& text);

// From now on every line written to standard error goes to the log; false when it cannot be done.
bool CaptureStandardError();

// The lines starting with `prefix` that reach standard error between BeginReports and EndReports
// (from any thread); EndReports returns once every line written before it was handled.
void BeginReports(const std::string& prefix);
std::vector<std::string> EndReports();

// Closes the log.
void CloseLog();
