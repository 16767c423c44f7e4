// Gives the tests' shared precompiled header a target of its own.
#include "pch.hpp"
