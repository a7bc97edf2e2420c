#include "dialogs/kqdlgsrc.h"

Tkqgrabstr* kqgrabstr = nullptr;

Tkqgrabstr::Tkqgrabstr(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("kqgrabstr")); }
