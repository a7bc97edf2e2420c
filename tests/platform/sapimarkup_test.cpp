#include "platform/sapimarkup.h"

#include <gtest/gtest.h>

#include <string>

TEST(SapiToSsml, TranslatesTheVoiceElementsAndDropsEveryOtherTag) {
    struct Case {
        const char* sapi;
        const char* ssml;
    };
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
    for (const Case& c : cases) {
        EXPECT_EQ(SapiToSsml(c.sapi), c.ssml) << c.sapi;
    }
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
