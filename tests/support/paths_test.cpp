#include "support/paths.h"

#include <gtest/gtest.h>
