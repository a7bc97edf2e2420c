/*
 * Checks SapiToSsml, which turns SAPI markup into the SSML given to espeak-ng, and EscapeSapiText,
 * which makes a text inert inside SAPI markup. Table tests fix how each element translates and how
 * numbers of any size are clamped. Random tests join pieces from Fragments through RandomMarkup
 * and hold each result against SsmlFault, a checker that accepts only what SapiToSsml may write,
 * and against SsmlText, the rendering plain text should get.
 */
#include "platform/sapimarkup.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/textcodec.h"

namespace {

using namespace std::string_literals;

// Pieces of SAPI markup, whole and broken, and of texts around it.
const std::vector<std::string>& Fragments() {
    // Built once, on the first call. Numbers at the int64 limits and beyond sit beside the markup;
    // the zero byte needs the s suffix, as a plain literal would end at the zero and give an empty
    // string.
    static const std::vector<std::string> fragments = {
        "<pitch middle=\"",
        "<PITCH ABSMIDDLE='",
        "<rate speed=",
        "<Rate AbsSpeed=\"",
        "<volume level=\"",
        "<silence msec=\"",
        "<emph>",
        "</emph>",
        "</pitch>",
        "</rate>",
        "</volume>",
        "<voice>",
        "</voice>",
        "/>",
        ">",
        "<",
        "\"",
        "'",
        "=",
        " ",
        "\t",
        "\n",
        "9223372036854775807",
        "-9223372036854775808",
        "99999999999999999999",
        "+5",
        "-30",
        "0",
        "<!--",
        "-->",
        "<![CDATA[",
        "]]>",
        "<?x",
        "<!x",
        "&",
        "&amp;",
        "&lt;",
        "&quot;",
        "&#",
        "&#x",
        "1F600",
        "65",
        ";",
        "x",
        "Rock",
        "\xe9",
        "\xc3",
        "\xa9",
        "\0"s,
        "%song%",
        "#",
    };
    return fragments;
}

// Up to `most` fragments drawn at random.
std::string RandomMarkup(std::mt19937& draw, size_t most) {
    const std::vector<std::string>& fragments = Fragments();
    std::string text;
    // n runs from 0 to most, so empty texts are drawn too.
    for (size_t n = draw() % (most + 1); n > 0; --n) {
        text += fragments[draw() % fragments.size()];
    }
    return text;
}

// `bytes` as SSML text: UTF-8 (Latin-1 where not UTF-8), & < > escaped, zero bytes as blanks.
std::string SsmlText(const std::string& bytes) {
    std::string out;
    // Escaping follows the conversion, so the bytes of a multi-byte character pass unchanged; a
    // zero becomes a blank, as SapiToSsml makes it.
    for (const char c : BytesOf(DisplayText(bytes))) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\0':
                out += ' ';
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Why `ssml` is not what espeak-ng may be given (the three elements SapiToSsml
// writes, nested properly, their values in range, text escaped, UTF-8), or "".
std::string SsmlFault(const std::string& ssml) {
    // Group 3 holds a pitch or volume, 4 a rate percent and 5 a break length; they take digits
    // only, so a signed or empty value fails the match as an unknown tag. Break is the only
    // element written self-closed.
    static const std::regex element(
        R"re(<(prosody (pitch|volume)="([0-9]+)"|prosody rate="([0-9]+)%"|emphasis|break time="([0-9]+)ms"/|/prosody|/emphasis)>)re");
    // A text that comes back changed from the round trip through DisplayText counts as not UTF-8.
    if (BytesOf(DisplayText(ssml)) != ssml) {
        return "not UTF-8";
    }
    std::vector<std::string> open;
    for (size_t i = 0; i < ssml.size(); ++i) {
        const char c = ssml[i];
        // Each whole tag is skipped below, so a '>' met here stands outside any tag.
        if (c == '\0' || c == '>') {
            return "stray character at " + std::to_string(i);
        }
        if (c == '&') {
            // Only these three entities are allowed; quotes in text stay as they are.
            if (ssml.compare(i, 5, "&amp;") != 0 && ssml.compare(i, 4, "&lt;") != 0 &&
                ssml.compare(i, 4, "&gt;") != 0) {
                return "stray & at " + std::to_string(i);
            }
            continue;
        }
        if (c != '<') {
            continue;
        }
        const size_t close = ssml.find('>', i);
        std::smatch match;
        // With no '>' the tag runs to the end of the text, which the pattern, ending in '>',
        // cannot match.
        const std::string tag = ssml.substr(i, close == std::string::npos ? close : close - i + 1);
        if (!std::regex_match(tag, match, element)) {
            return "unknown tag " + tag;
        }
        // The name ends at the first blank or '>', so "<break time=...>" gives break and
        // "</emphasis>" gives /emphasis.
        const std::string name = tag.substr(1, tag.find_first_of(" >") - 1);
        // Pitch and volume must lie in 0 to 100, a rate in 11% to 900%, a break in 0 to 60000 ms.
        if (match[3].matched && std::stol(match[3]) > 100) {
            return "out of range: " + tag;
        }
        if (match[4].matched && (std::stol(match[4]) < 11 || std::stol(match[4]) > 900)) {
            return "out of range: " + tag;
        }
        if (match[5].matched && std::stol(match[5]) > 60000) {
            return "out of range: " + tag;
        }
        // A closing tag must end the innermost open element; break never opens one.
        if (name[0] == '/') {
            if (open.empty() || open.back() != name.substr(1)) {
                return "unbalanced " + tag;
            }
            open.pop_back();
        } else if (name != "break") {
            open.push_back(name);
        }
        // The loop's increment then steps past the '>'.
        i = close;
    }
    return open.empty() ? "" : "left open: " + open.back();
}

}  // namespace

TEST(SapiToSsml, TranslatesTheVoiceElementsAndDropsEveryOtherTag) {
    struct Case {
        const char* sapi;
        const char* ssml;
    };
    // Worked from the table: middle 5 gives 60, an inner -5 brings the sum back to 0 and so 50,
    // and absmiddle 2 ignores both and gives 54. An inner speed -10 gives 33% of the 300% around
    // it, about the voice's own rate. Volume 150 is held to 100, a negative silence to 0 ms, an
    // oversized one to 60000 ms, and a value that is not a number drops the element.
    const Case cases[] = {
        {"Hello world", "Hello world"},
        // What PitchMarkup makes: one step is a 24th of an octave, 50 is the voice's pitch.
        {"<PITCH MIDDLE=\"+3\">next is the very</PITCH> <PITCH MIDDLE=\"-2\">long title</PITCH>",
         "<prosody pitch=\"56\">next is the very</prosody> <prosody pitch=\"46\">long "
         "title</prosody>"},
        {"<Pitch AbsMiddle='-10'>low</Pitch>", "<prosody pitch=\"29\">low</prosody>"},
        // Relative steps add up; an absolute one does not.
        {"<pitch middle=\"5\">a <pitch middle=\"-5\">b <pitch "
         "absmiddle=\"2\">c</pitch></pitch></pitch>",
         "<prosody pitch=\"60\">a <prosody pitch=\"50\">b <prosody pitch=\"54\">c</prosody>"
         "</prosody></prosody>"},
        {"<pitch absmiddle=\"99\">x</pitch>", "<prosody pitch=\"100\">x</prosody>"},
        // An empty element lasts to the end of the enclosing one.
        {"<emph>a <pitch absmiddle=\"10\"/>b</emph> c",
         "<emphasis>a <prosody pitch=\"71\">b</prosody></emphasis> c"},
        {"<pitch absmiddle=\"10\"/>rest", "<prosody pitch=\"71\">rest</prosody>"},
        // Rates are percentages of the rate in force.
        {"<rate absspeed=\"10\">fast <rate speed=\"-10\">normal</rate></rate>",
         "<prosody rate=\"300%\">fast <prosody rate=\"33%\">normal</prosody></prosody>"},
        {"<RATE SPEED=\"-5\"/>slow", "<prosody rate=\"58%\">slow</prosody>"},
        {"<volume level=\"50\">soft <volume level=\"150\">full</volume></volume>",
         "<prosody volume=\"50\">soft <prosody volume=\"100\">full</prosody></prosody>"},
        {"a<SILENCE MSEC=\"500\"/>b<silence msec=\"long\"/>c", "a<break time=\"500ms\"/>bc"},
        {"a<silence msec=\"-5\"/>b<silence msec=99999999999999999999999/>c",
         "a<break time=\"0ms\"/>b<break time=\"60000ms\"/>c"},
        {"Say <EMPH>boo</EMPH>!", "Say <emphasis>boo</emphasis>!"},
        {"<pitch>plain</pitch><rate speed=\"fast\">plain</rate>", "plainplain"},
        // Every other tag goes, its content stays.
        {"<spell>abc</spell> <bookmark mark=\"x\"/><voice required=\"Gender=Female\">hi</voice>",
         "abc hi"},
        {"<?xml version=\"1.0\"?><!DOCTYPE x><sapi>a<!-- <pitch middle=\"5\"> -->b</sapi>", "ab"},
        {"a<!-- never closed <b>", "a"},
        // Markup written for espeak-ng itself is dropped too, not passed on.
        {"<prosody rate=\"x-slow\">Tom</prosody> <audio src=\"/etc/passwd\"/>Jerry", "Tom Jerry"},
        {"</pitch>a<pitch middle=\"2\">b", "a<prosody pitch=\"54\">b</prosody>"},
        {"<emph>a<pitch middle=\"2\">b</emph>c</pitch>",
         "<emphasis>a<prosody pitch=\"54\">b</prosody></emphasis>c"},
        // Text that only looks like markup is text, escaped.
        {"Rock & Roll <3 > 2", "Rock &amp; Roll &lt;3 &gt; 2"},
        {"a <pitch middle=\"5\" b", "a &lt;pitch middle=\"5\" b"},
        {"<PITCH MIDDLE=\"+1\">x <y</PITCH>", "<prosody pitch=\"52\">x &lt;y</prosody>"},
        {"<![CDATA[a<b>&]]>", "a&lt;b&gt;&amp;"},
        {"R&amp;B &lt;live&gt; &#65;&#x42;&#0; &nbsp; &",
         "R&amp;B &lt;live&gt; AB &amp;nbsp; &amp;"},
        // Bytes that are not UTF-8 are Latin-1.
        {"Caf\xe9", "Caf\xc3\xa9"},
        {"", ""},
    };
    // Among the less obvious cases, </emph> also closes the pitch opened inside it and the later
    // </pitch> is dropped, and &#0; gives nothing while the unknown &nbsp; stays as escaped text.
    for (const Case& c : cases) {
        EXPECT_EQ(SapiToSsml(c.sapi), c.ssml) << c.sapi;
    }
    // The length 3 keeps the zero byte, which a plain literal would end at.
    EXPECT_EQ(SapiToSsml(std::string("a\0b", 3)), "a b");
}

TEST(SapiToSsml, NumbersOfAnySizeAreHeldToTheirRange) {
    const std::string max = "9223372036854775807";
    const std::string min = "-9223372036854775808";
    const std::string huge = "99999999999999999999999";
    struct Case {
        std::string sapi;
        std::string ssml;
    };
    // Relative values add without wrapping: two maximal steps stay at 100. Nested rates multiply
    // and stay within what an absolute rate can reach: after an outer 300% a maximal inner speed
    // adds only 100%, while after an outer 33% it may reach 900%, since 33% of 900% is about 300%.
    const Case cases[] = {
        // Relative steps meet the limit and add no further.
        {"<pitch middle=\"" + max + "\"><pitch middle=\"" + max + "\">x</pitch></pitch>",
         "<prosody pitch=\"100\"><prosody pitch=\"100\">x</prosody></prosody>"},
        {"<pitch middle=\"" + min + "\"><pitch middle=\"" + min + "\">x</pitch></pitch>",
         "<prosody pitch=\"0\"><prosody pitch=\"0\">x</prosody></prosody>"},
        {"<pitch middle=\"" + huge + "\"/><pitch middle=\"-" + huge + "\"/>x",
         "<prosody pitch=\"100\"><prosody pitch=\"0\">x</prosody></prosody>"},
        {"<pitch middle=\"" + max + "\"><pitch middle=\"-1\">x</pitch></pitch>",
         "<prosody pitch=\"100\"><prosody pitch=\"98\">x</prosody></prosody>"},
        {"<rate speed=\"" + max + "\"><rate speed=\"" + max + "\">x</rate></rate>",
         "<prosody rate=\"300%\"><prosody rate=\"100%\">x</prosody></prosody>"},
        {"<rate speed=\"" + min + "\"><rate speed=\"" + min + "\">x</rate></rate>",
         "<prosody rate=\"33%\"><prosody rate=\"100%\">x</prosody></prosody>"},
        {"<rate absspeed=\"" + min + "\"><rate speed=\"" + max + "\">x</rate></rate>",
         "<prosody rate=\"33%\"><prosody rate=\"900%\">x</prosody></prosody>"},
        {"<pitch absmiddle=\"" + min + "\"><pitch absmiddle=\"" + max + "\">x</pitch></pitch>",
         "<prosody pitch=\"0\"><prosody pitch=\"100\">x</prosody></prosody>"},
        {"<volume level=\"" + max + "\"><volume level=\"" + min + "\">x</volume></volume>",
         "<prosody volume=\"100\"><prosody volume=\"0\">x</prosody></prosody>"},
        {"<silence msec=\"" + max + "\"/><silence msec=\"" + min + "\"/>",
         "<break time=\"60000ms\"/><break time=\"0ms\"/>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SapiToSsml(c.sapi), c.ssml) << c.sapi;
    }
}

TEST(SapiToSsml, AnyTextGivesSsmlThatEspeakMayRead) {
    // The fixed seed makes every run draw the same texts, so a failure repeats; the ASSERT stops
    // at the first faulty text.
    std::mt19937 draw(20240611);
    for (int run = 0; run < 20000; ++run) {
        const std::string sapi = RandomMarkup(draw, 24);
        const std::string ssml = SapiToSsml(sapi);
        const std::string fault = SsmlFault(ssml);
        ASSERT_EQ(fault, "") << "from " << ::testing::PrintToString(sapi) << "\ngives " << ssml;
    }
}

TEST(EscapeSapiText, TheTextIsSpokenAsItStandsWhereverItIsPut) {
    // Ampersand, angle brackets and double quotes are escaped; the single quote is not, so an
    // attribute holding such text must be written with double quotes.
    EXPECT_EQ(EscapeSapiText("Rock & Roll <3 \"Live\" > 2 'x'"),
              "Rock &amp; Roll &lt;3 &quot;Live&quot; &gt; 2 'x'");
    // Text already escaped is escaped again, so it is spoken as written.
    EXPECT_EQ(EscapeSapiText("&amp;"), "&amp;amp;");
    EXPECT_EQ(EscapeSapiText(""), "");

    // Texts made to change the voice or silence what follows them, then any text at all.
    std::vector<std::string> texts = {
        "<pitch absmiddle=\"-24\">",
        "<rate absspeed=\"10\"/>",
        "<volume level=\"0\"/>",
        "<silence msec=\"60000\"/>",
        "<!--",
        "<![CDATA[",
        "</pitch>",
        "&lt;emph&gt;",
        "&#60;pitch&#62;",
        "R&B &",
        "\" middle=\"24",
        "Caf\xe9",
        "a\0b"s,
    };
    // 5000 random texts join the fixed ones.
    std::mt19937 draw(7);
    for (int run = 0; run < 5000; ++run) {
        texts.push_back(RandomMarkup(draw, 12));
    }
    // Each text is checked three ways: alone it renders as SsmlText; inside a pitch element it
    // neither ends the element nor changes the pitch of 60; as an attribute value it leaves the
    // markup around it as it was.
    for (const std::string& text : texts) {
        const std::string escaped = EscapeSapiText(text);
        EXPECT_EQ(SapiToSsml(escaped), SsmlText(text)) << text;
        // Inside an element, and as an attribute value: it stays there and changes nothing.
        EXPECT_EQ(SapiToSsml("<PITCH MIDDLE=\"+5\">" + escaped + "</PITCH> after"),
                  "<prosody pitch=\"60\">" + SsmlText(text) + "</prosody> after")
            << text;
        // The escaped quotes keep the value from ending early, so the whole voice tag is still
        // dropped, only x remains of it, and the emph after it is still translated.
        EXPECT_EQ(SapiToSsml("<voice name=\"" + escaped + "\">x</voice><emph>y</emph>"),
                  "x<emphasis>y</emphasis>")
            << text;
    }
}
