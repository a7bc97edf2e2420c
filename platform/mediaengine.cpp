#include "platform/mediaengine.h"

#include <gst/gst.h>
#include <sys/stat.h>

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "platform/cdaudio.h"
#include "platform/gstbridge.h"
#include "platform/soundoutput.h"
#include "platform/waverecorder.h"

namespace {

// How long Open waits for a medium to be ready before it gives up.
constexpr int kOpenTimeoutMs = 20000;

constexpr int64_t kNanosecondsPerMs = 1000000;

// playbin's flags: audio and video, with its own converters; no subtitles or
// visualisation.
constexpr unsigned kPlayAudioVideo = 0x1 | 0x2;

// Where a frame from a streaming thread goes: the engine, while this medium
// is still its medium.
struct FrameContext {
    QPointer<MediaEngine> engine;
    std::weak_ptr<bool> alive;
    std::function<void(QImage)> showFrame;
};

void DeleteFrameContext(gpointer data, GClosure*) {
    delete static_cast<FrameContext*>(data);
}

QImage FrameOf(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (caps == nullptr || buffer == nullptr) {
        return QImage();
    }
    const GstStructure* format = gst_caps_get_structure(caps, 0);
    int width = 0;
    int height = 0;
    gst_structure_get_int(format, "width", &width);
    gst_structure_get_int(format, "height", &height);
    GstMapInfo map;
    if (width <= 0 || height <= 0 || !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        return QImage();
    }
    // Rows of BGRx are 4-byte aligned already, so the stride is width * 4.
    const qsizetype stride = static_cast<qsizetype>(width) * 4;
    QImage frame;
    if (map.size >= static_cast<size_t>(stride) * static_cast<size_t>(height)) {
        frame = QImage(map.data, width, height, stride, QImage::Format_RGB32).copy();
    }
    gst_buffer_unmap(buffer, &map);
    return frame;
}

GstFlowReturn HandOverFrame(GstElement* sink, gpointer data, const char* action) {
    auto* context = static_cast<FrameContext*>(data);
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink, action, &sample);
    if (sample == nullptr) {
        return GST_FLOW_OK;
    }
    QImage frame = FrameOf(sample);
    gst_sample_unref(sample);
    if (!frame.isNull()) {
        QueueWhileAlive(context->engine.data(), context->alive,
                        [frame = std::move(frame), show = context->showFrame] { show(frame); });
    }
    return GST_FLOW_OK;
}

GstFlowReturn OnNewSample(GstElement* sink, gpointer data) {
    return HandOverFrame(sink, data, "pull-sample");
}

GstFlowReturn OnNewPreroll(GstElement* sink, gpointer data) {
    return HandOverFrame(sink, data, "pull-preroll");
}

GstElement* MakeVideoSink(FrameContext* context) {
    if (GstElement* chosen = SinkFromEnvironment("ZUREZOZA_VIDEO_SINK")) {
        delete context;
        return chosen;
    }
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (sink == nullptr) {
        delete context;
        return gst_element_factory_make("fakesink", nullptr);
    }
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
    g_object_set(sink, "caps", caps, "emit-signals", TRUE, "max-buffers", 2u, "drop", TRUE, "sync",
                 TRUE, nullptr);
    gst_caps_unref(caps);
    // The preroll context is owned by its own connection; the sample one by the other.
    auto* prerollContext = new FrameContext(*context);
    g_signal_connect_data(sink, "new-sample", G_CALLBACK(OnNewSample), context, DeleteFrameContext,
                          GConnectFlags(0));
    g_signal_connect_data(sink, "new-preroll", G_CALLBACK(OnNewPreroll), prerollContext,
                          DeleteFrameContext, GConnectFlags(0));
    return sink;
}

// The disc a track file names, opened; throws MediaError when the disc is not
// there or is another disc than the one the file was made for.
std::shared_ptr<CdAudioDisc> OpenDiscOf(const std::string& fileName) {
    const std::optional<CdTrackFile> track = ReadCdTrackFile(fileName);
    if (!track) {
        throw MediaError(fileName + " is not a CD track file of this player");
    }
    std::string error;
    std::shared_ptr<CdAudioDisc> disc;
    RunOffUiThread([&] { disc = CdAudioDisc::Open(track->source, error); });
    if (!disc) {
        throw MediaError("The disc of " + fileName + " cannot be read. " + error);
    }
    if (disc->Toc().Fingerprint() != track->fingerprint) {
        throw MediaError("The disc in " + track->source + " is not the one " + fileName +
                         " belongs to");
    }
    return disc;
}

void DeleteDisc(gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<CdAudioDisc>*>(data);
}

void OnSourceSetup(GstElement*, GstElement* source, gpointer data) {
    (*static_cast<std::shared_ptr<CdAudioDisc>*>(data))->FeedSource(source);
}

}  // namespace

struct MediaEngine::Medium {
    GstElementPtr pipeline;
    std::unique_ptr<BusBridge> bridge;
    // Owned here, shared with the audio sink's callbacks (which end when the
    // pipeline is set to NULL).
    SoundFeed feed;
    // Expires with the medium: frames and reports of a closed medium are dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    QEventLoop* openWait = nullptr;
    bool ready = false;
    std::string error;
    bool playing = false;
    bool atEnd = false;
    bool notifyOnEnd = false;
    int64_t length = 0;
    // The length is an estimate from the file size and the bit rate (a VBR MP3
    // without a header telling its length): the end of the stream corrects it.
    bool lengthEstimated = false;
    // Where a medium that is not playing stands, and where the current play began.
    int64_t stoppedAt = 0;
    int64_t playFrom = 0;
    bool hasVideo = false;
    // Its play crossfades into what follows it.
    bool crossfades = false;
    // A disc: its sound starts at startMs of the disc time (its first track).
    std::shared_ptr<CdAudioDisc> disc;
    int64_t startMs = 0;
    QSize videoSize;

    ~Medium() {
        // A medium that played to its end is heard to its end; anything else
        // is silenced. Either way no streaming thread waits for the output then.
        if (std::shared_ptr<SoundInput> input = feed.Current(); input && !atEnd) {
            input->Leave();
        }
        if (pipeline) {
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        }
        bridge.reset();
        feed.Set(nullptr);
    }

    int64_t QueryDuration() const {
        gint64 duration = 0;
        if (gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &duration) &&
            duration > 0) {
            return duration / kNanosecondsPerMs;
        }
        return length;
    }

    // The length from the stream's size and average bit rate, for a stream that
    // does not tell its duration before it has been played through; 0 when
    // either is unknown.
    int64_t EstimateLength() const {
        gint64 bytes = 0;
        if (!gst_element_query_duration(pipeline.get(), GST_FORMAT_BYTES, &bytes) || bytes <= 0) {
            return 0;
        }
        GstTagList* tags = nullptr;
        g_signal_emit_by_name(pipeline.get(), "get-audio-tags", 0, &tags);
        guint bitrate = 0;
        if (tags != nullptr) {
            if (!gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &bitrate)) {
                gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &bitrate);
            }
            gst_tag_list_unref(tags);
        }
        return bitrate > 0 ? bytes * 8 * 1000 / bitrate : 0;
    }
};

MediaEngine::MediaEngine(QObject* parent) : QObject(parent) {
    EnsureGStreamer();
    connect(&MixerLineOf(MixerLineType::CdAudio), &MixerLine::Changed, this,
            &MediaEngine::ApplyGain);
}

MediaEngine::~MediaEngine() {
    Close();
}

void MediaEngine::Open() {
    // What played to its end may go on fading out under the new medium.
    if (medium_) {
        KeepFading(*medium_);
    }
    TakeNotify();
    medium_.reset();
    recorder_.reset();
    if (fileName_.empty()) {
        throw MediaError("No file name was given to open");
    }
    struct stat status {};
    if (::stat(fileName_.c_str(), &status) != 0) {
        throw MediaError("Cannot find the file " + fileName_);
    }
    if (S_ISDIR(status.st_mode)) {
        throw MediaError(fileName_ + " is a folder, not a media file");
    }
    if (!S_ISREG(status.st_mode)) {
        // Opening a FIFO would wait for a writer, here on the window's thread,
        // perhaps for ever; a socket or a device is no medium either.
        throw MediaError(fileName_ + " is not a file that can be played");
    }
    std::shared_ptr<CdAudioDisc> disc;
    if (IsCdTrackFileName(fileName_)) {
        disc = OpenDiscOf(fileName_);
    }
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (playbin == nullptr) {
        throw MediaError("The GStreamer playbin element is not installed");
    }
    auto medium = std::make_unique<Medium>();
    medium->pipeline.reset(GST_ELEMENT(gst_object_ref_sink(playbin)));

    if (disc) {
        // The disc's sound comes from an application source fed with its sectors.
        g_object_set(playbin, "uri", "appsrc://", "flags", kPlayAudioVideo, nullptr);
        g_signal_connect_data(playbin, "source-setup", G_CALLBACK(OnSourceSetup),
                              new std::shared_ptr<CdAudioDisc>(disc), DeleteDisc, GConnectFlags(0));
        medium->disc = disc;
        medium->startMs = disc->Toc().TrackPosition(disc->Toc().firstTrack);
        medium->stoppedAt = medium->startMs;
    } else {
        GError* uriError = nullptr;
        gchar* uri = gst_filename_to_uri(fileName_.c_str(), &uriError);
        if (uri == nullptr) {
            g_clear_error(&uriError);
            throw MediaError("Cannot open the file " + fileName_);
        }
        g_object_set(playbin, "uri", uri, "flags", kPlayAudioVideo, nullptr);
        g_free(uri);
    }

    if (!medium->disc) {
        medium->feed.SetSilence(silence_);
    }
    if (GstElement* audioSink = medium->feed.MakeSink()) {
        g_object_set(playbin, "audio-sink", audioSink, nullptr);
    }
    // Decoders hand out small buffers (26 ms for MP3); gathering them into 50 ms
    // ones hands them to the output half as often, without holding much back.
    if (GstElement* gather = gst_element_factory_make("audiobuffersplit", nullptr)) {
        gst_util_set_object_arg(G_OBJECT(gather), "output-buffer-duration", "1/20");
        g_object_set(playbin, "audio-filter", gather, nullptr);
    }
    const QPointer<MediaEngine> self(this);
    auto* frames = new FrameContext{self, medium->alive, [self](QImage frame) {
                                        if (self && self->medium_ && self->medium_->hasVideo &&
                                            self->OnFrame) {
                                            self->OnFrame(std::move(frame));
                                        }
                                    }};
    g_object_set(playbin, "video-sink", MakeVideoSink(frames), nullptr);

    Medium* opening = medium.get();
    medium->bridge = std::make_unique<BusBridge>(
        playbin, this, [this, opening](GstMessage* message) { HandleMessage(opening, message); });
    opening_ = opening;

    QEventLoop wait;
    medium->openWait = &wait;
    QTimer::singleShot(kOpenTimeoutMs, &wait, &QEventLoop::quit);
    // A failure's message is on its way if the state change fails; the wait picks it up.
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    if (!medium->ready && medium->error.empty()) {
        wait.exec();
    }
    medium->openWait = nullptr;
    opening_ = nullptr;
    if (!medium->ready) {
        const std::string error =
            !medium->error.empty() ? medium->error : "Timed out while opening " + fileName_;
        throw MediaError(error);
    }

    medium->length = medium->disc ? medium->disc->Toc().Length() : medium->QueryDuration();
    if (medium->length <= 0 && !medium->disc) {
        medium->length = medium->EstimateLength();
        medium->lengthEstimated = medium->length > 0;
    }
    gint videoStreams = 0;
    g_object_get(playbin, "n-video", &videoStreams, nullptr);
    medium->hasVideo = videoStreams > 0;
    if (medium->hasVideo) {
        GstPad* pad = nullptr;
        g_signal_emit_by_name(playbin, "get-video-pad", 0, &pad);
        if (pad != nullptr) {
            if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
                const GstStructure* format = gst_caps_get_structure(caps, 0);
                int width = 0;
                int height = 0;
                int parN = 1;
                int parD = 1;
                gst_structure_get_int(format, "width", &width);
                gst_structure_get_int(format, "height", &height);
                gst_structure_get_fraction(format, "pixel-aspect-ratio", &parN, &parD);
                if (parD > 0 && parN > 0) {
                    width = static_cast<int>(static_cast<int64_t>(width) * parN / parD);
                }
                medium->videoSize = QSize(width, height);
                gst_caps_unref(caps);
            }
            gst_object_unref(pad);
        }
    }
    medium_ = std::move(medium);
}

void MediaEngine::KeepFading(Medium& m) {
    // A medium that played to its end may be fading out under the next: it
    // goes on doing so, apart from the medium, until a stop or a seek.
    if (m.atEnd && m.crossfades) {
        if (std::shared_ptr<SoundInput> input = m.feed.Current()) {
            CutFading();
            fading_ = std::move(input);
        }
    }
}

void MediaEngine::CutFading() {
    if (fading_) {
        fading_->Leave();
        fading_.reset();
    }
}

void MediaEngine::Close() {
    TakeNotify();
    CutFading();
    medium_.reset();
    // A recording not saved by now is thrown away; its file stays as it was.
    recorder_.reset();
}

void MediaEngine::RequireOpen() const {
    if (!medium_ && !recorder_) {
        throw MediaError("No MCI device open");
    }
}

bool MediaEngine::TakeNotify() {
    const bool notify = !notifySet_ || notifyValue_;
    notifySet_ = false;
    return notify;
}

void MediaEngine::SetNotify(bool notify) {
    notifySet_ = true;
    notifyValue_ = notify;
}

void MediaEngine::Play() {
    RequireOpen();
    if (!medium_) {
        // A recording is not played back until it has been saved.
        return;
    }
    Medium& m = *medium_;
    m.notifyOnEnd = TakeNotify();
    if (m.atEnd) {
        // Nothing is left to play: the play completes at once.
        if (m.notifyOnEnd) {
            m.notifyOnEnd = false;
            QTimer::singleShot(0, this, [this, alive = std::weak_ptr<bool>(m.alive)] {
                if (!alive.expired() && OnNotify) {
                    OnNotify();
                }
            });
        }
        return;
    }
    if (m.playing) {
        return;
    }
    m.playing = true;
    m.playFrom = m.stoppedAt;
    std::shared_ptr<SoundInput> input = SoundOutput::Instance().Join(nullptr);
    if (input) {
        const QPointer<MediaEngine> self(this);
        input->OnFirstHeard = [self, alive = std::weak_ptr<bool>(m.alive)] {
            if (self && !alive.expired() && self->OnFirstAudio) {
                self->OnFirstAudio();
            }
        };
        // With segues, a crossfade into what follows.
        m.crossfades = !m.disc && silence_.trim && silence_.crossfadeSeconds > 0;
        if (m.crossfades) {
            input->SetCrossfade(
                static_cast<GstClockTime>(std::min(silence_.crossfadeSeconds, 10.0) * GST_SECOND));
        }
        m.feed.Set(input);
        ApplyGain();
        if (m.hasVideo) {
            // Each frame is shown when the sound that goes with it is heard.
            SoundOutput::Instance().FollowClock(m.pipeline.get(), input->JoinTime());
        }
    }
    gst_element_set_state(m.pipeline.get(), GST_STATE_PLAYING);
}

void MediaEngine::Stop() {
    RequireOpen();
    TakeNotify();
    if (recorder_) {
        recorder_->Stop();
        return;
    }
    HaltPlay(*medium_);
}

void MediaEngine::StartRecording() {
    RequireOpen();
    TakeNotify();
    CutFading();
    medium_.reset();
    recorder_ = std::make_unique<WaveRecorder>();
    // An input that fails or ends by itself ends the recording like a Stop.
    recorder_->OnEnded = [this] {
        if (OnNotify) {
            OnNotify();
        }
    };
    try {
        recorder_->Open(fileName_);
        recorder_->Start();
    } catch (const RecordError& error) {
        recorder_.reset();
        throw MediaError(error.what());
    }
}

void MediaEngine::PrepareRecording(bool prepare) {
    if (prepare) {
        WarmRecordingInput();
    } else if (!recorder_) {
        CoolRecordingInput();
    }
}

void MediaEngine::Save() {
    if (!recorder_) {
        throw MediaError("No recording to save");
    }
    try {
        recorder_->Save();
    } catch (const RecordError& error) {
        // The recorder has thrown the recording away; the file stays as it was.
        recorder_.reset();
        throw MediaError(error.what());
    }
    recorder_.reset();
    // The recording is the medium now, ready to be played.
    try {
        Open();
    } catch (const MediaError&) {
        Close();
    }
}

bool MediaEngine::HoldsRecording() const {
    return recorder_ != nullptr;
}

std::string MediaEngine::RecordingError() const {
    return recorder_ ? recorder_->Error() : std::string();
}

void MediaEngine::HaltPlay(Medium& m) {
    // A play that is stopped does not complete.
    m.notifyOnEnd = false;
    if (!m.playing) {
        return;
    }
    // What fades out under it stops with it.
    CutFading();
    const int64_t heard = Position();
    m.playing = false;
    // Silenced at once; the streaming thread waiting for the output goes on.
    if (std::shared_ptr<SoundInput> input = m.feed.Current()) {
        input->Leave();
    }
    m.feed.Set(nullptr);
    // The decoder ran ahead of what was heard: it goes back there.
    gst_element_set_state(m.pipeline.get(), GST_STATE_PAUSED);
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    gst_element_seek_simple(m.pipeline.get(), GST_FORMAT_TIME, flags,
                            (heard - m.startMs) * kNanosecondsPerMs);
    m.stoppedAt = heard;
}

int64_t MediaEngine::Position() const {
    if (recorder_) {
        return recorder_->Position();
    }
    if (!medium_) {
        return 0;
    }
    const Medium& m = *medium_;
    if (m.atEnd) {
        return m.startMs + m.length;
    }
    if (!m.playing) {
        return m.stoppedAt;
    }
    const std::shared_ptr<SoundInput> input = const_cast<SoundFeed&>(m.feed).Current();
    const int64_t heard = input ? input->HeardMs() : 0;
    const int64_t end = m.length > 0 ? m.startMs + m.length : INT64_MAX;
    // Silence left out at the start counts as played.
    return std::min(m.playFrom + m.feed.SkippedMs() + heard, end);
}

void MediaEngine::SetPosition(int64_t ms) {
    RequireOpen();
    TakeNotify();
    if (!medium_) {
        return;  // a recording has no position to go to
    }
    Medium& m = *medium_;
    HaltPlay(m);
    ms = std::clamp<int64_t>(ms, m.startMs, m.startMs + std::max<int64_t>(m.length, 0));
    KeepFading(m);
    m.atEnd = false;
    // A medium that played to its end is still heard to its end, apart from it.
    m.feed.Set(nullptr);
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (gst_element_seek_simple(m.pipeline.get(), GST_FORMAT_TIME, flags,
                                (ms - m.startMs) * kNanosecondsPerMs)) {
        m.stoppedAt = ms;
    }
}

int64_t MediaEngine::Length() const {
    RequireOpen();
    return recorder_ ? recorder_->Position() : medium_->length;
}

int MediaEngine::Tracks() const {
    RequireOpen();
    return medium_ && medium_->disc ? medium_->disc->Toc().Tracks() : 1;
}

int MediaEngine::FirstTrack() const {
    return medium_ && medium_->disc ? medium_->disc->Toc().firstTrack : 1;
}

int64_t MediaEngine::TrackPosition(int n) const {
    if (!medium_) {
        return 0;
    }
    if (medium_->disc) {
        return medium_->disc->Toc().TrackPosition(n);
    }
    return 0;
}

int64_t MediaEngine::TrackLength(int n) const {
    RequireOpen();
    if (medium_ && medium_->disc) {
        return medium_->disc->Toc().TrackLength(n);
    }
    return n == 1 ? Length() : 0;
}

MixerLineType MediaEngine::LineType() const {
    return medium_ && medium_->disc ? MixerLineType::CdAudio : MixerLineType::WaveOutput;
}

MediaMode MediaEngine::Mode() const {
    if (recorder_) {
        return recorder_->Recording() ? MediaMode::Recording : MediaMode::Stopped;
    }
    if (!medium_) {
        return MediaMode::NotReady;
    }
    return medium_->playing ? MediaMode::Playing : MediaMode::Stopped;
}

bool MediaEngine::Sounding() const {
    if (!medium_) {
        return false;
    }
    const std::shared_ptr<SoundInput> input = medium_->feed.Current();
    return input && !input->PlayedOut();
}

unsigned MediaEngine::Capabilities() const {
    if (recorder_) {
        return mpCanRecord;
    }
    if (!medium_) {
        return 0;
    }
    return mpCanPlay | mpCanStep | mpCanRecord | (medium_->hasVideo ? mpUsesWindow : 0u);
}

QSize MediaEngine::VideoSize() const {
    return medium_ ? medium_->videoSize : QSize();
}

void MediaEngine::SetGain(double gain) {
    gain_ = gain;
    ApplyGain();
}

void MediaEngine::ApplyGain() {
    if (!medium_) {
        return;
    }
    if (std::shared_ptr<SoundInput> input = medium_->feed.Current()) {
        // The "wave output" line is the output's own; a disc follows "CD audio" too.
        const double line = medium_->disc ? MixerLineOf(MixerLineType::CdAudio).Level() : 1.0;
        input->SetGain(gain_ * line);
    }
}

void MediaEngine::HandleMessage(Medium* medium, GstMessage* message) {
    Medium* current = medium_.get();
    if (medium != current && medium != opening_) {
        return;
    }
    Medium& m = *medium;
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
            if (!m.ready) {
                m.error = ErrorText(message);
                if (m.openWait != nullptr) {
                    m.openWait->quit();
                }
                return;
            }
            // A medium that fails while playing has finished playing.
            if (std::shared_ptr<SoundInput> input = m.feed.Current()) {
                input->End();
            }
            m.playing = false;
            m.atEnd = true;
            gst_element_set_state(m.pipeline.get(), GST_STATE_PAUSED);
            break;
        case GST_MESSAGE_EOS:
            if (!m.playing) {
                return;  // a stop overtook it
            }
            if (m.lengthEstimated) {
                gint64 end = 0;
                if (gst_element_query_position(m.pipeline.get(), GST_FORMAT_TIME, &end) &&
                    end > 0) {
                    m.length = end / kNanosecondsPerMs;
                }
            }
            if (m.feed.DeadAir()) {
                std::fprintf(stderr, "zurezoza: %s fell silent for %g s and was ended\n",
                             fileName_.c_str(), silence_.deadAirSeconds);
            }
            m.playing = false;
            m.atEnd = true;
            gst_element_set_state(m.pipeline.get(), GST_STATE_PAUSED);
            break;
        case GST_MESSAGE_ASYNC_DONE:
            if (!m.ready) {
                m.ready = true;
                if (m.openWait != nullptr) {
                    m.openWait->quit();
                }
            }
            return;
        case GST_MESSAGE_DURATION_CHANGED:
            if (m.ready && !m.disc) {
                const int64_t told = m.QueryDuration();
                if (told > 0 && told != m.length) {
                    m.length = told;
                    m.lengthEstimated = false;
                }
            }
            return;
        default:
            return;
    }
    // The play has completed: tell the owner last, since its handler may close
    // or replace this medium.
    if (m.notifyOnEnd) {
        m.notifyOnEnd = false;
        if (OnNotify) {
            OnNotify();
        }
    }
}
