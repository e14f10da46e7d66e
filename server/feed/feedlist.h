// The feeds file: one channel per line, its title, its feed's address and its keywords.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct FeedLine {
    std::string title;     // UTF-8; empty: the feed's own title is taken
    std::string address;   // http://, https:// or file://
    std::string keywords;  // UTF-8; empty: every item is kept
};

// Reads the feeds file (UTF-8, "title<TAB>address[<TAB>keywords]" per line, empty lines and
// lines beginning with '#' skipped), in channel order. Fails, with the file and line number in
// `error`, when it cannot be read or a line is malformed.
bool LoadFeedList(const std::string& path, std::vector<FeedLine>& out, std::string& error);

// The same, with the failure as parts: the malformed line's number in `line` (0 when the file
// cannot be read) and the cause alone in `cause`.
bool LoadFeedList(const std::string& path, std::vector<FeedLine>& out, std::size_t& line, std::string& cause);
