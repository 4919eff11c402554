// GoogleTest for the tests' precompiled header (after pch.h).
#pragma once
#ifdef __cplusplus
#include <gtest/gtest.h>
#endif
