// The content prompt on a real X server (Xvfb, no window manager), in the
// processor's own process as a host would run it: the message comes first
// and the chooser only after it was dismissed; an X error from a dialog never
// ends the process; destroying the processor with either dialog open closes
// it safely. Run by XvfbRun.sh, which starts the server and sets DISPLAY.

#include "TestSupport.h"

#include "plugin/base/Prompter.h"
#include "plugin/base/X11ErrorGuard.h"
#include "plugin/te/ContentLocator.h"
#include "plugin/te/ZeravuzAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::string display;
}

namespace tesk::test {
namespace {

class ContentPromptTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(display.empty()) << "XvfbRun.sh sets DISPLAY";
        setenv("DISPLAY", display.c_str(), 1);
        // Nowhere to find content: the processor asks.
        setenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE, "/nonexistent/TEInstrument.blob", 1);
    }
    void TearDown() override
    {
        prompter().closeDialogs();
        pumpMessages(50);
        unsetenv(ContentLocator::CONTENT_ENVIRONMENT_VARIABLE);
    }

    static juce::AlertWindow* openMessage()
    {
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent(0);
        return dynamic_cast<juce::AlertWindow*>(modal);
    }
};

TEST_F(ContentPromptTest, TheMessageComesFirstAndGoesWithTheProcessor)
{
    auto processor = std::make_unique<ZeravuzAudioProcessor>();
    processor->initializeAllParameters();
    pumpMessages(500);  // the window maps; without a window manager X answers with errors
    EXPECT_EQ(prompter().openDialogs(), 1) << "the message alone, no chooser yet";
    EXPECT_NE(openMessage(), nullptr);
    std::printf("X errors reported and survived: %d\n", X11ErrorGuard::errorsSeen());

    processor.reset();
    EXPECT_EQ(prompter().openDialogs(), 0);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    pumpMessages(200);
}

TEST_F(ContentPromptTest, TheChooserFollowsTheMessageAndGoesWithTheProcessor)
{
    auto processor = std::make_unique<ZeravuzAudioProcessor>();
    processor->initializeAllParameters();
    pumpMessages(300);
    auto* message = openMessage();
    ASSERT_NE(message, nullptr);
    message->exitModalState(1);  // the user presses OK
    pumpMessages(500);
    EXPECT_EQ(prompter().openDialogs(), 1) << "the chooser is open now";
    EXPECT_EQ(openMessage(), nullptr);

    processor.reset();  // the host releases the plug-in with the chooser open
    EXPECT_EQ(prompter().openDialogs(), 0);
    pumpMessages(200);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

}  // namespace
}  // namespace tesk::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (const char* value = std::getenv("DISPLAY"))
        display = value;
    juce::ScopedJuceInitialiser_GUI juce;
    tesk::test::IsolatedEnvironment wholeRun;
    return RUN_ALL_TESTS();
}
