// Precompiled for every test suite: the program's shared header and the test
// framework's, which every test file includes.
#pragma once

#include "../../src/pch.hpp"

#include <gtest/gtest.h>
