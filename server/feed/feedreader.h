// The elements of an XML feed (RSS 0.90 to 2.0, RSS 1.0, Atom 0.3 and 1.0), as a parser reports
// them, made into a Feed: one reader for the strict parser and the recovering one.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "feed/feed.h"

constexpr int kMaxXmlDepth = 256;  // elements nested deeper fail the document

struct XmlAttribute {
    std::string_view space;  // namespace, empty for none
    std::string_view local;
    std::string_view value;  // references decoded
};

// Whether an element of that name is the root of a feed this reader reads.
bool IsFeedRoot(std::string_view space, std::string_view local);

class FeedReader {
public:
    // Fills `feed`; relative links are resolved against `address` (may be empty).
    FeedReader(Feed& feed, std::string_view address);
    ~FeedReader();
    FeedReader(const FeedReader&) = delete;
    FeedReader& operator=(const FeedReader&) = delete;

    // Events in document order; the first element is the root.
    void Start(std::string_view space, std::string_view local, const std::vector<XmlAttribute>& attributes);
    void End(std::string_view local);
    void Text(std::string_view text);
    // Says that the document ended before the elements still open did: an item among them is cut
    // short and is dropped.
    void Truncated();

    // Once it fails (the root is no feed's, elements nest too deep, or the parser says why) it
    // ignores further events; the first cause counts.
    void Fail(std::string cause);
    bool Failed() const;
    const std::string& Error() const;

    // Completes the feed after the last event.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};
