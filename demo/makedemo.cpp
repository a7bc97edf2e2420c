// Makes the demo the run command starts with, in a folder of its own,
// "demo-player" beside the program: a copy of the program, three short pieces
// of music as MP3 files with ID3v2 tags, three jingles, announcement templates
// and words, and a settings file with DJ and Jingles ticked. A program keeps
// its files in the folder it runs from, so the copy there has the demo's
// settings, templates and jingles, and the user's own beside the program stay
// as they are. What the demo folder holds already is kept too (the copy of the
// program is brought up to date).
//
//   zurezoza_makedemo PROGRAM
//
// The music is synthesised here: arpeggios over a chord progression, a bass
// line and a soft pad, each piece in its own key and tempo.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gstbridge.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Piece {
    const char* file;
    const char* title;
    const char* artist;
    const char* album;
    const char* year;
    int track;
    double seconds;
    double beatsPerMinute;
    int keyNote;               // MIDI note of the key's root
    std::vector<int> chords;   // scale degrees of the progression, one per bar
    bool minor;
};

double Frequency(double midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69.0) / 12.0); }

// The MIDI note of scale degree `degree` (0 = root) in the piece's key.
int ScaleNote(int root, int degree, bool minor) {
    static const int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
    static const int kMinor[] = {0, 2, 3, 5, 7, 8, 10};
    const int octave = degree >= 0 ? degree / 7 : (degree - 6) / 7;
    const int step = degree - octave * 7;
    return root + octave * 12 + (minor ? kMinor : kMajor)[step];
}

// A plucked note with a few harmonics and a decaying envelope, added into `out`.
void Pluck(std::vector<double>& out, double start, double length, double midiNote, double level,
           double brightness) {
    const size_t first = static_cast<size_t>(start * kRate);
    const size_t count = static_cast<size_t>(length * kRate);
    const double f = Frequency(midiNote);
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double attack = std::min(1.0, t / 0.008);
        const double envelope = attack * std::exp(-t * 3.2);
        const double wave = std::sin(2 * kPi * f * t) + brightness * 0.5 * std::sin(4 * kPi * f * t) +
                            brightness * 0.25 * std::sin(6 * kPi * f * t);
        out[first + i] += level * envelope * wave;
    }
}

// A sustained soft chord tone that swells in and out over `length`.
void Pad(std::vector<double>& out, double start, double length, double midiNote, double level) {
    const size_t first = static_cast<size_t>(start * kRate);
    const size_t count = static_cast<size_t>(length * kRate);
    const double f = Frequency(midiNote);
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double swell = std::sin(kPi * t / length);
        const double vibrato = 1.0 + 0.002 * std::sin(2 * kPi * 5.0 * t);
        out[first + i] += level * swell * swell * std::sin(2 * kPi * f * vibrato * t);
    }
}

std::vector<double> Compose(const Piece& piece) {
    std::vector<double> out(static_cast<size_t>(piece.seconds * kRate), 0.0);
    const double beat = 60.0 / piece.beatsPerMinute;
    const double bar = 4 * beat;
    const int bars = static_cast<int>(piece.seconds / bar);
    // Arpeggio patterns over the chord's tones (0 root, 1 third, 2 fifth, 3 octave).
    static const int kPatterns[][8] = {{0, 1, 2, 3, 2, 1, 0, 1}, {0, 2, 1, 3, 1, 2, 0, 2}};
    for (int b = 0; b < bars; ++b) {
        const int degree = piece.chords[static_cast<size_t>(b) % piece.chords.size()];
        const int chord[4] = {ScaleNote(piece.keyNote, degree, piece.minor),
                              ScaleNote(piece.keyNote, degree + 2, piece.minor),
                              ScaleNote(piece.keyNote, degree + 4, piece.minor),
                              ScaleNote(piece.keyNote, degree + 7, piece.minor)};
        const double barStart = b * bar;
        const bool last = b == bars - 1;
        // Bass on beats one and three, the arpeggio in eighths, a pad under it all.
        for (int beatIndex : {0, 2}) {
            Pluck(out, barStart + beatIndex * beat, 2 * beat, chord[0] - 24, 0.30, 0.3);
        }
        const int* pattern = kPatterns[(b / 4) % 2];
        for (int e = 0; e < (last ? 1 : 8); ++e) {
            const double accent = e % 2 == 0 ? 1.0 : 0.75;
            Pluck(out, barStart + e * beat / 2, last ? bar : beat * 1.5, chord[pattern[e]] + 12,
                  0.16 * accent, 0.6);
        }
        for (int tone = 0; tone < 3; ++tone) {
            Pad(out, barStart, bar, chord[tone], 0.05);
        }
    }
    // Fade in and out over half a second each.
    const size_t fade = kRate / 2;
    for (size_t i = 0; i < fade && i < out.size(); ++i) {
        const double gain = static_cast<double>(i) / fade;
        out[i] *= gain;
        out[out.size() - 1 - i] *= gain;
    }
    return out;
}

// 16-bit mono PCM in a RIFF WAVE file, peak at half of full scale.
std::string WaveFile(const std::vector<double>& samples) {
    double peak = 1e-9;
    for (double s : samples) {
        peak = std::max(peak, std::fabs(s));
    }
    const double gain = 0.5 * 32767 / peak;
    auto le32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    auto le16 = [](uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string wave = "RIFF" + le32(36 + dataBytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                       le32(kRate) + le32(kRate * 2) + le16(2) + le16(16) + "data" + le32(dataBytes);
    wave.reserve(wave.size() + dataBytes);
    for (double s : samples) {
        wave += le16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * gain))));
    }
    return wave;
}

// An ID3v2.3 tag of text frames in ISO-8859-1 (encoding byte 0).
std::string Id3v2Tag(const Piece& piece) {
    auto frame = [](const char* id, const std::string& text) {
        const uint32_t size = static_cast<uint32_t>(text.size() + 1);
        return std::string(id) +
               std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                           static_cast<char>(size >> 8), static_cast<char>(size)} +
               std::string(2, '\0') + std::string(1, '\0') + text;
    };
    const std::string frames = frame("TIT2", piece.title) + frame("TPE1", piece.artist) +
                               frame("TALB", piece.album) + frame("TYER", piece.year) +
                               frame("TRCK", std::to_string(piece.track) + "/3");
    // The tag size is written seven bits to a byte.
    const uint32_t size = static_cast<uint32_t>(frames.size());
    return std::string("ID3\x03\x00\x00", 6) +
           std::string{static_cast<char>((size >> 21) & 0x7F), static_cast<char>((size >> 14) & 0x7F),
                       static_cast<char>((size >> 7) & 0x7F), static_cast<char>(size & 0x7F)} +
           frames;
}

// The piece as a tagged MP3 file at `path`.
bool MakeMp3(const Piece& piece, const fs::path& path) {
    const fs::path wave = path.string() + ".tmp.wav";
    const fs::path mp3 = path.string() + ".tmp.mp3";
    bool ok = WriteWholeFile(wave.string(), WaveFile(Compose(piece))) &&
              RunPipelineToEnd("filesrc location=\"" + wave.string() +
                               "\" ! wavparse ! audioconvert ! audioresample ! "
                               "audio/x-raw,rate=44100 ! lamemp3enc target=bitrate bitrate=128 ! xingmux ! "
                               "filesink location=\"" + mp3.string() + "\"",
                               120);
    if (ok) {
        ok = WriteWholeFile(path.string(), Id3v2Tag(piece) + ReadWholeFile(mp3.string()));
    }
    std::error_code ignored;
    fs::remove(wave, ignored);
    fs::remove(mp3, ignored);
    if (!ok) {
        std::fprintf(stderr, "makedemo: could not make %s\n", path.c_str());
    }
    return ok;
}

// Writes `bytes` as `path` unless the file is there already.
bool WriteIfMissing(const fs::path& path, const std::string& bytes) {
    if (fs::exists(path)) {
        return true;
    }
    if (!WriteWholeFile(path.string(), bytes)) {
        std::fprintf(stderr, "makedemo: could not write %s\n", path.c_str());
        return false;
    }
    return true;
}

const char* const kTemplates =
    "Coming up, %song% by %artist%\r\n"
    "Here is %artist% with %song%, from the album %album%\r\n"
    "#And now, something %random%. %artist%, %song%\r\n"
    "This is track %track% of %album%, from %year%\r\n"
    "Stay tuned. <silence msec=\"400\"/> <emph>%song%</emph> by %artist%\r\n";

const char* const kWords =
    "Smooth\r\nLovely\r\nGroovy\r\nFresh\r\nBrilliant\r\nSunny\r\nMellow\r\nSplendid\r\n";

}  // namespace

int main(int argc, char** argv) {
    EnsureGStreamer();
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROGRAM\n", argv[0]);
        return 2;
    }
    const fs::path program = argv[1];
    const fs::path folder = program.parent_path() / "demo-player";
    const std::vector<Piece> pieces = {
        {"01 Morning Light.mp3", "Morning Light", "The Zurich Quartet", "Demo Sessions", "2026", 1,
         34, 104, 60, {0, 4, 5, 3}, false},
        {"02 Blue River.mp3", "Blue River", "Kestrel Lane", "Demo Sessions", "2025", 2, 33, 88,
         57, {0, 5, 2, 6}, true},
        {"03 Night Drive.mp3", "Night Drive", "Synth Harbour", "Demo Sessions", "2024", 3, 35, 120,
         62, {0, 3, 4, 4}, false},
    };
    const std::vector<Piece> jingles = {
        {"Jingle 1 Bright.wav", "", "", "", "", 0, 2.4, 180, 72, {0, 4}, false},
        {"Jingle 2 Warm.wav", "", "", "", "", 0, 2.4, 160, 65, {0, 3}, false},
        {"Jingle 3 Cool.wav", "", "", "", "", 0, 2.4, 200, 69, {0, 5}, true},
    };

    bool ok = true;
    std::error_code error;
    fs::create_directories(folder / "Demo Music", error);
    fs::create_directories(folder / "Jingles", error);
    if (!fs::copy_file(program, folder / program.filename(), fs::copy_options::update_existing,
                       error) &&
        error) {
        std::fprintf(stderr, "makedemo: could not copy %s: %s\n", program.c_str(),
                     error.message().c_str());
        ok = false;
    }
    for (const Piece& piece : pieces) {
        const fs::path path = folder / "Demo Music" / piece.file;
        if (fs::exists(path)) {
            continue;
        }
        ok = MakeMp3(piece, path) && ok;
    }
    for (const Piece& jingle : jingles) {
        ok = WriteIfMissing(folder / "Jingles" / jingle.file, WaveFile(Compose(jingle))) && ok;
    }
    ok = WriteIfMissing(folder / "KQIntros.txt", kTemplates) && ok;
    ok = WriteIfMissing(folder / "words.txt", kWords) && ok;
    // Window place left to the player (empty fields keep its defaults); DJ and
    // Jingles ticked, loop off, colour speed and step as they come.
    ok =
        WriteIfMissing(folder / program.filename().replace_extension(".cfg"), ",,1,0,15,5,1") && ok;
    return ok ? 0 : 1;
}
