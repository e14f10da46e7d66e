// The feeds file: one channel per line, its title, its feed's address, its keywords and its options.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The address of a channel gathered from the newest items of every other channel of the file.
constexpr const char* kGatheredAddress = "all:";

// How a channel shows its items, written as words in the fourth field ("time source maxage=24h
// max=20"); every word is off by default, and then the channel shows its lines as they are.
struct FeedOptions {
    bool time = false;         // "time": each line begins with the item's local time
    bool source = false;       // "source": each line names its feed (the gathered channel's always do)
    long long maxAge = 0;      // "maxage=N" with h, m or d: seconds; 0: items of any age
    std::size_t maxItems = 0;  // "max=N": 0: as many as the pass gives every channel
};

struct FeedLine {
    std::string title;     // UTF-8; empty: the feed's own title is taken
    std::string address;   // http://, https:// or file://, or kGatheredAddress
    std::string keywords;  // UTF-8; empty: every item is kept
    FeedOptions options;
    bool Gathered() const { return address == kGatheredAddress; }
};

// Reads the feeds file (UTF-8, "title<TAB>address[<TAB>keywords[<TAB>options]]" per line, empty
// lines and lines beginning with '#' skipped), in channel order. Fails, with the file and line number in
// `error`, when it cannot be read or a line is malformed.
bool LoadFeedList(const std::string& path, std::vector<FeedLine>& out, std::string& error);

// The same, with the failure as parts: the malformed line's number in `line` (0 when the file
// cannot be read) and the cause alone in `cause`.
bool LoadFeedList(const std::string& path, std::vector<FeedLine>& out, std::size_t& line, std::string& cause);

// Reads the options field; fails with the cause in `error` on a word it does not know or a value
// out of range.
bool ParseFeedOptions(const std::string& field, FeedOptions& out, std::string& error);
