#include "cd/discinf.h"

Tdscinf* dscinf = nullptr;

Tdscinf::Tdscinf(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("dscinf")); }
