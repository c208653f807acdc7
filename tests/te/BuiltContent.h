#pragma once
// The processor tests play the factory content the build made: its path comes
// in TESK_TEST_CONTENT and goes where the plug-in's content search looks first.

#include "plugin/te/ContentLocator.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tesk::test {

// Call inside ASSERT_NO_FATAL_FAILURE: fails when the build did not set the path.
inline void useBuiltContent()
{
    const char* content = std::getenv("TESK_TEST_CONTENT");
    ASSERT_NE(content, nullptr) << "the build sets TESK_TEST_CONTENT";
    setenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE, content, 1);
}

}  // namespace tesk::test
