// The answers to the client's requests: one table of the operations, what each needs and does.
#include "cgi/answer.h"

#include <cstdio>
#include <vector>

namespace {

constexpr const char* kBanner = "RANVISTA 50\r\n";

// What an operation needs before its handler runs, gathered in this order; a need not met
// refuses the request with the operation's code.
enum Need : unsigned {
    kChannelList = 1,  // the channel list as the index names it now
    kLive = 2,         // a live registration of the query's id, renewed, and its record
    kSelected = 4,     // the registration's channel is one of the list
};

// One request being answered: the query and what its needs gathered.
struct Request {
    const Query& query;
    Services& services;
    long long now;
    ChannelSource::ChannelList channels;
    ClientRecord client;
    const Channel* selected = nullptr;

    ClientStore& store() { return *services.store; }
};

// A handler writes the answer's lines after the banner; false refuses the request.
using Handler = bool (*)(Request&, std::string& out);

bool Registered(Request& r, std::string& out);
bool ChannelsListed(Request& r, std::string& out);
bool Selected(Request& r, std::string& out);
bool TextSent(Request& r, std::string& out);
bool AddressSent(Request& r, std::string& out);
bool UpdateTold(Request& r, std::string& out);
bool Cancelled(Request& r, std::string& out);

struct Command {
    const char* name;
    Verb verb;
    std::size_t arguments;  // fields after the name: the id, then the channel index
    const char* refusal;
    unsigned needs;
    Handler handler;
};

constexpr unsigned kFollowing = kChannelList | kLive | kSelected;

const Command kCommands[] = {
    {"register", Verb::Register, 0, "RERR", 0, Registered},
    {"channelinfo", Verb::ChannelInfo, 1, "LERR", kChannelList | kLive, ChannelsListed},
    {"selectchannel", Verb::SelectChannel, 2, "SCER", kChannelList, Selected},
    {"requesttext", Verb::RequestText, 1, "RQER", kFollowing, TextSent},
    {"requesttexturl", Verb::RequestTextUrl, 1, "TUER", kFollowing, AddressSent},
    {"isupdate", Verb::IsUpdate, 1, "UPER", kFollowing, UpdateTold},
    {"cancel", Verb::Cancel, 1, "CNER", 0, Cancelled},
};

const Command* FindCommand(Verb verb) {
    for (const Command& c : kCommands)
        if (c.verb == verb) return &c;
    return nullptr;
}

bool ChannelsListed(Request& r, std::string& out) {
    out = std::to_string(r.channels->size()) + "\r\n";
    for (const Channel& c : *r.channels) out += c.title + "\r\n";
    return true;
}

bool Registered(Request& r, std::string& out) {
    std::string id;
    switch (r.store().Register(r.now, r.services.config.maxClients, id)) {
    case StoreResult::Ok: out = "ROK  " + id + "\r\n"; return true;  // the client reads the id from the sixth byte
    case StoreResult::Full: out = "NOMO\r\n"; return true;
    default: return false;
    }
}

bool Selected(Request& r, std::string& out) {
    // A refused selection still renews the registration and keeps the channel chosen before.
    if (r.query.channel >= r.channels->size()) return r.store().Touch(r.query.clientId, r.now, r.client), false;
    out = "SCOK\r\n";
    return r.store().SelectChannel(r.query.clientId, static_cast<int>(r.query.channel), r.now) == StoreResult::Ok;
}

bool TextSent(Request& r, std::string& out) {
    std::string version;
    if (!r.services.channels.Text(*r.selected, out, version)) {
        std::fprintf(stderr, "ranvcgi: cannot read the text of channel %d (%s)\n", r.client.channel + 1,
                     r.selected->file.c_str());
        return false;
    }
    return r.store().SetVersion(r.query.clientId, r.client.channel, version) == StoreResult::Ok;
}

bool AddressSent(Request& r, std::string& out) {
    out = r.selected->address + "\r\n";  // an empty line when the channel has none
    return true;
}

bool UpdateTold(Request& r, std::string& out) {
    std::string version;
    // A text that cannot be read now is no newer one: the client keeps the text it has.
    bool changed = r.services.channels.Version(*r.selected, version) && version != r.client.version;
    out = changed ? "UPDT\r\n" : "NTUD\r\n";
    return true;
}

// An expired registration has ended as well; its client is told so all the same.
bool Cancelled(Request& r, std::string& out) {
    out = "COK \r\n";
    return r.store().Cancel(r.query.clientId, r.now) == StoreResult::Ok;
}

// Gathers what the command needs; false when one of them is missing.
bool Gather(const Command& c, Request& r) {
    if (!r.services.store) return false;  // the cause was reported when the store was opened
    if (c.needs & kChannelList) {
        std::string error;
        r.channels = r.services.channels.Channels(error);
        if (!r.channels) {
            std::fprintf(stderr, "ranvcgi: %s\n", error.c_str());
            return false;
        }
    }
    if ((c.needs & kLive) && r.store().Touch(r.query.clientId, r.now, r.client) != StoreResult::Ok) return false;
    if (c.needs & kSelected) {
        if (r.client.channel < 0 || static_cast<std::size_t>(r.client.channel) >= r.channels->size()) return false;
        r.selected = &(*r.channels)[static_cast<std::size_t>(r.client.channel)];
    }
    return true;
}

}  // namespace

bool FindOperation(const std::string& name, Verb& verb, std::size_t& arguments) {
    for (const Command& c : kCommands) {
        if (name == c.name) {
            verb = c.verb;
            arguments = c.arguments;
            return true;
        }
    }
    return false;
}

std::string Answer(const Query& query, Services& services, long long now) {
    std::string out = kBanner;
    const Command* command = FindCommand(query.verb);
    if (!command) return out + "QERR\r\n";
    Request request{query, services, now, {}, {}, nullptr};
    std::string body;
    if (query.wellFormed && Gather(*command, request) && command->handler(request, body)) return out + body;
    return out + command->refusal + "\r\n";
}
