// The playlist file (".CPLY"). The input is a playlist file as found on the
// disk. What is loaded must be written back so that it loads the same, and the
// header rewritten at a track start must leave every entry where it was.
#include <numeric>

#include "app/playlistfile.h"
#include "fuzz/fuzzing.h"
#include "support/files.h"

namespace {

// Header numbers are ten characters wide; only these come back unchanged.
bool FitsHeader(int32_t value) {
    return value >= -999999999 && value <= 999999999;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (fuzzing::SilenceReports(), true);
    (void)silenced;
    const std::string_view input = fuzzing::Bytes(data, size);

    const PlaylistFileContent content = ParsePlaylistFile(input, 1000000);
    FUZZ_CHECK(content.leftOut == 0);
    for (const std::string& entry : content.entries) {
        FUZZ_CHECK(!entry.empty());
    }

    // A limit keeps the first entries and counts the others.
    const size_t limit = size == 0 ? 0 : data[0] % 8;
    const PlaylistFileContent limited = ParsePlaylistFile(input, limit);
    FUZZ_CHECK(limited.entries.size() == std::min(limit, content.entries.size()));
    FUZZ_CHECK(limited.entries.size() + limited.leftOut == content.entries.size());
    FUZZ_CHECK(std::equal(limited.entries.begin(), limited.entries.end(), content.entries.begin()));
    FUZZ_CHECK(limited.orderPos == content.orderPos &&
               limited.resumePosition == content.resumePosition);

    // Saved and loaded again, every entry comes back as it was, one for one.
    std::vector<int32_t> order(content.entries.size());
    std::iota(order.begin(), order.end(), 0);
    const int32_t orderPos = FitsHeader(content.orderPos) ? content.orderPos : 0;
    const int32_t resume = FitsHeader(content.resumePosition) ? content.resumePosition : 0;
    const std::string saved = PlaylistFileText(content.entries, order, orderPos, resume);
    FUZZ_CHECK(StartsWithPlaylistHeader(saved));
    const PlaylistFileContent again = ParsePlaylistFile(saved, 1000000);
    FUZZ_CHECK(again.entries == content.entries);
    FUZZ_CHECK(again.orderPos == orderPos && again.resumePosition == resume);

    // The header rewritten in place changes the two numbers and nothing else.
    const std::string path = fuzzing::Scratch().Put("zurezoza.CPLY", input);
    const HeaderRewrite rewrite = RewritePlaylistHeader(path, 123, 4567);
    const std::string after = ReadWholeFile(path);
    FUZZ_CHECK(rewrite != HeaderRewrite::Failed);
    FUZZ_CHECK((rewrite == HeaderRewrite::Rewritten) == StartsWithPlaylistHeader(input));
    if (rewrite == HeaderRewrite::Rewritten) {
        const PlaylistFileContent rewritten = ParsePlaylistFile(after, 1000000);
        FUZZ_CHECK(rewritten.entries == content.entries);
        FUZZ_CHECK(rewritten.orderPos == 123 && rewritten.resumePosition == 4567);
        FUZZ_CHECK(after.substr(kPlaylistHeaderBytes) == input.substr(kPlaylistHeaderBytes));
    } else {
        FUZZ_CHECK(after == input);
    }
    return 0;
}
