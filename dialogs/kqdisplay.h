// The text display window: shows a long text to read, search and print.
#pragma once

#include <QDialog>

class Tkqdsply : public QDialog {
    Q_OBJECT

public:
    explicit Tkqdsply(QWidget* parent = nullptr);
};

extern Tkqdsply* kqdsply;
