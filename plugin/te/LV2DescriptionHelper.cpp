// The LV2 build step: JUCE's own program, run with the content this build made
// named in the environment, so the plug-in it loads finds its parameters
// without searching the user's folders or asking anyone.

#include <cstdlib>

#define main juceTurtleDumpMain
#include <juce_audio_plugin_client/LV2/juce_LV2TurtleDumpProgram.cpp>
#undef main

int main(int argc, const char** argv)
{
    setenv("TESK_CONTENT_FILE", TESK_BUILD_CONTENT, 1);
    return juceTurtleDumpMain(argc, argv);
}
