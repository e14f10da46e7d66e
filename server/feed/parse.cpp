// Reads a feed's body (not yet written).
#include "feed/parse.h"

bool ParseFeed(std::string_view, std::string_view, Feed&, std::string& error) {
    error = "feeds cannot be read yet";
    return false;
}
