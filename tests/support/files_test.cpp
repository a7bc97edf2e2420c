#include "support/files.h"

#include <gtest/gtest.h>
