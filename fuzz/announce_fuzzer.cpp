// The announcement of a track. The input is cut at zero bytes into the
// templates file ("KQIntros.txt"), the words file ("words.txt") and the tags
// title, artist, album, year and track. A value filled in never adds markup to
// the template's, and everything that goes to the voice is well-formed SSML.
#include <algorithm>

#include "dj/announce.h"
#include "fuzz/fuzzing.h"
#include "fuzz/ssml.h"
#include "platform/sapimarkup.h"
#include "support/randomorder.h"

namespace {

void CheckSpeech(std::string_view speech) {
    const std::string ssml = SapiToSsml(speech);
    const std::string fault = fuzzing::SsmlFault(ssml);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s in: %s\n", fault.c_str(), ssml.c_str());
        FUZZ_CHECK(fault.empty());
    }
}

size_t Count(std::string_view text, char c) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (fuzzing::SilenceReports(), true);
    (void)silenced;
    const std::vector<std::string> parts = fuzzing::Split(fuzzing::Bytes(data, size), 7);
    StartRandomAt(static_cast<uint32_t>(size));
    const fuzzing::ScratchFolder& scratch = fuzzing::Scratch();
    auto file = [&](std::string_view name, std::string_view bytes) {
        return bytes.empty() ? scratch.Remove(name) : scratch.Put(name, bytes);
    };
    const std::string introFile = file("KQIntros.txt", parts[0]);
    const std::string wordsFile = file("words.txt", parts[1]);
    TTrackInfo info;
    info.Title = parts[2];
    info.Artist = parts[3];
    info.Album = parts[4];
    info.Year = parts[5];
    info.Track = parts[6];

    Announcer announcer;
    announcer.WordList = LoadWordList(wordsFile);
    const std::optional<Announcement> announcement =
        announcer.PrepareAnnouncement(info, true, 200000, introFile);
    FUZZ_CHECK(announcement.has_value() == HasInformation(info));
    if (announcement) {
        FUZZ_CHECK(announcement->text.size() <= kMaxHeldLength || !announcement->held);
        CheckSpeech(announcement->speech);
        CheckSpeech(announcement->markup);
    }
    CheckSpeech(announcer.TakeBackAnnouncement(true));

    // Every template line filled in: only the template's own '<' and '>' remain.
    for (const std::string& line : TextLines(parts[0], 50)) {
        const Announcement filled = FillTemplate(line, info, announcer.WordList);
        if (!filled.held) {
            FUZZ_CHECK(Count(filled.markup, '<') == Count(line, '<'));
            FUZZ_CHECK(Count(filled.markup, '>') == Count(line, '>'));
        } else {
            FUZZ_CHECK(Count(filled.markup, '<') <= Count(line, '<'));
            FUZZ_CHECK(Count(filled.markup, '>') <= Count(line, '>'));
        }
        CheckSpeech(PitchMarkup(filled.markup, kPitchGroupLength));
    }
    return 0;
}
