#include "app/disply.h"

Tdsp* dsp = nullptr;

Tdsp::Tdsp(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("dsp")); }
