// The main window: the player's one permanent window, owner of the player's state.
#pragma once

#include <QTimer>
#include <QWidget>

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);

    // Once, 200 ms after construction: the start-up sequence.
    void Timer5Timer();

    QTimer Timer5;

private:
    void CreateTimers();
};

extern TMainForm* MainForm;
