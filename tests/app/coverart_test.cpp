/*
 * Builds an album folder of generated MP3, FLAC and WAV tones and gives some of them pictures with
 * TagLib. It then checks what CoverArtOf returns: an embedded front cover copied into the cache
 * folder, else an image file beside the track, else an empty string.
 */
#include "app/coverart.h"

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <filesystem>

#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

namespace fs = std::filesystem;

namespace {

// An MP3 whose ID3v2 tag holds `pictures` (type, bytes), in that order.
std::string Mp3With(const std::string& path,
                    const std::vector<std::pair<TagLib::ID3v2::AttachedPictureFrame::Type,
                                                std::string>>& pictures) {
    EXPECT_TRUE(MakeTone(path, 200, "lamemp3enc"));
    // The false skips reading audio properties; only the tag is edited.
    TagLib::MPEG::File file(path.c_str(), false);
    for (const auto& [type, bytes] : pictures) {
        // Not deleted here: the ID3v2 tag owns each frame added to it.
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setType(type);
        frame->setMimeType("image/jpeg");
        frame->setPicture(TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())));
        // ID3v2Tag(true) creates the tag when the file has none yet.
        file.ID3v2Tag(true)->addFrame(frame);
    }
    EXPECT_TRUE(file.save());
    return path;
}

TEST(CoverArtTest, TheEmbeddedFrontCoverIsCachedOnceElseACoverFileBesideIsTaken) {
    TempDir dir;
    const std::string cache = dir / "cache/art/";
    using Picture = TagLib::ID3v2::AttachedPictureFrame;
    fs::create_directories(dir / "album");
    const std::string a =
        Mp3With(dir / "album/a.mp3", {{Picture::BackCover, "back"}, {Picture::FrontCover, "front"}});
    const std::string b = Mp3With(dir / "album/b.mp3", {{Picture::FrontCover, "front"}});
    Put(dir / "album/Folder.JPG", "folder picture");
    Put(dir / "album/cover.png", "cover picture");

    // The front cover, not the first picture; the album's tracks share its file.
    const std::string art = CoverArtOf(a, dir / "album", cache);
    ASSERT_FALSE(art.empty());
    // The copy lies directly in the cache folder, named with the extension that matches its JPEG
    // MIME type.
    EXPECT_EQ(fs::path(art).parent_path(), fs::path(cache).parent_path());
    EXPECT_EQ(fs::path(art).extension(), ".jpg");
    EXPECT_EQ(Slurp(art), "front");
    EXPECT_EQ(CoverArtOf(b, dir / "album", cache), art);
    // One entry in the cache: the second track's identical front cover did not make a second copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 1);

    // A FLAC's own picture block.
    ASSERT_TRUE(MakeTone(dir / "album/c.flac", 200, "flacenc"));
    {
        // The block closes the TagLib file before CoverArtOf reads it.
        TagLib::FLAC::File flac((dir / "album/c.flac").c_str(), false);
        // The FLAC file takes ownership of the picture added to it.
        auto* picture = new TagLib::FLAC::Picture;
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setMimeType("image/png");
        picture->setData(TagLib::ByteVector("png bytes"));
        flac.addPicture(picture);
        ASSERT_TRUE(flac.save());
    }
    const std::string png = CoverArtOf(dir / "album/c.flac", dir / "album", cache);
    EXPECT_EQ(fs::path(png).extension(), ".png");
    EXPECT_EQ(Slurp(png), "png bytes");

    // Without a picture of its own: "cover" before "folder", in any case.
    const std::string untagged = dir / "album/d.wav";
    ASSERT_TRUE(MakeTone(untagged, 200, "wavenc"));
    EXPECT_EQ(CoverArtOf(untagged, dir / "album", cache), dir / "album/cover.png");
    fs::remove(dir / "album/cover.png");
    EXPECT_EQ(CoverArtOf(untagged, dir / "album", cache), dir / "album/Folder.JPG");
    fs::remove(dir / "album/Folder.JPG");
    EXPECT_EQ(CoverArtOf(untagged, dir / "album", cache), "");
    // A track that does not exist, with an empty folder, also gives an empty string.
    EXPECT_EQ(CoverArtOf(dir / "gone.mp3", "", cache), "");
}

}  // namespace
