#include "dialogs/kqfnddlg.h"

Tkqfind* kqfind = nullptr;

Tkqfind::Tkqfind(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("kqfind")); }
