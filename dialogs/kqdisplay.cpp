#include "dialogs/kqdisplay.h"

Tkqdsply* kqdsply = nullptr;

Tkqdsply::Tkqdsply(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("kqdsply")); }
