// The freeDB reply processing. The input is a reply as downloaded; cut at zero
// bytes, its parts are also the replies of the categories of one search, in
// order. What comes out is the disc information text that names the CD tracks.
#include <algorithm>

#include "cd/cdtrack.h"
#include "cd/freedb.h"
#include "dj/trackinfo.h"
#include "fuzz/fuzzing.h"
#include "support/fields.h"

namespace {

void CheckCategoryText(const std::vector<std::string>& lines, int category) {
    FUZZ_CHECK(!lines.empty());
    const std::string name = UpperText(FreeDbCategories[static_cast<size_t>(category)]);
    FUZZ_CHECK(lines.front() == ":==================: " + name + " :==================:");
    const std::string text = TextOfLines(lines);
    for (const int track : {1, 2, 10}) {
        const std::string caption = CdTrackCaption(text, track);
        FUZZ_CHECK(!caption.empty());
        const TTrackInfo info = CdTrackInfo(track, caption);
        FUZZ_CHECK(info.Title.size() <= kTitleWidth && info.Artist.size() <= kArtistWidth &&
                   info.Album.size() <= kAlbumWidth);
    }
}

void CheckMatches(const std::vector<FreeDbMatch>& matches) {
    for (const FreeDbMatch& match : matches) {
        FUZZ_CHECK(match.Category >= 0 &&
                   static_cast<size_t>(match.Category) < kFreeDbCategoryCount);
        FUZZ_CHECK(match.Text.find(" : ") != std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (fuzzing::SilenceReports(), true);
    (void)silenced;
    const std::string_view input = fuzzing::Bytes(data, size);

    const FreeDbReply reply = ReadFreeDbReply(input);
    if (reply.Kind != FreeDbReplyKind::Entry) {
        FUZZ_CHECK(reply.Kind == FreeDbReplyKind::Refused || reply.Text.empty());
    }
    // Two categories in a row: the second may read the first one's frame offsets.
    FreeDbReplyProcessor processor;
    std::vector<FreeDbMatch> matches;
    const int first = size == 0 ? 0 : data[0] % static_cast<int>(kFreeDbCategoryCount);
    CheckCategoryText(processor.Process(first, reply.Text, matches), first);
    const int second = (first + 1) % static_cast<int>(kFreeDbCategoryCount);
    CheckCategoryText(processor.Process(second, input, matches), second);
    CheckMatches(matches);

    // A whole search, each category answering with its part of the input.
    const std::vector<std::string> replies = fuzzing::Split(input, kFreeDbCategoryCount);
    size_t asked = 0;
    const FreeDbDownload download = [&](const std::string&, const std::string& fileName, int) {
        const std::string& body = replies[asked++];
        fuzzing::WriteFile(fileName, body);
        return static_cast<int32_t>(body.size());
    };
    const FreeDbSearchResult result = SearchFreeDb("0a0b0c03", download, fuzzing::Scratch() / "");
    CheckMatches(result.Matches);
    for (size_t m = 0; m < kFreeDbCategoryCount; ++m) {
        if (!result.CategoryTexts[m].empty()) {
            CheckCategoryText(result.CategoryTexts[m], static_cast<int>(m));
        }
    }
    FreeDbChoiceFor(result);
    // No reply is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(fuzzing::Scratch() / "")) {
        FUZZ_CHECK(!entry.path().filename().string().starts_with("freedb-"));
    }
    return 0;
}
