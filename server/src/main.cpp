// ranvcgi: the news server's CGI program. Answers one request of the client per run.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "channels.h"
#include "clients.h"
#include "platform.h"
#include "query.h"

namespace {

// Turns the query string and three environment variables into one plain-text reply on standard
// output. Control runs from main through ReadConfig and ParseQuery to Answer, which locks the
// state folder, loads the clients table and hands it to AnswerRequest for the operation itself.
// Nothing stays in memory between runs, so what a client selected and last read lives in that
// table, and the lock must be held from loading it until it is written back. Faults on the
// server's side are described on standard error, while the client sees only a short code.
constexpr const char* kBanner = "RANVISTA 50\r\n";
constexpr int kDefaultMaxClients = 100;
constexpr int kLargestMaxClients = 1000000;

struct Config {
    std::string channelFolder;
    std::string stateFolder;
    int maxClients = kDefaultMaxClients;
};

Config ReadConfig() {
    Config c;
    const char* channels = std::getenv("RANVCGI_CHANNELS");
    // A variable that is set but empty counts as unset, here and for the state folder.
    c.channelFolder = channels && *channels ? channels : RANVCGI_DEFAULT_CHANNELS;
    const char* state = std::getenv("RANVCGI_STATE");
    c.stateFolder = state && *state ? state : platform::DefaultStateFolder();
    if (const char* max = std::getenv("RANVCGI_MAX_CLIENTS")) {
        char* end = nullptr;
        long v = std::strtol(max, &end, 10);
        // The whole value must be a number: "50x" stops at the x and is refused, as is an empty
        // value. One too large for long comes back from strtol as LONG_MAX, which is above
        // kLargestMaxClients, so the range test catches it and the cast to int cannot overflow.
        if (*max && end && *end == '\0' && v >= 1 && v <= kLargestMaxClients)
            c.maxClients = static_cast<int>(v);
        else
            std::fprintf(stderr, "ranvcgi: RANVCGI_MAX_CLIENTS=%.40s is not a number from 1 to %d; using %d\n", max,
                         kLargestMaxClients, kDefaultMaxClients);
    }
    return c;
}

// The answer that refuses each operation.
const char* RefusalCode(Verb v) {
    // There is no default label, so a compiler can warn when a new Verb has no code here.
    switch (v) {
    case Verb::Register: return "RERR\r\n";
    case Verb::ChannelInfo: return "LERR\r\n";
    case Verb::SelectChannel: return "SCER\r\n";
    case Verb::RequestText: return "RQER\r\n";
    case Verb::RequestTextUrl: return "TUER\r\n";
    case Verb::IsUpdate: return "UPER\r\n";
    case Verb::Cancel: return "CNER\r\n";
    case Verb::Unknown: break;
    }
    return "QERR\r\n";
}

// Draws ids until one is free in the table. Returns false when the random source fails or eight
// ids in a row are taken; id then holds a leftover and must not be used.
bool NewClientId(const ClientTable& table, std::string& id) {
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 8; ++attempt) {
        id.clear();
        while (id.size() < kClientIdLength) {
            unsigned char bytes[32];
            if (!platform::RandomBytes(bytes, sizeof bytes)) return false;
            for (unsigned char b : bytes) {
                // The bytes 248 to 255 would give the first eight letters a fifth chance each.
                // Below that, 61 gives 'z' and 62 starts again at '0'.
                if (b >= 248) continue;  // 248 = 4 × 62: keeps the letters equally likely
                if (id.size() < kClientIdLength) id += kAlphabet[b % 62];
            }
        }
        bool taken = false;
        for (const ClientRecord& r : table.records) taken = taken || r.id == id;
        if (!taken) return true;
    }
    return false;
}

// Answers a well-formed request of a known operation, with the clients table loaded and locked.
// `changed` tells whether the table must be written back.
std::string AnswerRequest(const Query& q, const Config& cfg, ClientTable& table, long long now, bool& changed) {
    const std::string refuse = RefusalCode(q.verb);

    if (q.verb == Verb::Register) {
        // Counts live clients rather than records, so expired ones take up no place.
        if (CountLiveClients(table, now) >= cfg.maxClients) return "NOMO\r\n";
        ClientRecord r;
        if (!NewClientId(table, r.id)) {
            std::fprintf(stderr, "ranvcgi: no random source for a client id\n");
            return refuse;
        }
        r.lastHeard = now;
        table.records.push_back(r);
        changed = true;
        // The client takes its id from the sixth byte of the line on.
        return "ROK  " + r.id + "\r\n";
    }

    // The pointer reaches into table.records, so adding or erasing a record invalidates it; the
    // erase below is followed by a return at once.
    ClientRecord* client = FindClient(table, q.clientId);
    if (!client) return refuse;
    if (q.verb == Verb::Cancel) {
        // An expired registration has ended as well; its client is told so.
        table.records.erase(table.records.begin() + (client - table.records.data()));
        changed = true;
        return "COK \r\n";
    }
    if (IsExpired(*client, now)) return refuse;
    // Renewed before the channels are loaded, so a request refused further down still keeps the
    // registration alive.
    client->lastHeard = now;
    changed = true;

    std::vector<Channel> channels;
    std::string error;
    if (!LoadChannels(cfg.channelFolder, channels, error)) {
        std::fprintf(stderr, "ranvcgi: %s\n", error.c_str());
        return refuse;
    }
    // The stored channel is a position in the list as it was when selected, and the folder may
    // hold fewer channels by now. A negative one counts as no selection.
    bool selected = client->channel >= 0 && static_cast<std::size_t>(client->channel) < channels.size();

    switch (q.verb) {
    case Verb::ChannelInfo: {
        std::string list = std::to_string(channels.size()) + "\r\n";
        for (const Channel& c : channels) list += c.title + "\r\n";
        return list;
    }
    case Verb::SelectChannel:
        // Positions count from 0: with three channels, 0 to 2 pass and 3 is refused.
        if (q.channel >= channels.size()) return refuse;
        client->channel = static_cast<int>(q.channel);
        // The version noted for the former channel's text says nothing about the new one;
        // RequestText puts a real one in its place.
        client->version = "-";
        return "SCOK\r\n";
    case Verb::RequestText: {
        std::string text;
        if (!selected) return refuse;
        if (!ReadChannelText(cfg.channelFolder, channels[client->channel], text)) {
            std::fprintf(stderr, "ranvcgi: cannot read the text of channel %d (%s)\n", client->channel + 1,
                         channels[client->channel].file.c_str());
            return refuse;
        }
        // Kept for IsUpdate, which compares the current text with it but never changes it, so UPDT
        // is repeated until the client fetches the text.
        client->version = TextVersion(text);
        return text;
    }
    case Verb::RequestTextUrl:
        if (!selected) return refuse;
        return channels[client->channel].address + "\r\n";
    case Verb::IsUpdate: {
        std::string text;
        if (!selected) return refuse;
        // A text that cannot be read now is no newer one: the client keeps the text it has.
        if (!ReadChannelText(cfg.channelFolder, channels[client->channel], text)) return "NTUD\r\n";
        return TextVersion(text) == client->version ? "NTUD\r\n" : "UPDT\r\n";
    }
    default:
        return refuse;
    }
}

std::string Answer(const Query& q, const Config& cfg) {
    const std::string refuse = RefusalCode(q.verb);
    if (q.verb == Verb::Unknown || !q.wellFormed) return refuse;

    if (!platform::MakeFolder(cfg.stateFolder)) {
        std::fprintf(stderr, "ranvcgi: cannot create the state folder %s\n", cfg.stateFolder.c_str());
        return refuse;
    }
    platform::FileLock lock;
    // Without the lock, two runs at the same time could load the same table, and the later write
    // would drop the earlier one's change. The folder has to exist first, as the lock file lies in
    // it.
    if (!platform::AcquireLock(platform::JoinPath(cfg.stateFolder, kLockFileName), lock)) {
        std::fprintf(stderr, "ranvcgi: cannot lock the state folder %s\n", cfg.stateFolder.c_str());
        return refuse;
    }
    const std::string clientsPath = platform::JoinPath(cfg.stateFolder, kClientsFileName);
    ClientTable table;
    std::string answer;
    // After a failed load nothing is written, so the file is not replaced by an empty table.
    if (!LoadClients(clientsPath, table)) {
        std::fprintf(stderr, "ranvcgi: cannot read %s\n", clientsPath.c_str());
        answer = refuse;
    } else {
        long long now = static_cast<long long>(std::time(nullptr));
        std::size_t before = table.records.size();
        ForgetOldClients(table, now);
        // Forgotten clients alone are reason enough to write, even if the request is then refused;
        // AnswerRequest only ever sets this to true.
        bool changed = table.records.size() != before;
        answer = AnswerRequest(q, cfg, table, now, changed);
        // The answer is given up when the table cannot be saved. Otherwise a client could receive
        // an id, or a text version, that the next run knows nothing about.
        if (changed && !platform::WriteFileAtomically(clientsPath, FormatClients(table))) {
            std::fprintf(stderr, "ranvcgi: cannot write %s\n", clientsPath.c_str());
            answer = refuse;
        }
    }
    platform::ReleaseLock(lock);
    return answer;
}

}  // namespace

int main() {
    // In text mode Windows would turn each "\r\n" into "\r\r\n".
    platform::SetBinaryOutput();
    const Config cfg = ReadConfig();
    const Query q = ParseQuery(std::getenv("QUERY_STRING"));
    const std::string answer = Answer(q, cfg);

    std::string out = "Content-Type: text/plain\r\n"
                      "Cache-Control: no-cache\r\n"  // every answer is about this moment; proxies keep none
                      "Pragma: no-cache\r\n"
                      "\r\n";
    out += kBanner;
    out += answer;
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return 0;
}
