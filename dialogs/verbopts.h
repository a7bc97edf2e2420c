// The list chooser: shows a long list to search and choose one entry from.
#pragma once

#include <QDialog>

class Tkqchklist : public QDialog {
    Q_OBJECT

public:
    explicit Tkqchklist(QWidget* parent = nullptr);
};

extern Tkqchklist* kqchklist;
