// What ranvfeed remembers between passes, kept as JSON in the channel folder's dot-file.
#include "feed/state.h"

#include <nlohmann/json.hpp>

#include "common/platform.h"

namespace {

// Converts the per-feed memory to and from a single JSON document. LoadState and SaveState must
// agree on every key, and the format number guards that agreement: a file with another number is
// ignored with a warning and the state starts empty. Changing the layout therefore calls for a new
// number.
constexpr int kFormat = 2;

}  // namespace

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
            // A field missing reads as its default (a record the server's metrics are given may
            // hold only the fields of the feed's fate); one of another type damages the file.
            s.etag = entry.value("etag", std::string());
            s.lastModified = entry.value("lastModified", std::string());
            s.title = entry.value("title", std::string());
            s.link = entry.value("link", std::string());
            // Fields added later in format 2: a file written before them still loads.
            s.lastAttempt = entry.value("lastAttempt", 0LL);
            s.lastSuccess = entry.value("lastSuccess", 0LL);
            s.lastError = entry.value("lastError", std::string());
            s.items = entry.value("items", 0LL);
            const nlohmann::json lines = entry.value("lines", nlohmann::json::object());
            for (const auto& [keywords, kept] : lines.items()) {
                KeptLines k;
                const auto texts = kept.at("lines").get<std::vector<std::string>>();
                // The items' times came later, beside the lines: a file without them loads, its
                // items undated and not seen yet.
                const auto published = kept.value("published", std::vector<long long>());
                const auto seen = kept.value("seen", std::vector<long long>());
                for (std::size_t i = 0; i < texts.size(); ++i)
                    k.lines.push_back(KeptLine{texts[i], i < published.size() ? published[i] : 0,
                                               i < seen.size() ? seen[i] : 0});
                k.complete = kept.at("complete").get<bool>();
                s.lines[keywords] = std::move(k);
            }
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
        nlohmann::json lines = nlohmann::json::object();
        for (const auto& [keywords, kept] : s.lines) {
            std::vector<std::string> texts;
            std::vector<long long> published, seen;
            for (const KeptLine& l : kept.lines) {
                texts.push_back(l.text);
                published.push_back(l.published);
                seen.push_back(l.seen);
            }
            lines[keywords] = {{"lines", std::move(texts)}, {"published", std::move(published)},
                               {"seen", std::move(seen)}, {"complete", kept.complete}};
        }
        feeds[address] = {{"etag", s.etag}, {"lastModified", s.lastModified}, {"title", s.title},
                          {"link", s.link}, {"lines", std::move(lines)}, {"lastAttempt", s.lastAttempt},
                          {"lastSuccess", s.lastSuccess}, {"lastError", s.lastError}, {"items", s.items}};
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
