// SAPI XML, the markup the Auto DJ's texts carry, turned into the SSML that
// espeak-ng reads. Pure text functions: any thread, nothing blocks, nothing
// throws, and any byte string is accepted.
#pragma once

#include <string>
#include <string_view>

// The SSML for espeak-ng of a text that may hold SAPI XML: PITCH (ABSMIDDLE,
// MIDDLE: steps of a 24th of an octave), RATE (ABSSPEED, SPEED: steps of the
// 10th root of 3), VOLUME (LEVEL: percent of the voice's own), SILENCE (MSEC) and
// EMPH, as elements with content or empty (an empty one lasts to the end of the
// enclosing element). Names and attributes in any case. Other tags, comments and
// declarations are dropped, their content kept; entities are decoded; the text
// comes out as UTF-8 with & < > escaped, so nothing in it can form markup.
std::string SapiToSsml(std::string_view text);

// `text` as SAPI XML that says it as it stands: & < > " become the entities
// &amp; &lt; &gt; &quot;, which SapiToSsml reads back as those characters, so
// that no part of `text` can open or close an element, start an entity or end
// an attribute value. For values put into markup written by someone else.
std::string EscapeSapiText(std::string_view text);
