// Dates of feed items: RFC 822 and ISO 8601 read into seconds since 1970, and written back as the
// short local time a channel's line begins with.
#include "feed/dates.h"

#include <cstdio>

#include "common/ascii.h"

namespace {

// Turns feed dates into seconds since 1970 and such seconds into short local times. ParseFeedDate
// picks a parser by the text's first characters; both parsers walk a Cursor over it and hand the
// fields to Seconds, which checks ranges and applies the zone. Zero means "no date" throughout, so
// a failure at any step simply returns 0. ItemTime goes the other way, through CivilFromDays.
constexpr long long kDay = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end. For 1970-01-01 this gives year 1969, era 4, year of era 369,
    // day of year 306 and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 cannot run into the next
    // year: the era's last day, 146096, gives 145999 / 365 = 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0: day of year 306 gives 10, which is January, and day 1.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysIn(long long y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// A reader over the text that reads numbers, words and single characters.
struct Cursor {
    std::string_view s;
    std::size_t pos = 0;

    bool AtEnd() const { return pos >= s.size(); }
    // The end reads as a NUL character, so Take and the digit and letter tests fail there without
    // a bounds check of their own.
    char Peek() const { return AtEnd() ? '\0' : s[pos]; }
    void SkipBlanks() {
        while (!AtEnd() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r' || s[pos] == '\n')) ++pos;
    }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++pos;
        return true;
    }
    // Exactly `digits` digits when given, else one to nine.
    bool Number(long long& out, int digits = 0) {
        // Nine digits at most keep the value far from overflow. On failure the position and `out`
        // may already have changed, so callers give up instead of trying again.
        std::size_t start = pos;
        out = 0;
        while (!AtEnd() && ascii::IsDigit(s[pos]) && (digits == 0 ? pos - start < 9 : pos - start < std::size_t(digits)))
            out = out * 10 + (s[pos++] - '0');
        return pos > start && (digits == 0 || pos - start == std::size_t(digits));
    }
    std::string Word() {
        std::size_t start = pos;
        while (!AtEnd() && ascii::IsAlpha(s[pos])) ++pos;
        return ascii::Lower(s.substr(start, pos - start));
    }
};

bool ValidTime(long long h, long long mi, long long se) { return h <= 24 && mi <= 59 && se <= 60; }

long long Seconds(long long y, long long mo, long long d, long long h, long long mi, long long se, long long offset) {
    // The month is checked before DaysIn uses it as an index. Second 60, a leap second, passes and
    // counts as the next minute's start.
    if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > DaysIn(y, static_cast<unsigned>(mo)) ||
        !ValidTime(h, mi, se))
        return 0;
    // The offset is subtracted because local time east of UTC runs ahead: 2027-01-05 12:34 +0900
    // is day 20823, so 1799107200 + 45240 - 32400 = 1799120040.
    long long t = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * kDay + h * 3600 + mi * 60 +
                  se - offset;
    return t > 0 ? t : 0;
}

// "+0900", "+09:00", "-05", read after the sign; the offset in seconds east of UTC.
bool NumericZone(Cursor& c, long long& offset) {
    int sign = c.Take('+') ? 1 : c.Take('-') ? -1 : 0;
    if (!sign) return false;
    long long h = 0, m = 0;
    if (!c.Number(h, 2)) return false;
    c.Take(':');
    if (ascii::IsDigit(c.Peek()) && !c.Number(m, 2)) return false;
    if (h > 23 || m > 59) return false;
    // The sign covers hours and minutes alike: "-05:30" gives -19800.
    offset = sign * (h * 3600 + m * 60);
    return true;
}

// The zones of RFC 822 by name, and the one Japanese feeds use beside them; hours east of UTC.
bool NamedZone(const std::string& name, long long& offset) {
    static const struct {
        const char* name;
        int hours;
    } zones[] = {{"ut", 0},   {"gmt", 0},  {"utc", 0},  {"z", 0},    {"est", -5}, {"edt", -4}, {"cst", -6},
                 {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}, {"jst", 9}};
    for (const auto& z : zones)
        if (name == z.name) {
            offset = z.hours * 3600;
            return true;
        }
    return false;
}

// "[Tue,] 5 Jan 2027 12:34[:56] [zone]"; a year of two digits is of 1950 to 2049.
long long ParseRfc822(std::string_view text) {
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    Cursor c{text};
    c.SkipBlanks();
    if (ascii::IsAlpha(c.Peek())) {
        c.Word();  // the day of the week, not checked
        c.SkipBlanks();
        c.Take(',');
        c.SkipBlanks();
    }
    long long d = 0, y = 0, h = 0, mi = 0, se = 0, offset = 0;
    if (!c.Number(d)) return 0;
    c.SkipBlanks();
    c.Take('-');
    std::string month = c.Word();
    // Three letters decide, so "January" and "Sept" are read too.
    int mo = 0;
    for (int i = 0; i < 12 && month.size() >= 3; ++i)
        if (month.compare(0, 3, months[i]) == 0) mo = i + 1;
    if (!mo) return 0;
    c.SkipBlanks();
    c.Take('-');
    std::size_t yearStart = c.pos;
    if (!c.Number(y)) return 0;
    // Goes by digits written, not by value: "27" becomes 2027 and "99" 1999, while "0027" stays 27
    // and is refused by Seconds.
    if (c.pos - yearStart == 2) y += y < 50 ? 2000 : 1900;
    c.SkipBlanks();
    if (!c.Number(h) || !c.Take(':') || !c.Number(mi)) return 0;
    if (c.Take(':') && !c.Number(se)) return 0;
    c.SkipBlanks();
    if (c.Peek() == '+' || c.Peek() == '-') {
        if (!NumericZone(c, offset)) return 0;
    } else if (ascii::IsAlpha(c.Peek())) {
        if (!NamedZone(c.Word(), offset)) return 0;
    }
    c.SkipBlanks();
    // Text left over after the zone makes the whole date invalid.
    if (!c.AtEnd()) return 0;
    return Seconds(y, mo, d, h, mi, se, offset);
}

// "2027-01-05", "2027-01-05T12:34[:56[.789]](Z|+09:00|+0900)", a blank in place of the T.
long long ParseIso8601(std::string_view text) {
    Cursor c{text};
    c.SkipBlanks();
    long long y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, offset = 0;
    if (!c.Number(y, 4) || !c.Take('-') || !c.Number(mo, 2) || !c.Take('-') || !c.Number(d, 2)) return 0;
    // A blank is taken only before a digit, so a date alone with trailing blanks still passes.
    if (c.Take('T') || c.Take('t') || (c.Peek() == ' ' && c.pos + 1 < text.size() && ascii::IsDigit(text[c.pos + 1]) &&
                                       c.Take(' '))) {
        if (!c.Number(h, 2) || !c.Take(':') || !c.Number(mi, 2)) return 0;
        if (c.Take(':') && !c.Number(se, 2)) return 0;
        if (c.Take('.') || c.Take(',')) {
            long long fraction = 0;
            // The fraction is read and dropped; digits beyond the nine that Number takes are
            // skipped after it.
            if (!c.Number(fraction)) return 0;
            while (ascii::IsDigit(c.Peek())) c.pos++;
        }
        if (c.Take('Z') || c.Take('z')) {
        } else if (c.Peek() == '+' || c.Peek() == '-') {
            if (!NumericZone(c, offset)) return 0;
        }
    }
    c.SkipBlanks();
    if (!c.AtEnd()) return 0;
    return Seconds(y, mo, d, h, mi, se, offset);
}

}  // namespace

long long ParseFeedDate(std::string_view text) {
    Cursor c{text};
    c.SkipBlanks();
    std::size_t digits = c.pos;
    while (digits < text.size() && ascii::IsDigit(text[digits])) ++digits;
    // Four digits and a dash begin ISO 8601; anything else is tried as RFC 822.
    if (digits - c.pos == 4 && digits < text.size() && text[digits] == '-') return ParseIso8601(text);
    return ParseRfc822(text);
}

std::string ItemTime(long long utc, long long offset, long long now, long long nowOffset) {
    long long local = utc + offset;
    // Rounds down, also below zero, where plain division would round towards zero: -1 belongs to
    // day -1, at second 86399.
    long long day = local >= 0 ? local / kDay : (local - kDay + 1) / kDay;
    long long nowLocal = now + nowOffset;
    long long today = nowLocal >= 0 ? nowLocal / kDay : (nowLocal - kDay + 1) / kDay;
    long long secondOfDay = local - day * kDay;
    char text[96];
    // Both days are local, each by its own offset, so "today" changes at local midnight. With utc
    // 1799120040 and offset 32400 the second of the day is 45240, shown as "12:34", or as "1/5
    // 12:34" on another day.
    if (day == today) {
        std::snprintf(text, sizeof text, "%02lld:%02lld", secondOfDay / 3600, secondOfDay / 60 % 60);
    } else {
        long long y = 0;
        unsigned m = 0, d = 0;
        CivilFromDays(day, y, m, d);
        std::snprintf(text, sizeof text, "%u/%u %02lld:%02lld", m, d, secondOfDay / 3600, secondOfDay / 60 % 60);
    }
    return text;
}
