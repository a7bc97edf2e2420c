#include "platform/mediaplayer.h"

#include <sys/stat.h>

#include <QEventLoop>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "platform/cdaudio.h"
#include "platform/gstbridge.h"
#include "platform/videosurface.h"
#include "platform/waverecorder.h"

namespace {

// How long Open waits for a medium to be ready before it gives up.
constexpr int kOpenTimeoutMs = 20000;

constexpr int64_t kNanosecondsPerMs = 1000000;

// playbin's flags: audio and video, with its own converters; no subtitles or
// visualisation.
constexpr unsigned kPlayAudioVideo = 0x1 | 0x2;

// Where a frame or a first-sound report from a streaming thread goes: the
// player, while this medium is still its medium.
struct StreamContext {
    QPointer<TMediaPlayer> player;
    std::weak_ptr<bool> alive;
    std::function<void(QImage)> showFrame;
    std::function<void()> volumeChanged;
};

void DeleteStreamContext(gpointer data, GClosure*) {
    delete static_cast<StreamContext*>(data);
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
    auto* context = static_cast<StreamContext*>(data);
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink, action, &sample);
    if (sample == nullptr) {
        return GST_FLOW_OK;
    }
    QImage frame = FrameOf(sample);
    gst_sample_unref(sample);
    if (!frame.isNull()) {
        QueueWhileAlive(context->player.data(), context->alive,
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

GstElement* MakeVideoSink(StreamContext* context) {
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
    auto* prerollContext = new StreamContext(*context);
    g_signal_connect_data(sink, "new-sample", G_CALLBACK(OnNewSample), context, DeleteStreamContext,
                          GConnectFlags(0));
    g_signal_connect_data(sink, "new-preroll", G_CALLBACK(OnNewPreroll), prerollContext,
                          DeleteStreamContext, GConnectFlags(0));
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

void OnVolumeNotify(GObject*, GParamSpec*, gpointer data) {
    auto* context = static_cast<StreamContext*>(data);
    // The sound server changed the stream's volume: the line follows.
    QueueWhileAlive(context->player.data(), context->alive, context->volumeChanged);
}

}  // namespace

struct TMediaPlayer::Medium {
    GstElementPtr pipeline;
    std::unique_ptr<BusBridge> bridge;
    // Expires with the medium: frames and reports of a closed medium are dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    QEventLoop* openWait = nullptr;
    bool ready = false;
    std::string error;
    bool playing = false;
    bool atEnd = false;
    bool notifyOnEnd = false;
    bool firstAudioPending = false;
    int64_t length = 0;
    // The length is an estimate from the file size and the bit rate (a VBR MP3
    // without a header telling its length): the end of the stream corrects it.
    bool lengthEstimated = false;
    int64_t seekTarget = -1;
    // Where a medium that is not playing stands: it moves only while it plays,
    // so it is kept rather than asked of the sink (which, holding its first
    // buffer, may count that as played).
    int64_t stoppedAt = 0;
    bool hasVideo = false;
    // A disc: its sound starts at startMs of the disc time (its first track).
    std::shared_ptr<CdAudioDisc> disc;
    int64_t startMs = 0;
    // What the position is asked of: for sound alone its sink, which answers
    // without the pipeline asking every sink it has.
    GstElementPtr positionSource;
    QSize videoSize;

    ~Medium() {
        if (pipeline) {
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        }
        bridge.reset();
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

TMediaPlayer::TMediaPlayer(QWidget* parent) : QWidget(parent) {
    EnsureGStreamer();
    CreateButtons();
    for (MixerLineType line : {MixerLineType::WaveOutput, MixerLineType::CdAudio}) {
        connect(&MixerLineOf(line), &MixerLine::Changed, this, &TMediaPlayer::ApplyVolume);
    }
}

TMediaPlayer::~TMediaPlayer() {
    Close();
}

void TMediaPlayer::CreateButtons() {
    struct ButtonSpec {
        MediaButton button;
        const char* name;
        QStyle::StandardPixmap icon;
    };
    static constexpr ButtonSpec kVisible[] = {
        {MediaButton::Play, "Play", QStyle::SP_MediaPlay},
        {MediaButton::Stop, "Stop", QStyle::SP_MediaStop},
        {MediaButton::Next, "Next", QStyle::SP_MediaSkipForward},
        {MediaButton::Prev, "Prev", QStyle::SP_MediaSkipBackward},
        {MediaButton::Step, "Step", QStyle::SP_MediaSeekForward},
        {MediaButton::Back, "Back", QStyle::SP_MediaSeekBackward},
        {MediaButton::Record, "Record", QStyle::SP_CustomBase},
    };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const ButtonSpec& shown : kVisible) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(shown.name));
        button->setAccessibleName(QString::fromLatin1(shown.name));
        if (shown.icon == QStyle::SP_CustomBase) {
            // No standard icon for recording: a red dot.
            QPixmap dot(16, 16);
            dot.fill(Qt::transparent);
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(200, 0, 0));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRectF(3, 3, 10, 10));
            painter.end();
            button->setIcon(QIcon(dot));
        } else {
            button->setIcon(style()->standardIcon(shown.icon));
        }
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(button, &QToolButton::clicked, this, [this, which = shown.button] {
            bool doDefault = true;
            if (OnClick) {
                OnClick(this, which, doDefault);
            }
        });
        row->addWidget(button);
    }
}

QToolButton* TMediaPlayer::Button(MediaButton button) const {
    static constexpr const char* kNames[] = {"Play", "Pause", "Stop",   "Next", "Prev",
                                             "Step", "Back",  "Record", "Eject"};
    return findChild<QToolButton*>(QString::fromLatin1(kNames[static_cast<int>(button)]));
}

void TMediaPlayer::Open() {
    Close();
    TakeNotify();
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

    const QPointer<TMediaPlayer> self(this);
    auto makeContext = [&] {
        return new StreamContext{self, medium->alive,
                                 [self](QImage frame) {
                                     if (self) {
                                         self->SendFrame(std::move(frame));
                                     }
                                 },
                                 [self] {
                                     if (self) {
                                         self->SyncVolumeFromStream();
                                     }
                                 }};
    };
    if (GstElement* audioSink = MakeAudioSink()) {
        g_object_set(playbin, "audio-sink", audioSink, nullptr);
    }
    // Decoders hand out small buffers (26 ms for MP3); gathering them into 100 ms
    // ones wakes the output a quarter as often, which halves the CPU used while playing.
    if (GstElement* gather = gst_element_factory_make("audiobuffersplit", nullptr)) {
        gst_util_set_object_arg(G_OBJECT(gather), "output-buffer-duration", "1/5");
        g_object_set(playbin, "audio-filter", gather, nullptr);
    }
    g_object_set(playbin, "video-sink", MakeVideoSink(makeContext()), nullptr);
    g_signal_connect_data(playbin, "notify::volume", G_CALLBACK(OnVolumeNotify), makeContext(),
                          DeleteStreamContext, GConnectFlags(0));

    Medium* opening = medium.get();
    medium->bridge = std::make_unique<BusBridge>(
        playbin, this, [this, opening](GstMessage* message) { HandleMessage(opening, message); });
    opening_ = opening;
    const MixerLineType line = disc ? MixerLineType::CdAudio : MixerLineType::WaveOutput;
    g_object_set(playbin, "volume", MixerLineOf(line).Level(), nullptr);

    QEventLoop wait;
    medium->openWait = &wait;
    QTimer::singleShot(kOpenTimeoutMs, &wait, &QEventLoop::quit);
    if (gst_element_set_state(playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE &&
        medium->error.empty()) {
        // The failure's message is on its way; the wait picks it up.
    }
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
    if (!medium->hasVideo) {
        GstElement* sink = nullptr;
        g_object_get(playbin, "audio-sink", &sink, nullptr);
        medium->positionSource.reset(sink);
    }
    displayRect_ = QRect(QPoint(0, 0), medium->videoSize);
    medium_ = std::move(medium);
}

void TMediaPlayer::Close() {
    TakeNotify();
    if (display_) {
        display_->Clear();
    }
    medium_.reset();
    // A recording not saved by now is thrown away; its file stays as it was.
    recorder_.reset();
}

void TMediaPlayer::RequireOpen() const {
    if (!medium_ && !recorder_) {
        throw MediaError("No MCI device open");
    }
}

bool TMediaPlayer::TakeNotify() {
    const bool notify = !notifySet_ || notifyValue_;
    notifySet_ = false;
    return notify;
}

void TMediaPlayer::SetNotify(bool notify) {
    notifySet_ = true;
    notifyValue_ = notify;
}

void TMediaPlayer::Play() {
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
                    OnNotify(this);
                }
            });
        }
        return;
    }
    m.playing = true;
    m.firstAudioPending = true;
    gst_element_set_state(m.pipeline.get(), GST_STATE_PLAYING);
}

void TMediaPlayer::Stop() {
    RequireOpen();
    TakeNotify();
    if (recorder_) {
        recorder_->Stop();
        return;
    }
    HaltPlay(*medium_);
}

void TMediaPlayer::StartRecording() {
    RequireOpen();
    TakeNotify();
    medium_.reset();
    if (display_) {
        display_->Clear();
    }
    recorder_ = std::make_unique<WaveRecorder>();
    // An input that fails or ends by itself ends the recording like a Stop.
    recorder_->OnEnded = [this] {
        if (OnNotify) {
            OnNotify(this);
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

void TMediaPlayer::Save() {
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

bool TMediaPlayer::HoldsRecording() const {
    return recorder_ != nullptr;
}

std::string TMediaPlayer::RecordingError() const {
    return recorder_ ? recorder_->Error() : std::string();
}

void TMediaPlayer::HaltPlay(Medium& m) {
    // A play that is stopped does not complete.
    m.notifyOnEnd = false;
    if (m.playing) {
        m.stoppedAt = Position();
        gst_element_set_state(m.pipeline.get(), GST_STATE_PAUSED);
        m.playing = false;
    }
}

int64_t TMediaPlayer::Position() const {
    if (recorder_) {
        return recorder_->Position();
    }
    if (!medium_) {
        return 0;
    }
    const Medium& m = *medium_;
    if (m.seekTarget >= 0) {
        return m.seekTarget;
    }
    if (m.atEnd) {
        return m.startMs + m.length;
    }
    if (!m.playing) {
        return m.stoppedAt;
    }
    gint64 position = 0;
    GstElement* asked = m.positionSource ? m.positionSource.get() : m.pipeline.get();
    if (gst_element_query_position(asked, GST_FORMAT_TIME, &position) && position >= 0) {
        return m.startMs +
               std::min<int64_t>(position / kNanosecondsPerMs, m.length > 0 ? m.length : INT64_MAX);
    }
    return m.startMs;
}

void TMediaPlayer::SetPosition(int64_t ms) {
    RequireOpen();
    TakeNotify();
    if (!medium_) {
        return;  // a recording has no position to go to
    }
    Medium& m = *medium_;
    HaltPlay(m);
    ms = std::clamp<int64_t>(ms, m.startMs, m.startMs + std::max<int64_t>(m.length, 0));
    m.atEnd = false;
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (gst_element_seek_simple(m.pipeline.get(), GST_FORMAT_TIME, flags,
                                (ms - m.startMs) * kNanosecondsPerMs)) {
        m.seekTarget = ms;
        m.stoppedAt = ms;
    }
}

int64_t TMediaPlayer::Length() const {
    RequireOpen();
    return recorder_ ? recorder_->Position() : medium_->length;
}

int TMediaPlayer::Tracks() const {
    RequireOpen();
    return medium_ && medium_->disc ? medium_->disc->Toc().Tracks() : 1;
}

int TMediaPlayer::FirstTrack() const {
    return medium_ && medium_->disc ? medium_->disc->Toc().firstTrack : 1;
}

int64_t TMediaPlayer::TrackPosition(int n) const {
    if (!medium_) {
        return 0;
    }
    if (medium_->disc) {
        return medium_->disc->Toc().TrackPosition(n);
    }
    return 0;
}

int64_t TMediaPlayer::TrackLength(int n) const {
    RequireOpen();
    if (medium_ && medium_->disc) {
        return medium_->disc->Toc().TrackLength(n);
    }
    return n == 1 ? Length() : 0;
}

MixerLineType TMediaPlayer::LineType() const {
    return medium_ && medium_->disc ? MixerLineType::CdAudio : MixerLineType::WaveOutput;
}

MediaMode TMediaPlayer::Mode() const {
    if (recorder_) {
        return recorder_->Recording() ? MediaMode::Recording : MediaMode::Stopped;
    }
    if (!medium_) {
        return MediaMode::NotReady;
    }
    return medium_->playing ? MediaMode::Playing : MediaMode::Stopped;
}

unsigned TMediaPlayer::Capabilities() const {
    if (recorder_) {
        return mpCanRecord;
    }
    if (!medium_) {
        return 0;
    }
    return mpCanPlay | mpCanStep | mpCanRecord | (medium_->hasVideo ? mpUsesWindow : 0u);
}

QRect TMediaPlayer::DisplayRect() const {
    return displayRect_;
}

void TMediaPlayer::SetDisplayRect(const QRect& rect) {
    displayRect_ = rect;
    if (display_) {
        display_->SetDrawRect(rect);
    }
}

void TMediaPlayer::SetDisplay(VideoSurface* surface) {
    display_ = surface;
    if (display_) {
        display_->SetDrawRect(displayRect_);
    }
}

void TMediaPlayer::SendFrame(QImage frame) {
    if (display_ && medium_ && medium_->hasVideo) {
        display_->ShowFrame(std::move(frame));
    }
}

void TMediaPlayer::ApplyVolume() {
    if (medium_) {
        g_object_set(medium_->pipeline.get(), "volume", MixerLineOf(LineType()).Level(), nullptr);
    }
}

void TMediaPlayer::SyncVolumeFromStream() {
    if (!medium_) {
        return;
    }
    gdouble volume = 1.0;
    g_object_get(medium_->pipeline.get(), "volume", &volume, nullptr);
    MixerLineOf(LineType()).TakeOutsideLevel(volume);
}

void TMediaPlayer::HandleMessage(Medium* medium, GstMessage* message) {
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
            m.playing = false;
            m.atEnd = true;
            gst_element_set_state(m.pipeline.get(), GST_STATE_PAUSED);
            break;
        case GST_MESSAGE_EOS:
            if (m.lengthEstimated) {
                gint64 end = 0;
                if (gst_element_query_position(m.pipeline.get(), GST_FORMAT_TIME, &end) &&
                    end > 0) {
                    m.length = end / kNanosecondsPerMs;
                }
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
            } else {
                m.seekTarget = -1;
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
        case GST_MESSAGE_STATE_CHANGED: {
            if (GST_MESSAGE_SRC(message) != GST_OBJECT(m.pipeline.get()) || &m != current) {
                return;
            }
            GstState newState = GST_STATE_VOID_PENDING;
            gst_message_parse_state_changed(message, nullptr, &newState, nullptr);
            if (newState == GST_STATE_PLAYING && m.firstAudioPending) {
                // The sinks prerolled on their first buffers while the medium
                // opened or sought; they are heard from this moment.
                m.firstAudioPending = false;
                if (OnFirstAudio) {
                    OnFirstAudio();
                }
            }
            return;
        }
        default:
            return;
    }
    // The play has completed: tell the owner last, since its handler may close
    // or replace this medium.
    if (m.notifyOnEnd) {
        m.notifyOnEnd = false;
        if (OnNotify) {
            OnNotify(this);
        }
    }
}
