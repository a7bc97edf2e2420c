/*
 * Finds a picture for a track. CoverArtOf first takes a picture from the file's tags and stores it
 * in the cache folder under the SHA-1 hex digest of its bytes plus an extension chosen from its
 * MIME type, then returns that path. When there is no tag picture, the picture is over the size
 * limit, or it cannot be written, CoverFileIn searches the folder `beside` for a conventionally
 * named cover file. Equal bytes always give the same name, so tracks that share a picture reuse
 * one cached file.
 */
#include "app/coverart.h"

#include <QCryptographicHash>
#include <QSaveFile>
#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/mediatags.h"

namespace fs = std::filesystem;

namespace {

// Pictures larger than this are not pictures a desktop shows for a track.
constexpr size_t kLargestPicture = 16 << 20;

std::string ExtensionOf(const std::string& mimeType) {
    if (mimeType == "image/png") {
        return ".png";
    }
    if (mimeType == "image/gif" || mimeType == "image/webp" || mimeType == "image/bmp") {
        // substr(6) drops "image/", so "image/webp" becomes ".webp".
        return "." + mimeType.substr(6);
    }
    // Any other type, an empty one included, is named ".jpg".
    return ".jpg";
}

std::string CachedPicture(const MediaPicture& picture, const std::string& cacheFolder) {
    // fromRawData wraps the bytes without copying. That holds only because `picture` outlives
    // `bytes` within this function.
    const QByteArray bytes = QByteArray::fromRawData(picture.data.data(),
                                                     static_cast<qsizetype>(picture.data.size()));
    const std::string name =
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toStdString() +
        ExtensionOf(picture.mimeType);
    const fs::path path = fs::path(cacheFolder) / name;
    std::error_code failure;
    // Because the name comes from the content, an existing file of that name already holds these
    // bytes and is reused without rewriting.
    if (fs::is_regular_file(path, failure)) {
        return path.string();
    }
    // An error here is ignored. If the folder is still missing, the open below fails and the
    // function returns empty.
    fs::create_directories(cacheFolder, failure);
    // Written beside and renamed: a reader never sees half a picture.
    QSaveFile file(QString::fromStdString(path.string()));
    // If any step fails, the result is empty. Without commit, QSaveFile never replaces the target.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return std::string();
    }
    return path.string();
}

std::string CoverFileIn(const std::string& folder) {
    static const char* const kNames[] = {"cover", "folder", "front"};
    static const char* const kExtensions[] = {".jpg", ".jpeg", ".png"};
    std::error_code failure;
    // Keys are lower-cased so "Cover.JPG" matches "cover.jpg". When two names differ only in case,
    // emplace keeps the first one listed.
    std::map<std::string, fs::path> files;  // by the name in lower case
    // With the error_code overload, a folder that cannot be read yields an end iterator, and the
    // loop runs zero times.
    for (const auto& entry : fs::directory_iterator(folder, failure)) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.is_regular_file(failure)) {
            files.emplace(name, entry.path());
        }
    }
    // Names take priority over extensions: every "cover" extension is tried before "folder". With
    // folder.jpg and cover.png both present, cover.png wins.
    for (const char* stem : kNames) {
        for (const char* ext : kExtensions) {
            if (const auto found = files.find(std::string(stem) + ext); found != files.end()) {
                return found->second.string();
            }
        }
    }
    return std::string();
}

}  // namespace

std::string CoverArtOf(const std::string& mediaFile, const std::string& beside,
                       const std::string& cacheFolder) {
    if (const std::optional<MediaPicture> picture = ReadEmbeddedPicture(mediaFile);
        picture && picture->data.size() <= kLargestPicture) {
        if (std::string cached = CachedPicture(*picture, cacheFolder); !cached.empty()) {
            return cached;
        }
    }
    // An empty `beside` means no folder search, so the result is empty.
    return beside.empty() ? std::string() : CoverFileIn(beside);
}
