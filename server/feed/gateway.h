// One pass of the feed gateway: the feeds file read, every feed fetched, the channel folder written.
#pragma once

#include <cstddef>
#include <string>

constexpr const char* kRanvfeedVersion = "1.0";

struct PassSettings {
    std::size_t maxItems = 30;  // lines per channel
};

enum PassResult {
    kPassAllRead = 0,     // every feed was read (or not modified)
    kPassSomeFailed = 1,  // a feed failed or a file could not be written; the causes are on stderr
    kPassNotRun = 2,      // the feeds file or the channel folder is unusable; nothing was written
    kPassInterrupted = 3  // stopped while fetching; nothing was written
};

// Runs one pass. `stopRequested`, when given, is asked while the feeds are fetched.
PassResult RunPass(const std::string& feedsFile, const std::string& folder, const PassSettings& settings,
                   bool (*stopRequested)());
