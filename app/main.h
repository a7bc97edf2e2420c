// The main window: the player's one permanent window and the owner of its state
// (the playlist and play order, the playing flags, the playlist files' state).
//
// Everything runs on the user-interface thread. The play loop (RunPlayLoop) runs
// inside the event handler that started playback and waits in 50 ms slices that
// handle window events, so every other handler runs nested inside it and talks
// to it only through the flags below: clearing Playing ends the wait for the
// current track, setting StopRequested or Closing ends the loop.
//
// The implementation is split by concern: main.cpp (construction and layout),
// main_startup.cpp (start-up and command line), main_playlist.cpp (building the
// list), main_playloop.cpp (track start and advance, media buttons),
// main_display.cpp (position display, seek bar, step size), main_playlistfiles.cpp
// (playlist files, resume, hand-over), main_close.cpp (closing and settings),
// main_cd.cpp (CD tracks, disc sources and the freeDB look-up), main_record.cpp
// (recording), main_input.cpp (keys and dropped files), main_mpris.cpp (the
// desktop's media-player interface).
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/colours.h"
#include "app/soundsettings.h"
#include "dj/announce.h"
#include "dj/jingles.h"
#include "dj/trackinfo.h"
#include "platform/speech.h"
#include "support/support.h"

class Broadcaster;
class LoudnessEstimate;
class LoudnessStore;
class QCheckBox;
class QEventLoop;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class TMediaPlayer;
class THttpCli;
class TzBlendPaint;
enum class MediaButton;

// Timer1's wait before it starts playing or closes the window.
inline constexpr int kTimer1Ms = 324;

inline constexpr const char* kInfoButtonHint = "Right-Click to Show a\r\nSmall Help Screen";

// Gives `widget` the hint (tooltip) `hint`, CR LF as line breaks, shown for 7 s.
void SetHint(QWidget* widget, std::string_view hint);

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Start-up and command line.
    void Timer5Timer();
    void Timer1Timer();

    // The playlist.
    void FileOpen();
    void rnditClick();
    void Timer3Timer();
    void ClearPlaylist();
    void BitBtn1ContextPopup();
    int32_t PickEntry();
    int32_t Count() const { return static_cast<int32_t>(Playlist.size()); }
    // Appends the media files of `paths` (files, folders, disc sources, as
    // ChosenMediaFiles takes them) and plays as the open dialog does.
    void PlayDroppedFiles(const std::vector<std::string>& paths);

    // Playing.
    void RunPlayLoop();
    bool StartTrack();
    void MediaPlayer1Notify();
    void MediaPlayer1Click(MediaButton button, bool& doDefault);
    void CheckBox1ContextPopup();
    void trknamContextPopup();

    // Recording.
    void RecordToWaveFile();

    // Position display.
    void UpdateDisplay();
    void Timer2Timer();
    void zKnob1Change();
    void ShowOnSeekBar(int64_t position);
    // Goes to `ms` from the current track's start as the seek bar does: a file
    // that was playing plays on from there.
    void SeekInTrack(int64_t ms);
    // Where the current track starts and ends on the open medium (ms).
    int64_t TrackStartMs() const;
    int64_t TrackEndMs() const;
    void zKnob1ContextPopup();
    void MediaPlayer1ContextPopup();

    // The playlist viewer.
    void trknamClick();

    // Audio CDs and the freeDB look-up.
    int32_t GetCdTrackNumber();
    uint32_t ComputeDiscId();
    void ShowCdTrackTitle();
    // The values a CUE sheet gives the CD track, while there is no disc
    // information; nullopt for other discs.
    std::optional<TTrackInfo> SheetTrackInfo();
    void infobtnClick();
    // Puts the disc information window beside the main window, on the screen.
    void PlaceDiscInformation();
    // Shows `text` at the information button at once and keeps it in its hint.
    void TellOnInfoButton(const std::string& text);

    // The Auto DJ.
    void ReadTrackInfo(const std::string& file);
    // Writes a few templates and words where KQIntros.txt or words.txt is
    // missing, so that the DJ speaks from the first run.
    void WriteStarterDjFiles();
    void AnnounceTrack(const TTrackInfo& info);
    void SpeakBackAnnouncement();
    void ChooseRandomVoice();
    void LoadJingles();
    void PlayJingles();
    void djmodeContextPopup();
    void jingleitContextPopup();
    void TagPlaylist();

    // Volume and colours.
    void CycleColours();
    void volbarChange();
    void Label2Click();
    void Label3Click();
    void Label2ContextPopup();

    // Playlist files.
    void SavePlaylist(const std::string& ext, bool headerOnly);
    void LoadPlaylist(const std::string& path);
    void ReloadPlaylistFile();
    void Label5Click();
    void Label5ContextPopup();
    void Label6Click();
    void Label6ContextPopup();

    // The player on the desktop's session bus (media keys, now-playing widgets).
    void StartMpris();

    // The sound: "sound.ini" read (written when missing) and applied, written
    // back; the levelling of the medium just opened; tracks measured ahead.
    void LoadSoundSettings();
    void ApplySoundSettings();
    // Starts, changes or ends the broadcast as the sound settings say.
    void ApplyBroadcast();
    // Tells the broadcast's listeners what plays now.
    void AnnounceOnAir(const std::string& file);
    // Ends the broadcast (the window closes).
    void EndBroadcast();
    void SaveSoundSettings();
    void LevelMedium(const std::string& file);
    // The loudness of a track from its first seconds, judged off the window's
    // thread while the track starts.
    std::unique_ptr<LoudnessEstimate> Estimate;
    // The Sound window: the settings shown, changed and written back; they
    // take effect from the next sound on.
    void ShowSoundWindow();
    void MeasureAhead();
    LoudnessStore& Loudness();

    // Closing: true when the window may close.
    bool FormCloseQuery();

    // Controls, named as the window's layout names them.
    QFrame* Panel1;
    TzBlendPaint* zBlendPaint1;
    QPushButton* BitBtn1;
    TMediaPlayer* MediaPlayer1;
    THttpCli* HttpCli1;
    QLabel* trknam;
    QLabel* Label10;
    QSlider* zKnob1;
    QLabel* Label5;
    QLabel* Label2;
    QLabel* Label6;
    QLabel* Label3;
    QLabel* Label7;
    QLabel* tnum;
    QLabel* Label1;
    QLabel* Label4;
    QLabel* Label8;
    QLabel* inflab;
    QCheckBox* jingleit;
    QCheckBox* djmode;
    QCheckBox* CheckBox1;
    QCheckBox* aspct;
    QCheckBox* wndsz;
    QLabel* Label9;
    QSlider* volbar;
    QPushButton* rndit;
    QPushButton* infobtn;

    QTimer Timer1;
    QTimer Timer2;
    QTimer Timer3;
    QTimer Timer4;
    QTimer Timer5;

    // The playlist: full paths in list order, and the play order over them.
    std::vector<std::string> Playlist;
    std::vector<int32_t> PlayOrder;
    int32_t OrderPos = 0;
    int32_t StartedOrderPos = 0;
    bool ShufflePending = false;
    bool SkipOpenDialog = false;
    std::string OpenDialogFolder;

    // Playing.
    WakingFlag Playing;  // clearing it wakes the play loop's wait
    bool StopRequested = false;
    bool Closing = false;
    bool MoveOutPending = false;
    bool SeamlessLooping = false;
    bool IsRecording = false;
    std::string RecordFileName;  // the last recording's file, offered again next time
    bool PlayingJingles = false;
    bool LoopRunning = false;  // RunPlayLoop is running (possibly between tracks)
    // StartTrack waits for a medium to open; the buttons, the viewer and the
    // open dialog do nothing meanwhile, so that no second medium opens in the middle.
    bool StartingTrack = false;
    bool OpeningFiles = false;     // the open dialog is up or the drives are being read
    bool EndingRecording = false;  // a recording is being stopped and saved
    bool TrackEnded = false;       // the current track played to its end by itself
    std::string LastStartedFile = "!$!$!%";
    int CdTrack = 0;
    bool FreeDbSearching = false;  // a freeDB look-up waits for the server
    int Timer1Job = 1;
    QEventLoop* TrackWait = nullptr;  // the play loop's wait for the current track

    // Position display.
    int32_t StepSize = 40000;
    bool SeekBarSyncing = false;

    // Playlist files.
    std::string PlaylistFile;
    double PlaylistFileTime = 0;
    int32_t ResumePosition = -1;
    int32_t LastPosition = 0;
    int WatchTicks = 0;

    // The Auto DJ: the started track's tags, the announcements, the voice and
    // its choice among the installed ones, the jingles, and the tag text that
    // the ".TAG" file gives a scanned folder.
    TTrackInfo TrackInfo;
    Announcer Announcements;
    TSpVoice* SpVoice1;
    TSpObjectTokens Voices;
    JingleList Jingles;
    std::string TagText;

    // The playlist viewer has been placed once this run.
    bool ViewerPlaced = false;

    // The sound's settings, and the loudness of files measured so far.
    SoundSettings Sound;
    std::unique_ptr<LoudnessStore> LoudnessKept;
    // The broadcast to an Icecast server while sound.ini names one, and the
    // line that shows its state.
    std::unique_ptr<Broadcaster> Broadcast;
    QLabel* airlab;

    // Colours of the gradient (speed and step saved in the settings file) and the volume bar.
    int ColourSpeed = 15;
    int ColourStep = 5;
    bool ColourCyclingOff = false;
    ColourChannels Colours;
    bool VolumeSyncing = false;

signals:
    // A track has been opened and shown by StartTrack.
    void TrackStarted(const QString& file);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void CreateTimers();
    void PlaceWindow();
    void ShowCaption();
    // Appends `files` in their order; those beyond the playlist's room are
    // reported, together with `leftOut` left out before.
    void AppendEntries(std::vector<std::string> files, size_t leftOut = 0);
    // The media files `paths` name, as chosen in the open dialog, dropped or
    // given together on the command line: a file as it is, a CD drive or disc
    // image as its track files, a folder as every media file below it, a path
    // that does not exist as nothing; all sorted by path. Files a folder scan
    // could not take are counted in `leftOut`.
    std::vector<std::string> ChosenMediaFiles(const std::vector<std::string>& paths,
                                              size_t& leftOut);
    void TellLeftOut(size_t leftOut);
    void MoveOutPreviousFile();
    void ShowOrHideVideo(const std::string& file);
    void StartCdTrack();
    void EndRecording(bool ask);
    // Tells the user of each recording recovered from a killed run.
    void TellRecovered(const std::vector<std::string>& lines);
    bool WaitWhilePlaying();
    void WakePlayLoop();
    void RecordingEndedByItself();
    std::string PrepareDiscTracks(const std::string& source, bool quiet);
    std::vector<std::string> DiscTrackFiles(const std::string& source);
    std::vector<std::string> DiscFoldersInDrives();
    bool MediumOpen() const;
    bool PlaylistFileChanged() const;
    // The playlist file changed and holds a list handed over to this instance.
    bool ListHandedOver();
    std::string SettingsFile() const;
};

extern TMainForm* MainForm;
