// Makes the README's picture of the main window: the window plays the first
// piece of the demo with DJ and Jingles ticked, and a few seconds into the
// piece it is drawn into a PNG file. Run under an X server (scripts/screenshot
// starts one); sound goes to a silent sink.
//
//   zurezoza_screenshot DEMO_MUSIC_FOLDER OUTPUT.png
//
// The window's files (settings, playlist) go to a scratch folder, so neither
// the demo's nor the user's are touched.
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/application.h"
#include "app/main.h"
#include "support/paths.h"
#include "support/support.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DEMO_MUSIC_FOLDER OUTPUT.png\n", argv[0]);
        return 2;
    }
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=true", 1);
    setenv("ZUREZOZA_VIDEO_SINK", "fakesink sync=true", 1);
    // Full paths: the player makes the music's folder the current one.
    const std::string music =
        QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath().toStdString();
    const QString output = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();

    InitSupport(argc, argv);
    TApplication app(argc, argv);
    QTemporaryDir scratch;
    const std::string program = QDir(scratch.path()).filePath("zurezoza").toStdString();
    SetProgramPath(program);
    SetCommandLine({program, music});

    TMainForm form;
    MainForm = &form;
    int result = 1;
    QObject::connect(&form, &TMainForm::TrackStarted, &form, [&] {
        form.djmode->setChecked(true);
        form.jingleit->setChecked(true);
        // A few seconds in, the position and length show and the colours have moved.
        QTimer::singleShot(4000, &form, [&] {
            if (form.grab().save(output, "PNG")) {
                result = 0;
            } else {
                std::fprintf(stderr, "screenshot: could not write %s\n", qPrintable(output));
            }
            form.Closing = true;
            form.Playing = false;
            QTimer::singleShot(500, &app, &QApplication::quit);
        });
    });
    QTimer::singleShot(30000, &app, [&] {
        std::fprintf(stderr, "screenshot: the demo did not start playing\n");
        QApplication::exit(1);
    });
    form.show();
    app.exec();
    MainForm = nullptr;
    return result;
}
