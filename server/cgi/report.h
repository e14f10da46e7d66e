// Lines about failures on standard error, at most one a second for the whole process: a database
// that is down refuses every request, and a line for each would bury everything else.
#pragma once

#include <string>

// Writes "ranvcgi: " and `line` unless a line was written less than a second ago; the lines held
// back are counted in the next one written.
void ReportFailure(const std::string& line);
