// The request in QUERY_STRING: which operation, and its client id and channel index.
#pragma once

#include <string>

enum class Verb { Unknown, Register, ChannelInfo, SelectChannel, RequestText, RequestTextUrl, IsUpdate, Cancel };

// Client ids are this many letters and digits, so they fit the client's 15-byte id field.
constexpr std::size_t kClientIdLength = 15;
// Longest query accepted: selectchannel with an id and a five-digit index, with room to spare.
constexpr std::size_t kMaxQueryLength = 64;

struct Query {
    Verb verb = Verb::Unknown;
    bool wellFormed = false;  // the arguments have the exact form the operation takes
    std::string clientId;
    unsigned channel = 0;     // selectchannel: the 0-based channel index
};

// Parses the query strictly: "register", "channelinfo+ID", "selectchannel+ID+N", "requesttext+ID",
// "requesttexturl+ID", "isupdate+ID", "cancel+ID". A known operation with any other arguments is
// recognised but not well formed, so it can be refused with that operation's own code.
Query ParseQuery(const char* text);

// The operation of this name and how many fields follow its name; false for no operation.
// Defined beside the answers' table of operations (answer.cpp), which names every operation once.
bool FindOperation(const std::string& name, Verb& verb, std::size_t& arguments);

// True when `id` has the form of an id this server hands out.
bool IsClientIdForm(const std::string& id);
