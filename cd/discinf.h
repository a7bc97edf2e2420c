// The disc information window: the freeDB entry of the disc in the drive.
#pragma once

#include <QWidget>

class Tdscinf : public QWidget {
    Q_OBJECT

public:
    explicit Tdscinf(QWidget* parent = nullptr);
};

extern Tdscinf* dscinf;
