// The find dialog: searches a text up or down with wildcards or kqre: expressions.
#pragma once

#include <QDialog>

class Tkqfind : public QDialog {
    Q_OBJECT

public:
    explicit Tkqfind(QWidget* parent = nullptr);
};

extern Tkqfind* kqfind;
