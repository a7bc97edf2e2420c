#include "platform/speech.h"

#include <espeak-ng/espeak_ng.h>
#include <gst/gst.h>

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <source_location>
#include <thread>
#include <unordered_map>

#include "platform/gstbridge.h"
#include "platform/loudness.h"
#include "platform/soundoutput.h"
#include "platform/messagebox.h"
#include "platform/sapimarkup.h"

namespace {

// What the failure boxes name as the failing call.
constexpr const char* kGetVoicesCall =
    "this->GetVoices(RequiredAttributes, OptionalAttributes, "
    "(Speechlib_tlb::ISpeechObjectTokensPtr*)&ObjectTokens)";
constexpr const char* kItemCall =
    "this->Item(Index, (Speechlib_tlb::ISpeechObjectTokenPtr*)&Token)";
constexpr const char* kSpeakCall = "this->Speak(Text, Flags, (long*)&StreamNumber)";

// espeak-ng hands its samples over in pieces of this length: short enough that
// the first sound follows Speak closely, long enough not to load GStreamer.
constexpr int kPieceMs = 50;

std::string FileNameOf(const std::source_location& where) {
    const std::string path = where.file_name();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The failure box of a call that failed with `code`; `reason` is the text for
// the code, empty when there is none. Yes throws; No and Cancel carry on.
void ShowCallFailure(const char* call, long code, const std::string& reason,
                     std::source_location where = std::source_location::current()) {
    const std::string place = FileNameOf(where) + "/" + std::to_string(where.line());
    std::string text;
    if (!reason.empty()) {
        text = "'" + std::string(call) + "': " + reason + " @ " + place;
    } else {
        char number[64];
        std::snprintf(number, sizeof number, "%lX (%ld)", code, code);
        text = "(" + std::string(call) + ") Error: " + number + " @ " + place;
    }
    if (ShowMessageBox({MessageKind::Failure, "HRCHECK: ",
                        text + "\nPress [Y]es to terminate, [N]o to continue and [C]ancel to "
                               "Debug"})) {
        throw SpeechError(text, code);
    }
}

// The box for a collection that was never filled.
void ShowMissingCollection(std::source_location where) {
    const std::string place = FileNameOf(where) + "/" + std::to_string(where.line());
    if (ShowMessageBox({MessageKind::Failure, "_ASSERTE: ", "intf != 0 @ " + place})) {
        throw SpeechError("intf != 0 failed - " + place, EFAULT);
    }
}

// ---------------------------------------------------------------------------
// The synthesizer. espeak-ng is one synthesizer per process with global state:
// it is started once on the user-interface thread, its voice list is read then
// and kept, and from then on only one speech worker at a time uses it, under
// `lock`.

struct EngineVoice {
    std::string id;  // the voice file, "gmw/en-US"
    std::string name;
    std::vector<std::string> languages;  // lower case, most preferred first
};

struct EngineVariant {
    std::string id;  // "f2"
    std::string name;
};

struct Engine {
    std::mutex lock;
    bool started = false;
    bool usable = false;
    bool failureShown = false;
    long status = ENS_OK;
    std::string statusText;
    int sampleRate = 0;
    std::vector<EngineVoice> voices;
    std::vector<EngineVariant> variants;
    // How loud each voice speaks (LUFS), measured the first time it is levelled.
    std::unordered_map<std::string, double> voiceLoudness;
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// espeak-ng's own text for a failure, with the file it concerns where it knows one.
std::string StatusText(espeak_ng_STATUS status, espeak_ng_ERROR_CONTEXT context) {
    std::string text;
    char* printed = nullptr;
    size_t length = 0;
    if (FILE* out = open_memstream(&printed, &length)) {
        espeak_ng_PrintStatusCodeMessage(status, out, context);
        std::fclose(out);
        text.assign(printed, length);
        std::free(printed);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '.')) {
        text.pop_back();
    }
    const std::string prefix = "Error: ";
    if (text.compare(0, prefix.size(), prefix) == 0) {
        text.erase(0, prefix.size());
    }
    return text;
}

// The samples of the synthesis running now; set by its worker under the lock.
struct Synthesis;
Synthesis* activeSynthesis = nullptr;

int TakeSamples(short* samples, int count, espeak_EVENT* events);

// Starts espeak-ng once. False when it cannot speak: its data is missing or it
// has no voice; status and statusText then tell why.
bool StartEngine() {
    Engine& engine = TheEngine();
    if (engine.started) {
        return engine.usable;
    }
    engine.started = true;
    std::lock_guard<std::mutex> guard(engine.lock);
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    if (status == ENS_OK) {
        status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, kPieceMs, nullptr);
    }
    if (status != ENS_OK) {
        engine.status = status;
        engine.statusText = StatusText(status, context);
        espeak_ng_ClearErrorContext(&context);
        return false;
    }
    espeak_ng_ClearErrorContext(&context);
    engine.sampleRate = espeak_ng_GetSampleRate();
    espeak_SetSynthCallback(TakeSamples);

    // The list is espeak-ng's own storage and is replaced by the next listing:
    // copy it out at once.
    if (const espeak_VOICE** voices = espeak_ListVoices(nullptr)) {
        for (int i = 0; voices[i] != nullptr; ++i) {
            EngineVoice voice{voices[i]->identifier, voices[i]->name, {}};
            // Pairs of a priority byte and a language name, ended by a zero byte.
            for (const char* entry = voices[i]->languages; entry != nullptr && *entry != 0;
                 entry += std::strlen(entry + 1) + 2) {
                voice.languages.push_back(Lower(entry + 1));
            }
            if (!voice.languages.empty()) {
                engine.voices.push_back(std::move(voice));
            }
        }
    }
    espeak_VOICE variantsOnly{};
    variantsOnly.languages = "variant";
    if (const espeak_VOICE** variants = espeak_ListVoices(&variantsOnly)) {
        for (int i = 0; variants[i] != nullptr; ++i) {
            const std::string id = variants[i]->identifier;
            const size_t slash = id.find_last_of('/');
            engine.variants.push_back(
                {slash == std::string::npos ? id : id.substr(slash + 1), variants[i]->name});
        }
    }
    if (engine.voices.empty()) {
        engine.status = ENS_VOICE_NOT_FOUND;
        engine.statusText = "No espeak-ng voice is installed";
        return false;
    }
    engine.usable = true;
    return true;
}

// Shows why the synthesizer cannot speak, once per process: every later call
// would only repeat it.
void ShowEngineFailureOnce(const char* call, std::source_location where) {
    Engine& engine = TheEngine();
    if (engine.failureShown) {
        return;
    }
    engine.failureShown = true;
    ShowCallFailure(call, engine.status, engine.statusText, where);
}

// The language of the user's messages, as the primary subtag in lower case
// ("de" for "de_DE.UTF-8"); "en" for the C locale or none.
std::string LocaleLanguage() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        const std::string locale = value;
        const std::string language = Lower(locale.substr(0, locale.find_first_of("_.@-")));
        if (language.empty() || language == "c" || language == "posix") {
            return "en";
        }
        return language;
    }
    return "en";
}

bool SpeaksLanguage(const EngineVoice& voice, const std::string& language) {
    return std::any_of(voice.languages.begin(), voice.languages.end(), [&](const std::string& tag) {
        return tag.substr(0, tag.find('-')) == language;
    });
}

std::vector<const EngineVoice*> VoicesOf(const std::string& language) {
    std::vector<const EngineVoice*> chosen;
    for (const EngineVoice& voice : TheEngine().voices) {
        if (SpeaksLanguage(voice, language)) {
            chosen.push_back(&voice);
        }
    }
    return chosen;
}

// The voices to choose among: those of the user's language, else English ones,
// else every voice there is.
std::vector<const EngineVoice*> VoicesForUser() {
    std::vector<const EngineVoice*> chosen = VoicesOf(LocaleLanguage());
    if (chosen.empty()) {
        chosen = VoicesOf("en");
    }
    if (chosen.empty()) {
        for (const EngineVoice& voice : TheEngine().voices) {
            chosen.push_back(&voice);
        }
    }
    return chosen;
}

// ---------------------------------------------------------------------------
// One synthesis on its worker thread, feeding the utterance's appsrc.

struct Synthesis {
    // Where the samples go: the utterance's input of the sound output.
    std::shared_ptr<SoundInput> input;
    std::string ssml;
    std::string voiceId;
    std::string fallbackVoiceId;  // when voiceId is no voice (any more)
    int sampleRate = 0;
    uint64_t samples = 0;
    std::atomic<bool> cancelled{false};
    // The loudness the voice is brought to (LUFS); none: as espeak-ng makes it.
    std::optional<double> levelTarget;
    float gain = 1.0f;
    // While a voice is measured its samples go here instead of to the output.
    LoudnessMeter* meter = nullptr;
};

// A sentence of everyday speech, for measuring how loud a voice speaks.
constexpr const char* kMeasuredSentence =
    "Good evening, and welcome to the music. Coming up next is a song that "
    "many of you have asked for, and after that the news of the day.";

// espeak-ng's callback, on the worker thread with the lock held.
int TakeSamples(short* samples, int count, espeak_EVENT*) {
    Synthesis* synthesis = activeSynthesis;
    if (synthesis == nullptr || synthesis->cancelled) {
        return 1;
    }
    if (samples == nullptr || count <= 0) {
        return 0;
    }
    if (synthesis->meter != nullptr) {
        synthesis->meter->Add(samples, static_cast<size_t>(count));
        return 0;
    }
    // As floats, so that a gain above 1 cannot clip before the output's limiter.
    const gsize bytes = static_cast<gsize>(count) * sizeof(float);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        auto* out = reinterpret_cast<float*>(map.data);
        const float scale = synthesis->gain / 32768.0f;
        for (int i = 0; i < count; ++i) {
            out[i] = static_cast<float>(samples[i]) * scale;
        }
        gst_buffer_unmap(buffer, &map);
    }
    synthesis->samples += static_cast<uint64_t>(count);
    // Blocks while the output has enough of the speech waiting; returns at
    // once with FLUSHING when the speech has been silenced.
    const GstFlowReturn flow = synthesis->input->Push(buffer);
    if (flow != GST_FLOW_OK) {
        synthesis->cancelled = true;
        return 1;
    }
    return 0;
}

void Synthesize(std::shared_ptr<Synthesis> synthesis) {
    Engine& engine = TheEngine();
    {
        std::lock_guard<std::mutex> guard(engine.lock);
        std::string voice = synthesis->voiceId;
        if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) {
            voice = synthesis->fallbackVoiceId;
            espeak_SetVoiceByName(voice.c_str());
        }
        activeSynthesis = synthesis.get();
        if (synthesis->levelTarget) {
            // Each voice is measured once, by speaking a sentence to nobody.
            auto known = engine.voiceLoudness.find(voice);
            if (known == engine.voiceLoudness.end()) {
                LoudnessMeter meter(1, synthesis->sampleRate);
                synthesis->meter = &meter;
                espeak_Synth(kMeasuredSentence, std::strlen(kMeasuredSentence) + 1, 0,
                             POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
                synthesis->meter = nullptr;
                known = engine.voiceLoudness.emplace(voice, meter.Loudness().value_or(-20)).first;
            }
            synthesis->gain = static_cast<float>(
                std::pow(10.0, std::clamp(*synthesis->levelTarget - known->second, -24.0, 24.0) / 20));
        }
        espeak_Synth(synthesis->ssml.c_str(), synthesis->ssml.size() + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8 | espeakSSML, nullptr, nullptr);
        activeSynthesis = nullptr;
    }
    synthesis->input->End();
}

}  // namespace

// ---------------------------------------------------------------------------

int TSpObjectTokens::Count() const {
    if (!Present()) {
        return 0;
    }
    return static_cast<int>(tokens_->size());
}

TSpObjectToken TSpObjectTokens::Item(int index) const {
    const TSpObjectToken defaultVoice{"", "Default voice", ""};
    if (!Present()) {
        return defaultVoice;
    }
    if (index == 0 && tokens_->empty()) {
        return defaultVoice;
    }
    if (index < 0 || static_cast<size_t>(index) >= tokens_->size()) {
        ShowCallFailure(kItemCall, EINVAL, std::strerror(EINVAL));
        return defaultVoice;
    }
    return (*tokens_)[static_cast<size_t>(index)];
}

bool TSpObjectTokens::Present(std::source_location where) const {
    if (tokens_) {
        return true;
    }
    ShowMissingCollection(where);
    return false;
}

// ---------------------------------------------------------------------------

struct TSpVoice::Utterance {
    std::shared_ptr<Synthesis> synthesis = std::make_shared<Synthesis>();
    std::thread worker;

    ~Utterance() {
        synthesis->cancelled = true;
        if (synthesis->input) {
            // Silences it, and releases a worker waiting for room in the output.
            synthesis->input->Leave();
        }
        if (worker.joinable()) {
            worker.join();
        }
        synthesis->input.reset();
    }
};

TSpVoice::TSpVoice(QObject* parent) : QObject(parent) {
    EnsureGStreamer();
}

TSpVoice::~TSpVoice() {
    queue_.clear();
    current_.reset();
}

TSpObjectTokens TSpVoice::GetVoices() {
    auto tokens = std::make_shared<std::vector<TSpObjectToken>>();
    TSpObjectTokens result;
    result.tokens_ = tokens;
    if (!StartEngine()) {
        ShowEngineFailureOnce(kGetVoicesCall, std::source_location::current());
        return result;
    }
    const std::vector<EngineVariant>& variants = TheEngine().variants;
    for (const EngineVoice* voice : VoicesForUser()) {
        const std::string& language = voice->languages.front();
        tokens->push_back({voice->id, voice->name, language});
        for (const EngineVariant& variant : variants) {
            tokens->push_back(
                {voice->id + "+" + variant.id, voice->name + ", " + variant.name, language});
        }
    }
    return result;
}

void TSpVoice::Speak(const std::string& text) {
    if (!StartEngine()) {
        ShowEngineFailureOnce(kSpeakCall, std::source_location::current());
        return;
    }
    queue_.push_back(MakeUtterance(text));
    if (!current_) {
        StartNext();
    }
}

std::unique_ptr<TSpVoice::Utterance> TSpVoice::MakeUtterance(const std::string& text) {
    auto utterance = std::make_unique<Utterance>();
    Synthesis& synthesis = *utterance->synthesis;
    synthesis.ssml = SapiToSsml(text);
    synthesis.fallbackVoiceId = VoicesForUser().front()->id;
    synthesis.voiceId = voice_.Id.empty() ? synthesis.fallbackVoiceId : voice_.Id;
    synthesis.sampleRate = TheEngine().sampleRate;
    return utterance;
}

void TSpVoice::StartNext() {
    while (!queue_.empty()) {
        current_ = std::move(queue_.front());
        queue_.pop_front();
        Utterance& utterance = *current_;
        Synthesis& synthesis = *utterance.synthesis;
        // The speech joins the output when it starts: after whatever ended before it.
        GstCaps* caps = gst_caps_new_simple(
            "audio/x-raw", "format", G_TYPE_STRING,
            G_BYTE_ORDER == G_LITTLE_ENDIAN ? "F32LE" : "F32BE", "layout", G_TYPE_STRING,
            "interleaved", "rate", G_TYPE_INT, synthesis.sampleRate, "channels", G_TYPE_INT, 1,
            nullptr);
        synthesis.input = SoundOutput::Instance().Join(caps, SoundRole::Voice);
        if (!synthesis.input) {
            // No output: the speech is over before it began.
            current_.reset();
            continue;
        }
        synthesis.levelTarget = levelTarget_;
        const QPointer<TSpVoice> self(this);
        Utterance* raw = current_.get();
        synthesis.input->OnFirstHeard = [self] {
            if (self && self->OnFirstAudio) {
                self->OnFirstAudio();
            }
        };
        synthesis.input->OnPlayedOut = [self, raw] {
            if (self) {
                self->Finish(raw);
            }
        };
        utterance.worker = std::thread(Synthesize, utterance.synthesis);
        return;
    }
    current_.reset();
}

void TSpVoice::Finish(Utterance* utterance) {
    if (utterance != current_.get()) {
        return;
    }
    current_.reset();
    StartNext();
    if (!current_) {
        emit Done();
    }
}

bool TSpVoice::WaitUntilDone(int ms) {
    if (!Speaking()) {
        return true;
    }
    QEventLoop wait;
    connect(this, &TSpVoice::Done, &wait, &QEventLoop::quit);
    QTimer timeout;
    if (ms >= 0) {
        timeout.setSingleShot(true);
        connect(&timeout, &QTimer::timeout, &wait, &QEventLoop::quit);
        timeout.start(ms);
    }
    wait.exec();
    return !Speaking();
}

void TSpVoice::Stop() {
    queue_.clear();
    if (current_) {
        current_.reset();
        emit Done();
    }
}

void TSpVoice::SetLevelTarget(std::optional<double> lufs) {
    levelTarget_ = lufs;
}
