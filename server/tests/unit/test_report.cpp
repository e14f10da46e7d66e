// The server's lines reach the sink its program hands over, whole and one at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cgi/report.h"

namespace {

std::vector<std::string> lines;

void Keep(const std::string& line) { lines.push_back(line); }

TEST(Report, LinesGoToTheSinkTheProgramHandsOver) {
    lines.clear();
    SetReportSink(Keep);
    ReportLine("%zu renewals could not be written before the end", static_cast<std::size_t>(3));
    ReportLine("%s=%.4s is not a number", "RANVCGI_MAX_CLIENTS", "abcdefgh");
    // A cause from outside longer than a line may be is cut, never written past the buffer.
    ReportLine("%s", std::string(5000, 'x').c_str());
    SetReportSink(nullptr);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ranvcgi: 3 renewals could not be written before the end");
    EXPECT_EQ(lines[1], "ranvcgi: RANVCGI_MAX_CLIENTS=abcd is not a number");
    EXPECT_EQ(lines[2].substr(0, 12), "ranvcgi: xxx");
    EXPECT_LT(lines[2].size(), 1100u);
}

}  // namespace
