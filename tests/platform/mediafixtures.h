// Test media made at test time with GStreamer's own encoders.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/gstbridge.h"

// A stereo 44.1 kHz tone of `ms` milliseconds (a multiple of 10) encoded by
// `encoder` (for example "wavenc", "lamemp3enc ! xingmux", "vorbisenc ! oggmux").
inline bool MakeTone(const std::string& path, int ms, const std::string& encoder) {
    return RunPipelineToEnd("audiotestsrc num-buffers=" + std::to_string(ms / 10) +
                            " samplesperbuffer=441 ! audio/x-raw,rate=44100,channels=2 ! "
                            "audioconvert ! " + encoder + " ! filesink location=\"" + path + "\"");
}

// A video of `frames` frames at 25 per second, `width` × `height`, in Matroska.
inline bool MakeVideo(const std::string& path, int frames, int width, int height) {
    return RunPipelineToEnd("videotestsrc num-buffers=" + std::to_string(frames) +
                            " ! video/x-raw,width=" + std::to_string(width) +
                            ",height=" + std::to_string(height) +
                            ",framerate=25/1 ! x264enc speed-preset=ultrafast ! matroskamux ! "
                            "filesink location=\"" + path + "\"");
}

// The length of the sound a decoder really gets out of `path` (encoders pad their
// output, so this can exceed what was encoded), -1 when it cannot be decoded.
inline double DecodedLengthMs(const std::string& path) {
    const std::string decoded = path + ".decoded.wav";
    if (!RunPipelineToEnd("filesrc location=\"" + path + "\" ! decodebin ! audioconvert ! "
                          "audioresample ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! "
                          "wavenc ! filesink location=\"" + decoded + "\"")) {
        return -1;
    }
    struct stat status {};
    if (::stat(decoded.c_str(), &status) != 0) {
        return -1;
    }
    ::unlink(decoded.c_str());
    constexpr double kHeaderBytes = 44;
    constexpr double kBytesPerMs = 4 * 44.1;
    return (static_cast<double>(status.st_size) - kHeaderBytes) / kBytesPerMs;
}
