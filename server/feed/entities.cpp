// The named character entities of HTML 4: one table, looked up by name.
#include "feed/entities.h"

#include <string>
#include <unordered_map>

namespace {

// Builds one hash map from three tables and answers lookups from it. Two tables list names alone,
// so an entry's place gives its character; the third pairs names with code points that follow no
// such run. BuildTable merges them, making both a capital and a small letter from each Greek name.
// LookUpHtmlEntity runs it on the first call and then searches the finished map. A name inserted
// in one of the first two tables shifts the characters of those after it.
struct Entity {
    const char* name;
    char32_t character;
};

// U+00A0 to U+00FF in order.
const char* const kLatin1Names[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};
// A name left out or added would shift the names behind it to wrong characters; the count of 96
// catches that at compile time. Two names swapped would still pass.
static_assert(sizeof kLatin1Names / sizeof kLatin1Names[0] == 0x100 - 0xA0, "one name per character");

// U+0391 to U+03A9 and U+03B1 to U+03C9 (there is no capital final sigma at U+03A2).
const char* const kGreekNames[] = {
    "Alpha", "Beta", "Gamma",   "Delta", "Epsilon", "Zeta", "Eta", "Theta", "Iota",
    "Kappa", "Lambda", "Mu",    "Nu",    "Xi",      "Omicron", "Pi", "Rho", "",
    "Sigma", "Tau",  "Upsilon", "Phi",   "Chi",     "Psi",  "Omega",
};

// Order is free here, since each name carries its own code point. The final small sigma is listed
// as sigmaf because the Greek table has no name at that place.
const Entity kOthers[] = {
    {"quot", 0x22},     {"amp", 0x26},      {"apos", 0x27},     {"lt", 0x3C},
    {"gt", 0x3E},       {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},
    {"scaron", 0x161},  {"Yuml", 0x178},    {"fnof", 0x192},    {"circ", 0x2C6},
    {"tilde", 0x2DC},   {"sigmaf", 0x3C2},  {"thetasym", 0x3D1}, {"upsih", 0x3D2},
    {"piv", 0x3D6},     {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009},
    {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},    {"rlm", 0x200F},
    {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},
    {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},
    {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},   {"hellip", 0x2026},
    {"permil", 0x2030}, {"prime", 0x2032},  {"Prime", 0x2033},  {"lsaquo", 0x2039},
    {"rsaquo", 0x203A}, {"oline", 0x203E},  {"frasl", 0x2044},  {"euro", 0x20AC},
    {"image", 0x2111},  {"weierp", 0x2118}, {"real", 0x211C},   {"trade", 0x2122},
    {"alefsym", 0x2135}, {"larr", 0x2190},  {"uarr", 0x2191},   {"rarr", 0x2192},
    {"darr", 0x2193},   {"harr", 0x2194},   {"crarr", 0x21B5},  {"lArr", 0x21D0},
    {"uArr", 0x21D1},   {"rArr", 0x21D2},   {"dArr", 0x21D3},   {"hArr", 0x21D4},
    {"forall", 0x2200}, {"part", 0x2202},   {"exist", 0x2203},  {"empty", 0x2205},
    {"nabla", 0x2207},  {"isin", 0x2208},   {"notin", 0x2209},  {"ni", 0x220B},
    {"prod", 0x220F},   {"sum", 0x2211},    {"minus", 0x2212},  {"lowast", 0x2217},
    {"radic", 0x221A},  {"prop", 0x221D},   {"infin", 0x221E},  {"ang", 0x2220},
    {"and", 0x2227},    {"or", 0x2228},     {"cap", 0x2229},    {"cup", 0x222A},
    {"int", 0x222B},    {"there4", 0x2234}, {"sim", 0x223C},    {"cong", 0x2245},
    {"asymp", 0x2248},  {"ne", 0x2260},     {"equiv", 0x2261},  {"le", 0x2264},
    {"ge", 0x2265},     {"sub", 0x2282},    {"sup", 0x2283},    {"nsub", 0x2284},
    {"sube", 0x2286},   {"supe", 0x2287},   {"oplus", 0x2295},  {"otimes", 0x2297},
    {"perp", 0x22A5},   {"sdot", 0x22C5},   {"lceil", 0x2308},  {"rceil", 0x2309},
    {"lfloor", 0x230A}, {"rfloor", 0x230B}, {"lang", 0x2329},   {"rang", 0x232A},
    {"loz", 0x25CA},    {"spades", 0x2660}, {"clubs", 0x2663},  {"hearts", 0x2665},
    {"diams", 0x2666},
};

std::unordered_map<std::string, char32_t> BuildTable() {
    std::unordered_map<std::string, char32_t> table;
    // The index is the distance from U+00A0: copy is entry 9 and gives 0xA9, Agrave is entry 32
    // and gives 0xC0.
    for (char32_t i = 0; i < sizeof kLatin1Names / sizeof kLatin1Names[0]; ++i)
        table.emplace(kLatin1Names[i], 0xA0 + i);
    for (char32_t i = 0; i < sizeof kGreekNames / sizeof kGreekNames[0]; ++i) {
        // The nameless entry is skipped but still counts, which keeps the later letters in place:
        // Sigma is entry 18 and gives 0x391 + 18 = 0x3A3, its small form 0x3B1 + 18 = 0x3C3.
        if (!*kGreekNames[i]) continue;
        std::string capital = kGreekNames[i];
        std::string small = capital;
        // Every name that gets here begins with an ASCII capital, so shifting the first byte is
        // enough: Omega becomes omega.
        small[0] = static_cast<char>(small[0] - 'A' + 'a');
        table.emplace(capital, 0x391 + i);
        table.emplace(small, 0x3B1 + i);
    }
    for (const Entity& entity : kOthers) table.emplace(entity.name, entity.character);
    return table;
}

}  // namespace

char32_t LookUpHtmlEntity(std::string_view name) {
    // Built once, on the first call; the language makes concurrent first calls wait for it, and
    // afterwards the map is only read.
    static const std::unordered_map<std::string, char32_t> table = BuildTable();
    auto found = table.find(std::string(name));
    // 0 can mean unknown because the smallest character in the tables is 0x22.
    return found == table.end() ? 0 : found->second;
}
