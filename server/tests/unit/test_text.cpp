// Cleaning of feed texts into one line, and cutting at character boundaries.
#include <gtest/gtest.h>

#include "feed/text.h"

// Checks how feed texts are cleaned and shortened, by comparing exact UTF-8 results. HTML goes
// through a table of inputs covering tags, character references, comments and broken markup, while
// plain text and the length limit have a few direct checks. Cutting without cleaning has its own
// table. Both loops use EXPECT with the row's index, so one wrong row does not hide the others.
TEST(CleanText, HtmlBecomesOneLineOfText) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"  plain  ", "plain"},
        {"<b>Bold</b> <i>and</i>\n\t<a href=\"x>y\">linked</a>", "Bold and linked"},
        {"one<br>two<p>three</p><div>four</div>", "one two three four"},
        {"in<b>line</b>", "inline"},
        {"&amp;amp; &lt;b&gt; &#x41;&#66; &eacute;&hellip; &nbsp;x&nbsp;", "&amp; <b> AB é… x"},
        {"&#147;quoted&#148; &#0; &#xD800; &#x110000;", "“quoted” \uFFFD \uFFFD \uFFFD"},
        // As browsers read them: legacy names need no ';', unknown names and bare '&' stay.
        {"&unknown; & &amp &#; &#xZZ;", "&unknown; & & &#; &#xZZ;"},
        {"&copy 2020 ?a=1&b=2&copy=3 &notit; &hellip", "© 2020 ?a=1&b=2©=3 ¬it; &hellip"},
        {"&#146;s &#x92;&#128;&#129;", "’s ’€"},  // U+0081, unassigned there, is a control
        {"a<script>if (a<b) x();</script>b<STYLE>p{}</STYLE>c", "a b c"},
        {"<script>never closed", ""},
        {"x<!-- a comment -->y<!DOCTYPE html><?php ?>z", "xyz"},
        {"5 < 6 > 4 <3", "5 < 6 > 4 <3"},
        {"cut <b unterminated", "cut"},
        {"\u3000全角\u3000空白\u3000", "全角\u3000空白"},
        {"zero\u200bwidth\u00adsoft\ufeff", "zerowidthsoft"},
        {"line\u2028break&#10;ctl&#1;x", "line break ctl x"},
        // Tokenised by HTML5's rules, as a browser shows them.
        {"a <a href=x\">b</a> c", "a b c"},
        {"<p class=lead title='it>s'>one</p><br/>two<img src=x alt=y>three", "one twothree"},
        {"<b>unclosed <i>tags<p>para", "unclosed tags para"},
        {"x<!-- never closed", "x"},
        {"<table><tr><td>cell<td>next</table>after", "cell next after"},
        {"<title>t</title><textarea>&lt;x</textarea>", "t<x"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CleanText(cases[i].html, TextKind::Html), cases[i].text) << "case " << i << ": " << cases[i].html;
}

TEST(CleanText, PlainTextIsLiteral) {
    // Tags and references stay as written in this mode, but white space is still tidied: the run
    // of CR, LF and tab becomes one blank and both ends are trimmed.
    EXPECT_EQ(CleanText("  <b>&amp;</b>\r\n\tnext  ", TextKind::Plain), "<b>&amp;</b> next");
    // No-break spaces count as blanks too, so the leading one goes and the pair becomes one.
    EXPECT_EQ(CleanText("\u00a0a\u00a0\u00a0b", TextKind::Plain), "a b");
}

TEST(CleanText, StopsAfterTheGivenCharacters) {
    // Four characters fit; the fifth would be the blank between the paragraphs, which is dropped
    // because no text follows it within the limit.
    EXPECT_EQ(CleanText("<p>日本語の</p>   <p>文章</p>", TextKind::Html, 5), "日本語の");  // no blank at the end
    // Four characters, one blank for the whole gap and one more character make 6.
    EXPECT_EQ(CleanText("<p>日本語の</p>   <p>文章</p>", TextKind::Html, 6), "日本語の 文");
    // Zero is a real limit, not a sign for none.
    EXPECT_EQ(CleanText("abc", TextKind::Plain, 0), "");
}

TEST(CutCharacters, CutsAtCharacterBoundaries) {
    struct Case {
        const char* utf8;
        // Counted in code points, not bytes: the emoji takes four bytes but counts as one, so a
        // limit of 2 keeps it whole after the letter.
        std::size_t max;
        const char* cut;
    } cases[] = {
        {"abcdef", 3, "abc"},
        {"日本語", 2, "日本"},
        {"a\U0001F600b", 2, "a\U0001F600"},
        {"a\U0001F600b", 1, "a"},
        {"日本", 5, "日本"},
        {"日本", 0, ""},
        {"", 3, ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CutCharacters(cases[i].utf8, cases[i].max), cases[i].cut) << "case " << i;
}
