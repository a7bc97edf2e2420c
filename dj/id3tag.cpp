#include "dj/id3tag.h"

#include <cstdio>
#include <filesystem>

#include "dj/trackinfo.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/reports.h"

namespace {

// Places `value` at `offset` of the record, cut to `width`.
void PutField(std::string& record, size_t offset, size_t width, std::string_view value) {
    const std::string cut = CutToWidth(value, width);
    record.replace(offset, cut.size(), cut);
}

}  // namespace

std::string TagFileName(const std::string& programPath) {
    return ChangeFileExt(programPath, ".TAG");
}

std::string LoadTagText(const std::string& tagFile) {
    std::string tagText = ReadWholeFile(tagFile);
    if (tagText.empty()) {
        return tagText;
    }
    if (!AskYesNo("Tag All Files with this Info :-\n" + tagText)) {
        tagText.clear();
    }
    return tagText;
}

std::string TagValue(std::string_view tagText, int n) {
    // The values are the lines themselves rather than fields between separator
    // bytes: any byte a separator could be may also stand inside a UTF-8 value
    // (0xB7 is the last byte of "·", "з", "ķ" and many more).
    if (n <= 0) {
        return std::string();
    }
    constexpr std::string_view kLineEnd = "\r\n";
    const std::string_view text = tagText.substr(0, tagText.find('\0'));
    size_t start = 0;
    for (int line = 1;; ++line) {
        const size_t end = text.find(kLineEnd, start);
        if (line == n) {
            const size_t length = end == std::string_view::npos ? text.size() - start : end - start;
            return std::string(text.substr(start, length));
        }
        if (end == std::string_view::npos) {
            return kEndMarker;
        }
        start = end + kLineEnd.size();
    }
}

std::string Id3v1Record(std::string_view title, std::string_view tagText) {
    std::string record(kId3v1RecordBytes, '\0');
    record.replace(0, 3, "TAG");
    PutField(record, 3, 30, title);
    PutField(record, 33, 30, TagValue(tagText, 1));
    PutField(record, 63, 30, TagValue(tagText, 2));
    PutField(record, 93, 4, TagValue(tagText, 3));
    PutField(record, 97, 30, TagValue(tagText, 4));
    return record;
}

bool WriteTag(const std::string& fileName, std::string_view tagText) {
    FileHandle file = OpenFileRetry(fileName, "r+b");
    if (!file) {
        return false;
    }
    const std::string title = std::filesystem::path(fileName).stem().string();
    const std::string record = Id3v1Record(title, tagText);
    // The last 128 bytes are the record a reader takes; when they are one, the
    // new record takes their place.
    char marker[3] = {};
    const bool tagged = fseeko(file.get(), -static_cast<off_t>(kId3v1RecordBytes), SEEK_END) == 0 &&
                        std::fread(marker, 1, sizeof marker, file.get()) == sizeof marker &&
                        std::string_view(marker, sizeof marker) == "TAG";
    if (tagged ? fseeko(file.get(), -static_cast<off_t>(kId3v1RecordBytes), SEEK_END) != 0
               : fseeko(file.get(), 0, SEEK_END) != 0) {
        return false;
    }
    const size_t written = std::fwrite(record.data(), 1, record.size(), file.get());
    // The last bytes may still sit in the stream's buffer: only a close that
    // succeeds says they reached the file.
    return std::fclose(file.release()) == 0 && written == record.size();
}
