// How loud media files are: the integrated loudness of EBU R128 (LUFS),
// measured by decoding a file as fast as it goes (libebur128), and a store of
// such measurements that lives in a file and measures in the background.
//
// A file is known by its path, size and modification time: a file changed
// since it was measured is measured again. The store's file holds one line per
// file, "LUFS<TAB>size<TAB>mtime<TAB>path"; lines it cannot read are passed
// over.
//
// Threading: MeasureLoudness blocks its caller for as long as the decoding
// takes (any thread). LoudnessStore's calls come from the user-interface
// thread and return at once; it measures on a worker thread of its own, one
// file at a time, and tells of each result on the user-interface thread.
#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// The integrated loudness of the media file's sound (LUFS), by decoding it
// whole, or only its first `firstSeconds` when above 0 (an estimate). Nothing
// for a file that cannot be decoded or holds only silence. `cancelled`, when
// given and set meanwhile, ends the decoding early.
std::optional<double> MeasureLoudness(const std::string& fileName,
                                      const std::atomic<bool>* cancelled = nullptr,
                                      double firstSeconds = 0);

// Accumulates the loudness of sound handed to it in pieces (16-bit or float).
class LoudnessMeter {
public:
    LoudnessMeter(int channels, int rate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void Add(const int16_t* frames, size_t count);
    void Add(const float* frames, size_t count);

    // Integrated loudness (LUFS) of everything added; nothing for silence.
    std::optional<double> Loudness() const;

private:
    struct State;
    State* state_;
};

class LoudnessStore : public QObject {
    Q_OBJECT

public:
    // Keeps its measurements in `storeFile` (created when the first is made),
    // which is read in the background.
    explicit LoudnessStore(std::string storeFile, QObject* parent = nullptr);
    // Ends the measuring at once.
    ~LoudnessStore() override;

    // The loudness of `fileName` as measured, if it has been (and the file has
    // not changed since).
    std::optional<double> Known(const std::string& fileName);

    // Measures `fileName` in the background unless it is known or waiting;
    // files asked for later are measured first.
    void Measure(const std::string& fileName);

    // For tests: waits (handling events) until nothing waits to be measured.
    bool WaitUntilIdle(int ms);

signals:
    // A file has been measured; Known gives its loudness from now on.
    void Measured(const QString& fileName);

private:
    struct Entry {
        double loudness;
        int64_t size;
        int64_t modified;
    };

    void Run();
    void LoadLocked();
    static bool Identify(const std::string& fileName, int64_t& size, int64_t& modified);

    const std::string storeFile_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool loaded_ = false;
    bool stopping_ = false;
    bool busy_ = false;
    std::unordered_map<std::string, Entry> known_;
    std::deque<std::string> waiting_;
    std::atomic<bool> cancelled_{false};
    std::thread worker_;
};
