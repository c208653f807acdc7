// SPDX-License-Identifier: GPL-3.0-or-later
// The JUCE message manager lives on the main thread for the whole run; the
// tests run headless and never see the real home or XDG folders.

#include "TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    tesk::test::IsolatedEnvironment wholeRun;  // first: JUCE must never see the caller's display
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
