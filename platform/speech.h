// The voice of the Auto DJ: the installed espeak-ng voices of the user's
// language, asynchronous speaking and waiting for the end of the speech.
//
// Threading: every call comes from the user-interface thread, and OnFirstAudio
// runs on it. Speak returns at once: espeak-ng synthesizes the text on a worker
// thread of its own, which pushes the samples into an input of the player's
// one sound output (platform/soundoutput), the same as the media control's; a
// speech is done when its last sample has been heard. WaitUntilDone blocks for
// up to its timeout while window events go on (a local event loop); nothing
// else blocks.
//
// Texts are bytes (UTF-8, or Latin-1 where not valid UTF-8) and may hold SAPI XML
// elements (PITCH, RATE, VOLUME, SILENCE, EMPH, in any case); SapiToSsml
// (platform/sapimarkup) turns them into SSML for espeak-ng. Any other tag is
// dropped, so it is never spoken aloud.
//
// Failures: a failing call shows a box captioned "HRCHECK: " with the call, the
// reason and where it failed, asking Yes (the call throws SpeechError), No or
// Cancel (both carry on with a neutral value). A voice collection that was never
// filled shows "_ASSERTE: " "intf != 0" the same way. When espeak-ng cannot start
// (no espeak-ng-data) or has no voice at all, the first call that needs it says
// so once; from then on Speak completes at once in silence. Errors of the sound
// output while speaking end that speech early and are not shown.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

// The error a call raises when the user answers Yes to its failure box.
class SpeechError : public std::runtime_error {
public:
    SpeechError(const std::string& text, long code) : std::runtime_error(text), code_(code) {}
    // An errno value, or an espeak-ng status code.
    long Code() const { return code_; }

private:
    long code_;
};

// One voice: an espeak-ng voice with one of its variants, or with none.
struct TSpObjectToken {
    // What espeak-ng selects the voice by: the voice file, "+" and the variant
    // ("gmw/en-US+f2"). Empty for the default voice of the user's language.
    std::string Id;
    // For people: "English (America), f2".
    std::string Description;
    // The voice's language tag in lower case ("en-us").
    std::string Language;
};

// The voices GetVoices found; cheap to copy. A default-constructed collection
// stands for one that was never filled.
class TSpObjectTokens {
public:
    // The number of voices; 0 (after the "_ASSERTE" box) for a collection never filled.
    int Count() const;

    // The voice at `index` (from 0). Index 0 of an empty collection is the default
    // voice, so that choosing at random among no voices still gives a voice; any
    // other index out of range shows the failure box and gives the default voice.
    TSpObjectToken Item(int index) const;

private:
    friend class TSpVoice;
    // False, after the "_ASSERTE" box, for a collection never filled.
    bool Present(std::source_location where = std::source_location::current()) const;

    std::shared_ptr<const std::vector<TSpObjectToken>> tokens_;
};

class TSpVoice : public QObject {
    Q_OBJECT

public:
    explicit TSpVoice(QObject* parent = nullptr);
    // Stops any speech.
    ~TSpVoice() override;
    TSpVoice(const TSpVoice&) = delete;
    TSpVoice& operator=(const TSpVoice&) = delete;

    // The installed voices of the user's language (the first of LC_ALL,
    // LC_MESSAGES, LANG that is set; English when the locale has none or is "C"),
    // each alone and with every variant, so that any choice among them keeps the
    // language. Starts espeak-ng on first use (a few milliseconds).
    TSpObjectTokens GetVoices();

    // The voice of the next Speak calls; speech already queued keeps its voice.
    void SetVoice(const TSpObjectToken& token) { voice_ = token; }
    const TSpObjectToken& Voice() const { return voice_; }

    // Queues `text` behind any speech still going on and returns at once.
    void Speak(const std::string& text);

    // Waits until all queued speech has been played out or `ms` have passed
    // (a negative `ms` waits without limit), handling window events meanwhile.
    // True when the speech has finished.
    bool WaitUntilDone(int ms);

    // Silences the speech at once and forgets the queued texts.
    void Stop();

    // True from Speak until the last queued speech has been played out or stopped.
    bool Speaking() const { return current_ != nullptr; }

    // The loudness (LUFS) speech is brought to from the next Speak on; none:
    // as the voice speaks. Each voice is measured once, when it is first
    // levelled (a few tens of ms, before its first sound).
    void SetLevelTarget(std::optional<double> lufs);

    // Runs when the first sound of a speech is heard.
    std::function<void()> OnFirstAudio;

signals:
    // The speech has ended: all of it has been played out, or Stop silenced it.
    void Done();

private:
    struct Utterance;

    std::unique_ptr<Utterance> MakeUtterance(const std::string& text);
    void StartNext();
    void Finish(Utterance* utterance);

    TSpObjectToken voice_;
    std::optional<double> levelTarget_;
    std::unique_ptr<Utterance> current_;
    std::deque<std::unique_ptr<Utterance>> queue_;
};
