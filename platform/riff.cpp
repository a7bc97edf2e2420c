/*
 * Writes RIFF files through a buffered stdio stream, reads the layout of WAV files and makes
 * truncated WAV files whole again. RiffWriter keeps a logical write position and a stack of open
 * chunks, each holding the file offset of its size field. Ascend and Checkpoint use those offsets
 * to seek back, patch sizes and return to the end. A writer is opened with Create or Adopt, then
 * each CreateChunk or CreateForm is matched by an Ascend, and Close comes last. The first write
 * error is kept so that Close can report it.
 */
#include "platform/riff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <memory>

namespace {

// A format chunk larger than this is no wave format record (18 + 65535 bytes at most).
constexpr uint32_t kLargestFormat = 1 << 20;

// Lowest byte first, as RIFF stores integers: 0x12345678 gives 78 56 34 12.
std::array<unsigned char, 4> LittleEndian(uint32_t value) {
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

// Inverse of LittleEndian: the four bytes 78 56 34 12 read back as 0x12345678.
uint32_t ReadLittleEndian(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Closes the descriptor when the scope ends, so every early return in RepairWaveFileSizes releases
// it.
struct DescriptorCloser {
    int fd;
    ~DescriptorCloser() { ::close(fd); }
};

}  // namespace

// The first character becomes the lowest byte, so the result equals ReadLittleEndian of the four
// bytes as they appear in the file; "fmt" is padded to "fmt " and longer ids are cut to four
// characters.
uint32_t StringToFourCC(std::string_view id) {
    unsigned char bytes[4] = {' ', ' ', ' ', ' '};
    for (size_t i = 0; i < id.size() && i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(id[i]);
    }
    return ReadLittleEndian(bytes);
}

RiffWriter::~RiffWriter() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool RiffWriter::Create(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd >= 0 && Adopt(fd);
}

bool RiffWriter::Adopt(int fd) {
    if (file_ != nullptr) {
        Close();
    }
    // On failure the descriptor is still closed, as Adopt promises to own it, and errno is
    // restored so the caller sees why fdopen failed rather than what close did.
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return false;
    }
    // Each adoption starts a fresh file: offsets, the sticky failure and the chunk stack all begin
    // again.
    position_ = 0;
    failed_ = false;
    error_ = 0;
    chunks_.clear();
    return true;
}

void RiffWriter::Fail() {
    // Only the first failure is recorded, so later errors cannot overwrite its errno.
    if (!failed_) {
        failed_ = true;
        error_ = errno;
    }
}

bool RiffWriter::Write(const void* data, size_t size) {
    if (file_ == nullptr) {
        errno = EBADF;
        return false;
    }
    if (size == 0) {
        // An empty write touches nothing but still reports an earlier failure.
        return !failed_;
    }
    if (std::fwrite(data, 1, size, file_) != size) {
        Fail();
        return false;
    }
    // position_ mirrors the stream offset so Ascend and Checkpoint can seek back to it after
    // patching a size field.
    position_ += static_cast<int64_t>(size);
    return true;
}

bool RiffWriter::CreateChunk(uint32_t id, uint32_t size) {
    const auto idBytes = LittleEndian(id);
    const auto sizeBytes = LittleEndian(size);
    if (!Write(idBytes.data(), idBytes.size())) {
        return false;
    }
    // Taken after the id is written, so it is the size field's offset: a chunk starting at 12 has
    // its id at 12..15 and its size at 16.
    const int64_t sizeOffset = position_;
    if (!Write(sizeBytes.data(), sizeBytes.size())) {
        return false;
    }
    // The chunk is tracked only once both header fields were written.
    chunks_.push_back({sizeOffset, size});
    return true;
}

bool RiffWriter::CreateForm(uint32_t id, uint32_t formType) {
    const auto typeBytes = LittleEndian(formType);
    // The declared size 4 covers only the form type; Ascend later replaces it with the real size.
    return CreateChunk(id, 4) && Write(typeBytes.data(), typeBytes.size());
}

int64_t RiffWriter::ChunkDataSize() const {
    // Data begins four bytes after the size field: a form created at 0 has sizeOffset 4, and after
    // its type position_ is 12, giving 4.
    return chunks_.empty() ? 0 : position_ - (chunks_.back().sizeOffset + 4);
}

bool RiffWriter::Ascend() {
    if (file_ == nullptr || chunks_.empty()) {
        errno = EINVAL;
        return false;
    }
    const OpenChunk chunk = chunks_.back();
    // The chunk is popped before any check, so it counts as ended even when patching fails.
    chunks_.pop_back();
    const int64_t size = position_ - (chunk.sizeOffset + 4);
    if (size > std::numeric_limits<uint32_t>::max()) {
        // A RIFF chunk cannot tell a larger size.
        errno = EFBIG;
        Fail();
        return false;
    }
    // The size field is patched only when it differs. For example, after CreateChunk(id, 0) and
    // 1001 bytes of data, it seeks to sizeOffset, writes 1001 and seeks back to position_.
    if (static_cast<uint32_t>(size) != chunk.declared) {
        const auto sizeBytes = LittleEndian(static_cast<uint32_t>(size));
        if (::fseeko(file_, chunk.sizeOffset, SEEK_SET) != 0 ||
            std::fwrite(sizeBytes.data(), 1, sizeBytes.size(), file_) != sizeBytes.size() ||
            ::fseeko(file_, position_, SEEK_SET) != 0) {
            Fail();
            return false;
        }
    }
    // The pad byte advances position_ but is not part of this chunk's size, so it counts toward
    // the enclosing chunk.
    if (size % 2 != 0) {
        const unsigned char pad = 0;
        if (std::fwrite(&pad, 1, 1, file_) != 1) {
            Fail();
            return false;
        }
        ++position_;
    }
    return true;
}

bool RiffWriter::Checkpoint() {
    if (file_ == nullptr) {
        errno = EBADF;
        return false;
    }
    // Walks from the outermost chunk to the innermost and records each patched size in declared,
    // so a later Ascend skips sizes that are unchanged.
    for (OpenChunk& chunk : chunks_) {
        const int64_t size = position_ - (chunk.sizeOffset + 4);
        if (size > std::numeric_limits<uint32_t>::max() ||
            static_cast<uint32_t>(size) == chunk.declared) {
            continue;  // Ascend will tell a size too large; an unchanged one stays
        }
        const auto sizeBytes = LittleEndian(static_cast<uint32_t>(size));
        if (::fseeko(file_, chunk.sizeOffset, SEEK_SET) != 0 ||
            std::fwrite(sizeBytes.data(), 1, sizeBytes.size(), file_) != sizeBytes.size()) {
            Fail();
            return false;
        }
        chunk.declared = static_cast<uint32_t>(size);
    }
    // The seek back is needed even when nothing was patched, because fflush alone does not restore
    // the position.
    if (::fseeko(file_, position_, SEEK_SET) != 0 || std::fflush(file_) != 0) {
        Fail();
        return false;
    }
    // Reports false when any earlier write failed, even if this checkpoint succeeded.
    return !failed_;
}

bool RiffWriter::Close(bool sync) {
    if (file_ == nullptr) {
        return !failed_;
    }
    // The stream is flushed before fsync, so buffered bytes are part of what reaches the disk.
    bool ok = !failed_ && std::fflush(file_) == 0 && (!sync || ::fsync(::fileno(file_)) == 0);
    // Captured before fclose, which may change errno.
    const int reason = failed_ ? error_ : errno;
    // fclose runs in every case, so the writer is always released.
    if (std::fclose(file_) != 0) {
        ok = false;
    } else if (!ok) {
        errno = reason;  // why the writing failed, not the close
    }
    file_ = nullptr;
    chunks_.clear();
    return ok;
}

std::optional<WaveFileLayout> ReadWaveFileLayout(const std::string& fileName, std::string* reason) {
    auto fail = [reason](const std::string& why) -> std::optional<WaveFileLayout> {
        if (reason != nullptr) {
            *reason = why;
        }
        return std::nullopt;
    };
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "rbe"));
    if (!file) {
        return fail("Cannot open " + fileName);
    }
    struct stat status {};
    if (::fstat(::fileno(file.get()), &status) != 0) {
        return fail("Cannot open " + fileName);
    }
    const int64_t fileSize = status.st_size;
    unsigned char header[12];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header ||
        ReadLittleEndian(header) != StringToFourCC("RIFF") ||
        ReadLittleEndian(header + 8) != StringToFourCC("WAVE")) {
        return fail(fileName + " is not a WAV file");
    }
    // The chunks end where the RIFF chunk says, or where the file does if sooner.
    const int64_t end = std::min<int64_t>(fileSize, 8 + int64_t{ReadLittleEndian(header + 4)});
    WaveFileLayout layout;
    bool haveFormat = false;
    bool haveData = false;
    int64_t position = 12;
    // A chunk header must fit wholly before the end; the scan stops once both chunks have been
    // found.
    while (position + 8 <= end && !(haveFormat && haveData)) {
        unsigned char chunk[8];
        if (::fseeko(file.get(), position, SEEK_SET) != 0 ||
            std::fread(chunk, 1, sizeof chunk, file.get()) != sizeof chunk) {
            break;
        }
        const uint32_t id = ReadLittleEndian(chunk);
        const uint32_t size = ReadLittleEndian(chunk + 4);
        const int64_t dataOffset = position + 8;
        if (id == StringToFourCC("fmt ") && !haveFormat) {
            // The format record must lie wholly inside the file.
            if (size > kLargestFormat || dataOffset + size > fileSize) {
                return fail(fileName + " has a damaged format chunk");
            }
            layout.format.resize(size);
            // The stream already stands just past this chunk's header, so this reads the chunk's
            // data.
            if (std::fread(layout.format.data(), 1, size, file.get()) != size) {
                return fail(fileName + " has a damaged format chunk");
            }
            haveFormat = true;
        } else if (id == StringToFourCC("data") && !haveData) {
            layout.dataOffset = dataOffset;
            // Clamped to what the file holds: size 0xFFFFFFFF at offset 44 in a 1044-byte file
            // gives 1000, and an offset past the file's end gives 0.
            layout.dataSize = static_cast<uint32_t>(
                std::max<int64_t>(0, std::min<int64_t>(size, fileSize - dataOffset)));
            haveData = true;
        }
        // Skips the data and its pad byte; the sum is 64-bit, so a size near 4 GiB cannot wrap.
        position = dataOffset + int64_t{size} + (size % 2);
    }
    if (!haveFormat) {
        return fail(fileName + " has no format chunk");
    }
    if (!haveData) {
        return fail(fileName + " has no data chunk");
    }
    return layout;
}

std::optional<uint32_t> RepairWaveFileSizes(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    const DescriptorCloser closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size < 12) {
        return std::nullopt;
    }
    // A RIFF size that was never brought up to date would hide the chunks.
    auto putSize = [fd](int64_t offset, uint32_t size) {
        const auto bytes = LittleEndian(size);
        return ::pwrite(fd, bytes.data(), bytes.size(), offset) == 4;
    };
    const int64_t largest = std::numeric_limits<uint32_t>::max();
    unsigned char header[12];
    if (::pread(fd, header, sizeof header, 0) != sizeof header ||
        ReadLittleEndian(header) != StringToFourCC("RIFF") ||
        ReadLittleEndian(header + 8) != StringToFourCC("WAVE") ||
        !putSize(4, static_cast<uint32_t>(std::min<int64_t>(status.st_size - 8, largest)))) {
        return std::nullopt;
    }
    const std::optional<WaveFileLayout> layout = ReadWaveFileLayout(fileName);
    // At least 14 bytes are needed to reach the block alignment at offsets 12 and 13.
    if (!layout || layout->format.size() < 14) {
        return std::nullopt;
    }
    const uint16_t blockAlign = static_cast<uint16_t>(
        static_cast<unsigned char>(layout->format[12]) |
        static_cast<unsigned char>(layout->format[13]) << 8);
    int64_t sound = std::min<int64_t>(status.st_size - layout->dataOffset, largest - 0x20000);
    if (blockAlign > 1) {
        // Drops a cut-off block: with blockAlign 4, 1003 bytes become 1000.
        sound -= sound % blockAlign;
    }
    // An odd size is followed by a zero pad byte.
    const int64_t end = layout->dataOffset + sound;
    const unsigned char pad = 0;
    // Truncates to whole blocks, adds a pad when the size is odd, then writes both sizes. With
    // dataOffset 44 and sound 1001, the pad goes at 1045 and the RIFF size becomes 1038.
    if (::ftruncate(fd, end) != 0 || (sound % 2 != 0 && ::pwrite(fd, &pad, 1, end) != 1) ||
        !putSize(layout->dataOffset - 4, static_cast<uint32_t>(sound)) ||
        !putSize(4, static_cast<uint32_t>(end + sound % 2 - 8)) || ::fsync(fd) != 0) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(sound);
}
