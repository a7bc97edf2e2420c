// The video window: shows a video at its own size while it plays.
#pragma once

#include <QWidget>

class Tdsp : public QWidget {
    Q_OBJECT

public:
    explicit Tdsp(QWidget* parent = nullptr);
};

extern Tdsp* dsp;
