// Dates as feeds write them, and the times a channel shows: seconds since 1970 to and from text.
#pragma once

#include <string>
#include <string_view>

// Reads a feed's date: RFC 822 as RSS writes it ("Tue, 05 Jan 2027 12:34:56 +0900", with the
// zone as an offset, UT/GMT/UTC/Z, a North American name or JST), or ISO 8601 as Atom, Dublin
// Core and JSON Feed write it ("2027-01-05T12:34:56.123+09:00", a date alone, "Z"). A date
// without a zone is taken as UTC. 0 when the text is no date, or one before 1970.
long long ParseFeedDate(std::string_view text);

// The local wall-clock time of `utc` at `offset` seconds east of UTC, as "12:34" when it falls
// on the local day of `now`, else as "1/4 12:34" (month/day).
std::string ItemTime(long long utc, long long offset, long long now, long long nowOffset);
