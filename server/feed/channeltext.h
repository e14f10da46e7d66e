// What a channel shows: its text, title and web address, in code page 932, from a feed as read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "feed/feed.h"
#include "feed/filter.h"

// Longest line of a channel's text, in characters.
constexpr std::size_t kMaxLineCharacters = 200;

// A line of a channel, plain UTF-8, and its item's date (0: none).
struct ChannelLine {
    std::string text;
    long long published = 0;
};

// The lines a channel shows of a feed: one per item kept by the filter (its title, or the start
// of its summary when it has none), in the feed's order, each cut at kMaxLineCharacters, at most
// `maxItems`. `complete` tells whether the feed has no further item for the channel.
std::vector<ChannelLine> ChannelLines(const Feed& feed, const KeywordFilter& filter, std::size_t maxItems,
                                      bool& complete);

// A line with what goes before it: the item's time ("12:34", or "1/4 12:34" on another day; empty
// for none) and its feed's short name (empty for none), as "12:34 [NHK] headline", cut at
// kMaxLineCharacters. Plain UTF-8.
std::string PrefixedLine(const std::string& time, const std::string& source, const std::string& line);

// The channel's text of the first `maxItems` lines: code page 932, CR LF after each line. No
// line gives a one-line text saying that there is no news.
std::string ChannelText(const std::vector<std::string>& lines, std::size_t maxItems);

// The one-line text of a channel whose feed has never been read.
std::string NeverReadText();

// A feed's short name: the title given in the feeds file, else the feed's own title, else the
// host of its address; one line, plain UTF-8, at most a few characters.
std::string SourceName(const std::string& given, const std::string& feedTitle, const std::string& feedAddress);

// The channel's title: the one given in the feeds file, else the feed's own title, else the host
// of the feed's address; one line, never beginning with '#'.
std::string ChannelTitle(const std::string& given, const std::string& feedTitle, const std::string& feedAddress);

// The site link when it is an http:// or https:// address of at most 255 bytes without control
// bytes, blanks or quotes; otherwise empty.
std::string ChannelAddress(const std::string& link);
