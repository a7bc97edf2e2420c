// Buffered reading and writing of RIFF files (the container of WAV files): a
// writer that nests chunks and fills in their sizes, and a reader that finds
// the format and the sound of a WAV file.
//
// A RIFF file is a tree of chunks: a four-byte identifier, a 32-bit
// little-endian size and that many bytes of data, followed by a zero pad byte
// when the size is odd. A "RIFF" or "LIST" chunk starts its data with a form
// type and holds further chunks.
//
// Any thread may use a RiffWriter, one thread at a time. Nothing blocks beyond
// the file system; nothing throws. Failures come back as false, with errno
// telling why.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The four-character code of `id` as it is stored in a file: its first four
// bytes, padded with blanks when shorter ("fmt" gives "fmt ").
uint32_t StringToFourCC(std::string_view id);

class RiffWriter {
public:
    RiffWriter() = default;
    // Closes the file as it stands; chunks still open keep their declared sizes.
    ~RiffWriter();
    RiffWriter(const RiffWriter&) = delete;
    RiffWriter& operator=(const RiffWriter&) = delete;

    // Creates `fileName`, or truncates it when it exists, for writing. False when
    // it cannot be created.
    bool Create(const std::string& fileName);

    // Writes to the descriptor `fd` (open for writing, positioned at its start),
    // which the writer then owns and closes.
    bool Adopt(int fd);

    bool IsOpen() const { return file_ != nullptr; }

    // Starts a chunk `id` at the current position with the declared data size
    // `size`; Ascend corrects the size when a different number of bytes was written.
    bool CreateChunk(uint32_t id, uint32_t size);

    // Starts a "RIFF" or "LIST" chunk whose data begins with `formType`.
    bool CreateForm(uint32_t id, uint32_t formType);

    // Appends bytes to the innermost open chunk.
    bool Write(const void* data, size_t size);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }

    // Ends the innermost open chunk: its size field gets the number of bytes
    // written into it, a zero pad byte follows when that number is odd, and
    // writing goes on after the chunk.
    bool Ascend();

    // The number of data bytes written into the innermost open chunk so far
    // (for a form, its type included); 0 when no chunk is open.
    int64_t ChunkDataSize() const;

    // Writes the number of bytes written so far into the size field of every
    // open chunk and hands the buffered bytes to the file system, so that the
    // file as it stands now (read by another program, or left by a process
    // that is killed) is whole up to here. The chunks stay open and writing
    // goes on after them.
    bool Checkpoint();

    // Ends the file: with `sync` its bytes reach the disk before this returns.
    // Chunks still open keep their declared sizes. False when a write failed
    // at any point since Create.
    bool Close(bool sync = false);

private:
    struct OpenChunk {
        int64_t sizeOffset;  // where the chunk's size field is
        uint32_t declared;   // the size written there so far
    };

    // Remembers the first failure and why (errno), for Close to tell.
    void Fail();

    std::FILE* file_ = nullptr;
    int64_t position_ = 0;
    bool failed_ = false;
    int error_ = 0;
    std::vector<OpenChunk> chunks_;
};

// Where the parts of a WAV file are.
struct WaveFileLayout {
    std::string format;      // the bytes of the "fmt " chunk (the wave format record)
    int64_t dataOffset = 0;  // file offset of the first byte of the "data" chunk's data
    uint32_t dataSize = 0;   // its size, cut to the bytes the file really holds
};

// Makes whole a WAV file whose writer stopped before it ended its chunks: the
// "data" chunk, which must be the file's last, gets every byte after its header
// (cut to whole blocks of the format, and to the most a RIFF size can tell), and
// the RIFF chunk the size that follows; bytes of a cut-off block are dropped.
// The number of sound bytes then in the file, or empty when it is no WAV file
// (as ReadWaveFileLayout finds) or cannot be written.
std::optional<uint32_t> RepairWaveFileSizes(const std::string& fileName);

// Reads the "fmt " chunk of the RIFF/WAVE file `fileName` and finds its "data"
// chunk. Without either, or for a file that is not a WAV file, the result is
// empty and `reason` (when given) says why.
std::optional<WaveFileLayout> ReadWaveFileLayout(const std::string& fileName,
                                                 std::string* reason = nullptr);
