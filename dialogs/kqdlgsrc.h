// The prompt dialog: asks the user for a text or a number.
#pragma once

#include <QDialog>

class Tkqgrabstr : public QDialog {
    Q_OBJECT

public:
    explicit Tkqgrabstr(QWidget* parent = nullptr);
};

extern Tkqgrabstr* kqgrabstr;
