// XML feeds through expat with namespaces; the recovering parser when expat finds the document
// ill-formed.
#include "feed/xmlfeed.h"

#include <expat.h>

#include <climits>
#include <vector>

#include "feed/entities.h"
#include "feed/feedreader.h"
#include "feed/markup.h"
#include "feed/recover.h"

namespace {

constexpr char kSeparator = ' ';  // between a name's namespace and its local part; no URI holds it

// Appends the characters a reference stands for; XML's markup characters among them as
// character references, so that they stay text.
void AppendCharacters(std::string& out, std::string_view utf8) {
    for (char c : utf8) {
        switch (c) {
        case '<': out += "&#60;"; break;
        case '&': out += "&#38;"; break;
        case '>': out += "&#62;"; break;
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

// The reference at `pos` (which holds '&'), made into its characters where XML would not read it
// as HTML does; anything else is copied as it is, for expat to judge. Moves `pos` past what it
// consumed.
void RewriteReference(std::string_view s, std::size_t& pos, std::string& out) {
    std::string characters;
    if (std::size_t length = ReadReference(s.substr(pos), ReferenceMode::Xml, characters)) {
        AppendCharacters(out, characters);
        pos += length;
    } else {
        out += '&';
        ++pos;
    }
}

// Copies `s` from `pos` through the first `terminator` (or to the end) and moves `pos` past it.
void CopyThrough(std::string_view s, std::size_t& pos, std::string_view terminator, std::string& out) {
    std::size_t end = s.find(terminator, pos);
    end = end == std::string_view::npos ? s.size() : end + terminator.size();
    out.append(s.substr(pos, end - pos));
    pos = end;
}

// The document with HTML's named references (and C1 references) in text and attribute values
// made into characters, so that expat reads them without any entity being declared. Comments,
// CDATA sections, processing instructions and the document type declaration are copied as they
// are. Line ends are kept, so expat's line numbers still hold.
std::string RewriteReferences(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t next = s.find_first_of("<&", pos);
        if (next == std::string_view::npos) next = s.size();
        out.append(s.substr(pos, next - pos));
        pos = next;
        if (pos >= s.size()) break;
        if (s[pos] == '&') {
            RewriteReference(s, pos, out);
        } else if (s.compare(pos, 4, "<!--") == 0) {
            CopyThrough(s, pos, "-->", out);
        } else if (s.compare(pos, 9, "<![CDATA[") == 0) {
            CopyThrough(s, pos, "]]>", out);
        } else if (s.compare(pos, 2, "<?") == 0) {
            CopyThrough(s, pos, "?>", out);
        } else if (s.compare(pos, 2, "<!") == 0) {
            bool declaresEntities = false;  // refused by the parser itself
            std::size_t i = EndOfDeclaration(s, pos, declaresEntities);
            out.append(s.substr(pos, i - pos));
            pos = i;
        } else {
            // A tag: its attribute values may hold references, and '>' inside quotes.
            out += '<';
            ++pos;
            char quote = 0;
            while (pos < s.size()) {
                char c = s[pos];
                if (c == '&') {
                    RewriteReference(s, pos, out);
                    continue;
                }
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '<' || c == '>') {
                    if (c == '>') out += c, ++pos;
                    break;
                }
                out += c;
                ++pos;
            }
        }
    }
    return out;
}

void SplitName(const XML_Char* name, std::string_view& space, std::string_view& local) {
    std::string_view full = name;
    std::size_t sep = full.find(kSeparator);
    if (sep == std::string_view::npos) {
        space = {};
        local = full;
    } else {
        space = full.substr(0, sep);
        local = full.substr(sep + 1);
    }
}

struct Strict {
    XML_Parser parser;
    FeedReader& reader;
    std::vector<XmlAttribute> attributes;
};

void Check(Strict& s) {
    if (s.reader.Failed()) XML_StopParser(s.parser, XML_FALSE);
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
    Strict& s = *static_cast<Strict*>(data);
    s.attributes.clear();
    for (; *atts; atts += 2) {
        XmlAttribute a;
        SplitName(atts[0], a.space, a.local);
        a.value = atts[1];
        s.attributes.push_back(a);
    }
    std::string_view space, local;
    SplitName(name, space, local);
    s.reader.Start(space, local, s.attributes);
    Check(s);
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
    std::string_view space, local;
    SplitName(name, space, local);
    static_cast<Strict*>(data)->reader.End(local);
}

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
    static_cast<Strict*>(data)->reader.Text(std::string_view(text, static_cast<std::size_t>(length)));
}

// An entity that a document with a DTD uses but that neither XML nor HTML defines (the DTD is never
// read): kept as written.
void XMLCALL OnSkippedEntity(void* data, const XML_Char* name, int parameterEntity) {
    if (!parameterEntity) static_cast<Strict*>(data)->reader.Text("&" + std::string(name) + ";");
}

// Any entity declaration fails the document at once, before anything is expanded: feeds have no
// need of them, and they are how entity bombs and external entities come in.
void XMLCALL OnEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    Strict& s = *static_cast<Strict*>(data);
    s.reader.Fail("refused: the document declares entities");
    Check(s);
}

// The strict parse. `malformed` tells that it failed because expat found the document ill-formed
// (not because of a rule of ours, which the recovering parser would not lift).
bool ParseStrict(std::string_view xml, std::string_view address, Feed& out, std::string& error, bool& malformed) {
    malformed = false;
    XML_Parser parser = XML_ParserCreateNS("UTF-8", kSeparator);
    if (!parser) {
        error = "out of memory";
        return false;
    }
    FeedReader reader(out, address);
    Strict strict{parser, reader, {}};
    XML_SetUserData(parser, &strict);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    XML_SetSkippedEntityHandler(parser, OnSkippedEntity);
    XML_SetEntityDeclHandler(parser, OnEntityDeclaration);
    // No external entity handler and no parameter entities: no DTD or entity is ever read.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    if (!ok) {
        if (reader.Failed()) {
            error = reader.Error();
        } else {
            malformed = true;
            error = "malformed XML at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                    XML_ErrorString(XML_GetErrorCode(parser));
        }
    } else {
        reader.Finish();
    }
    XML_ParserFree(parser);
    return ok;
}

}  // namespace

bool ParseXmlFeed(std::string_view utf8, std::string_view address, Feed& out, std::string& error) {
    out = Feed();
    if (utf8.size() > INT_MAX / 2) {
        error = "document too large";
        return false;
    }
    bool malformed = false;
    if (ParseStrict(RewriteReferences(utf8), address, out, error, malformed)) return true;
    out = Feed();
    if (!malformed) return false;
    std::string why;
    if (RecoverXmlFeed(utf8, address, out, why)) {
        out.recoveredFrom = std::move(error);
        error.clear();
        return true;
    }
    out = Feed();
    if (!why.empty()) error += "; not recovered: " + why;
    return false;
}
