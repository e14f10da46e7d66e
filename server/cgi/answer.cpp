// The answers to the client's requests: one table of the operations, what each needs and does.
#include "cgi/answer.h"

#include <cstdio>
#include <vector>

#include "cgi/metrics.h"
#include "cgi/report.h"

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
    metrics::Refusal cause = metrics::Refusal::Database;  // why the request is refused, when it is
    const char* answer = nullptr;    // the answer's label when it has no code of its own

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
    r.answer = "list";
    out = std::to_string(r.channels->size()) + "\r\n";
    for (const Channel& c : *r.channels) out += c.title + "\r\n";
    return true;
}

// One line a minute per address (the store keeps the time) says why its registrations are refused.
void ReportRefusedAddress(const Request& r, StoreResult why) {
    const Config& c = r.services.config;
    if (why == StoreResult::AddressFull)
        ReportLine("%s holds %d live registrations (RANVCGI_MAX_PER_ADDRESS); its registrations are"
                   " refused with NOMO", r.services.clientAddress.c_str(), c.maxPerAddress);
    else
        ReportLine("%s made %d registrations in the last minute (RANVCGI_MAX_PER_MINUTE); its"
                   " registrations are refused with NOMO", r.services.clientAddress.c_str(), c.maxPerMinute);
}

bool Registered(Request& r, std::string& out) {
    const Config& c = r.services.config;
    const RegisterLimits limits = LimitsOf(c, r.services.clientAddress);
    std::string id;
    bool report = false;
    const StoreResult result = r.store().Register(r.now, limits, id, report);
    switch (result) {
    case StoreResult::Ok: out = "ROK  " + id + "\r\n"; return true;  // the client reads the id from the sixth byte
    case StoreResult::Full:
        // The refusal the client shows for a full server, whichever limit it is.
        metrics::CountRefusal(metrics::Refusal::ServerFull);
        out = "NOMO\r\n";
        return true;
    case StoreResult::AddressFull:
    case StoreResult::AddressRate:
        metrics::CountRefusal(result == StoreResult::AddressFull ? metrics::Refusal::AddressFull
                                                                 : metrics::Refusal::AddressRate);
        if (report) ReportRefusedAddress(r, result);
        out = "NOMO\r\n";
        return true;
    default: return false;
    }
}

// A refused selection renews nothing and keeps the channel chosen before.
bool Selected(Request& r, std::string& out) {
    if (r.query.channel >= r.channels->size()) {
        r.cause = metrics::Refusal::ChannelIndex;
        return false;
    }
    out = "SCOK\r\n";
    switch (r.store().SelectChannel(r.query.clientId, static_cast<int>(r.query.channel), r.now)) {
    case StoreResult::Ok: return true;
    case StoreResult::NotFound: r.cause = metrics::Refusal::Unregistered; return false;
    default: return false;
    }
}

bool TextSent(Request& r, std::string& out) {
    std::string version;
    if (!r.services.channels.Text(*r.selected, out, version)) {
        r.cause = metrics::Refusal::Text;
        ReportFailure("cannot read the text of channel " + std::to_string(r.client.channel + 1) + " (" +
                      r.selected->file + ")");
        return false;
    }
    r.answer = "text";
    return r.store().SetVersion(r.query.clientId, r.client.channel, version) == StoreResult::Ok;
}

bool AddressSent(Request& r, std::string& out) {
    r.answer = "address";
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
    switch (r.store().Cancel(r.query.clientId, r.now)) {
    case StoreResult::Ok: return true;
    case StoreResult::NotFound: r.cause = metrics::Refusal::Unregistered; return false;
    default: return false;
    }
}

// Gathers what the command needs; false, with the cause, when one of them is missing. A
// registration is renewed only when the request is answered: one that selected no channel of
// the list is not renewed by a request that needs one.
bool Gather(const Command& c, Request& r) {
    if (!r.services.store) return false;  // the cause was reported when the store was opened
    if (c.needs & kChannelList) {
        std::string error;
        r.channels = r.services.channels.Channels(error);
        if (!r.channels) {
            r.cause = metrics::Refusal::ChannelList;
            ReportFailure(error);
            return false;
        }
    }
    if (c.needs & kLive) {
        const int channels = (c.needs & kSelected) ? static_cast<int>(r.channels->size()) : -1;
        switch (r.store().Touch(r.query.clientId, r.now, channels, r.client)) {
        case StoreResult::Ok: break;
        case StoreResult::NotFound: r.cause = metrics::Refusal::Unregistered; return false;
        case StoreResult::NoChannel: r.cause = metrics::Refusal::NoChannel; return false;
        default: return false;
        }
    }
    if (c.needs & kSelected) {
        if (r.client.channel < 0 || static_cast<std::size_t>(r.client.channel) >= r.channels->size()) {
            r.cause = metrics::Refusal::NoChannel;
            return false;
        }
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
    if (!command) {
        metrics::CountRequest("unknown", "QERR");
        metrics::CountRefusal(metrics::Refusal::Malformed);
        return out + "QERR\r\n";
    }
    Request request{query, services, now, {}, {}, nullptr};
    std::string body;
    if (!query.wellFormed) request.cause = metrics::Refusal::Malformed;
    if (query.wellFormed && Gather(*command, request) && command->handler(request, body)) {
        metrics::CountRequest(command->name, request.answer ? request.answer : body.substr(0, 4).c_str());
        return out + body;
    }
    metrics::CountRequest(command->name, command->refusal);
    metrics::CountRefusal(request.cause);
    return out + command->refusal + "\r\n";
}
