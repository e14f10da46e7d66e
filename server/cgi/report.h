// The server's lines about what it did and what failed: to standard error, or to the sink the
// program hands over (the desktop server's log); failures at most one a second for the whole
// process, since a database that is down refuses every request and a line for each would bury
// everything else.
#pragma once

#include <string>

// Where the lines go, "ranvcgi: " and the text, without a line end; null for standard error. Set
// by the program's entry function before any thread reports.
using ReportSink = void (*)(const std::string& line);
void SetReportSink(ReportSink sink);

// Writes one line, printf's way.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 1, 2)))  // the C++ library's own printf, which knows %zu
#elif defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void ReportLine(const char* format, ...);

// Writes `line` unless a failure line was written less than a second ago; the lines held back are
// counted in the next one written.
void ReportFailure(const std::string& line);
