// What ranvfeed remembers between passes, kept as JSON in the channel folder's dot-file.
#include "feed/state.h"

#include <nlohmann/json.hpp>

#include "common/platform.h"

namespace {

constexpr std::size_t kKeptItems = 1000;              // as many as a channel may show
constexpr std::size_t kKeptSummaryCharacters = 1000;  // what the keywords are matched in
constexpr int kFormat = 1;

std::string FirstCharacters(const std::string& s, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++count;
    }
    return s.substr(0, i);
}

}  // namespace

void TrimToKept(Feed& feed) {
    if (feed.items.size() > kKeptItems) feed.items.resize(kKeptItems);
    for (FeedItem& item : feed.items) item.summary = FirstCharacters(item.summary, kKeptSummaryCharacters);
}

void LoadState(const std::string& folder, GatewayState& state, std::string& warning) {
    state.clear();
    std::string path = platform::JoinPath(folder, kStateFileName);
    std::string text;
    if (!platform::ReadWholeFile(path, text)) return;
    GatewayState loaded;
    try {
        nlohmann::json doc = nlohmann::json::parse(text);
        if (doc.at("format").get<int>() != kFormat) throw std::runtime_error("unknown format");
        for (const auto& [address, entry] : doc.at("feeds").items()) {
            FeedState s;
            s.etag = entry.at("etag").get<std::string>();
            s.lastModified = entry.at("lastModified").get<std::string>();
            s.feed.title = entry.at("title").get<std::string>();
            s.feed.link = entry.at("link").get<std::string>();
            for (const auto& item : entry.at("items")) {
                FeedItem i;
                i.title = item.at(0).get<std::string>();
                i.summary = item.at(1).get<std::string>();
                s.feed.items.push_back(std::move(i));
            }
            TrimToKept(s.feed);
            loaded[address] = std::move(s);
        }
    } catch (const std::exception& e) {
        warning = path + " is damaged and was ignored (" + e.what() + ")";
        return;
    }
    state.swap(loaded);
}

bool SaveState(const std::string& folder, const GatewayState& state, std::string& error) {
    nlohmann::json feeds = nlohmann::json::object();
    for (const auto& [address, s] : state) {
        nlohmann::json items = nlohmann::json::array();
        for (const FeedItem& i : s.feed.items) items.push_back({i.title, i.summary});
        feeds[address] = {{"etag", s.etag}, {"lastModified", s.lastModified}, {"title", s.feed.title},
                          {"link", s.feed.link}, {"items", std::move(items)}};
    }
    nlohmann::json doc = {{"format", kFormat}, {"feeds", std::move(feeds)}};
    // Text that is not UTF-8 is stored with replacement characters rather than lost whole.
    std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::string path = platform::JoinPath(folder, kStateFileName);
    bool written = false;
    if (!platform::WriteFileIfChanged(path, text, written)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
