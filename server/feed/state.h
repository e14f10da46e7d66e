// What ranvfeed remembers between passes, per feed address, in one dot-file of the channel folder.
#pragma once

#include <map>
#include <string>
#include <vector>

constexpr const char* kStateFileName = ".ranvfeed-state";

// A line of a channel as last made from its feed (plain UTF-8, before code page 932), with its
// item's times in seconds since 1970: its date as the feed gives it (0: none) and, for an undated
// item that a channel needs the age of, when the gateway first saw it (0: otherwise).
struct KeptLine {
    std::string text;
    long long published = 0;
    long long seen = 0;
};

struct KeptLines {
    std::vector<KeptLine> lines;
    bool complete = false;  // the feed had no further item for the channel
};

struct FeedState {
    std::string etag;          // validators of the copy read, for the next conditional request
    std::string lastModified;
    std::string title;         // the feed's own title and site link
    std::string link;
    std::map<std::string, KeptLines> lines;  // by the channels' keywords fields ("" for none)
    // How the feed has fared, for the server's metrics: seconds since 1970 of the last attempt
    // and of the last success (0 when never), the last attempt's cause of failure ("" when it
    // succeeded) and the number of items of the last good parse.
    long long lastAttempt = 0;
    long long lastSuccess = 0;
    std::string lastError;
    long long items = 0;
};

// Per feed address.
using GatewayState = std::map<std::string, FeedState>;

// Reads the state of the channel folder. A missing file gives an empty state; a damaged one
// too, with the cause in `warning`.
void LoadState(const std::string& folder, GatewayState& state, std::string& warning);

// Writes the state atomically, only when it changed.
bool SaveState(const std::string& folder, const GatewayState& state, std::string& error);
