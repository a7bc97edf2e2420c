#include "support/reports.h"

#include <gtest/gtest.h>
