// SAPI markup to SSML: any text gives well-formed SSML, and an escaped text
// comes out as exactly its own characters.
#include "fuzz/fuzzing.h"
#include "fuzz/ssml.h"
#include "platform/sapimarkup.h"
#include "platform/textcodec.h"

namespace {

// `text` as SSML text: & < > as entities, a zero byte as a blank.
std::string AsSsmlText(std::string_view text) {
    std::string out;
    for (const char c : text) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzzing::Bytes(data, size);

    const std::string ssml = SapiToSsml(input);
    const std::string fault = fuzzing::SsmlFault(ssml);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s in: %s\n", fault.c_str(), ssml.c_str());
        FUZZ_CHECK(fault.empty());
    }

    const std::string escaped = EscapeSapiText(input);
    FUZZ_CHECK(escaped.find_first_of("<>\"") == std::string::npos);
    FUZZ_CHECK(SapiToSsml(escaped) == AsSsmlText(BytesOf(DisplayText(input))));
    return 0;
}
