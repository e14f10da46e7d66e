// What ranvfeed remembers between passes, per feed address, in one dot-file of the channel folder.
#pragma once

#include <map>
#include <string>

#include "feed/feed.h"

constexpr const char* kStateFileName = ".ranvfeed-state";

struct FeedState {
    std::string etag;          // validators of the copy held, for the next conditional request
    std::string lastModified;
    Feed feed;                 // the last feed read well
};

// Per feed address.
using GatewayState = std::map<std::string, FeedState>;

// Shortens a feed as read to what is kept between passes (its first items, the start of each
// summary), so that a channel made from the copy kept reads the same as one made from a new read.
void TrimToKept(Feed& feed);

// Reads the state of the channel folder. A missing file gives an empty state; a damaged one
// too, with the cause in `warning`.
void LoadState(const std::string& folder, GatewayState& state, std::string& warning);

// Writes the state atomically, only when it changed.
bool SaveState(const std::string& folder, const GatewayState& state, std::string& error);
