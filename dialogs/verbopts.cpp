#include "dialogs/verbopts.h"

Tkqchklist* kqchklist = nullptr;

Tkqchklist::Tkqchklist(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("kqchklist")); }
