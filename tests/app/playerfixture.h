// The player's main window inside a test program, as the window tests drive it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main.h"
#include "support/launch.h"
#include "support/paths.h"
#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

// Waits up to `ms` for a top-level window whose caption begins with `prefix`.
inline uint32_t AwaitWindow(std::string_view prefix, int ms) {
    uint32_t window = 0;
    WaitUntil([&] { return (window = FindWindowByCaption(prefix)) != 0; }, ms);
    return window;
}

// The player's windows inside the test program, with its files in a folder of
// their own and sound going to a silent sink. Start-up looks for other players'
// windows on the X server, so these tests run one at a time ("OnDesktop").
class PlayerOnDesktop : public ::testing::Test {
protected:
    void SetUp() override { SetProgramPath(dir / "zurezoza"); }

    void UseSink(bool fast) {
        const char* sink = fast ? "fakesink sync=false" : "fakesink sync=true";
        setenv("ZUREZOZA_AUDIO_SINK", sink, 1);
        setenv("ZUREZOZA_VIDEO_SINK", sink, 1);
    }

    std::string Tone(const std::string& name, int ms) {
        const std::string path = dir / name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(MakeTone(path, ms, "wavenc")) << name;
        return path;
    }

    // Starts the main window as the program does with `arguments`, and records
    // the tracks it starts.
    void Start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), dir / "zurezoza");
        SetCommandLine(arguments);
        form = std::make_unique<TMainForm>();
        MainForm = form.get();
        QObject::connect(form.get(), &TMainForm::TrackStarted,
                         [this](const QString& file) { started.push_back(file.toStdString()); });
        form->show();
    }

    void TearDown() override { Finish(); }

    // Ends the play loop and closes the window, so that a test can start another.
    void Finish() {
        if (form) {
            form->Closing = true;
            form->Playing = false;
            WaitUntil([&] { return !form->LoopRunning; }, 5000);
            MainForm = nullptr;
            form.reset();
        }
    }

    bool AwaitLoopEnd(int ms) {
        return WaitUntil([&] { return !started.empty() && !form->LoopRunning; }, ms);
    }

    TempDir dir;
    std::unique_ptr<TMainForm> form;
    std::vector<std::string> started;
};
