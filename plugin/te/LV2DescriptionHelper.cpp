// The LV2 build step: JUCE's own program, run with the content this build made
// named in the environment, so the plug-in it loads finds its parameters
// without searching the user's folders or asking anyone. It then adds the
// plug-in's licence, which JUCE's description leaves out.

#include <cstdio>
#include <cstdlib>
#include <string>

#define main juceTurtleDumpMain
#include <juce_audio_plugin_client/LV2/juce_LV2TurtleDumpProgram.cpp>
#undef main

namespace {

// The plug-in is also typed doap:Project, the class doap:license (and the
// doap:maintainer and doap:release JUCE writes) belong to, so the schemas
// accept the statements.
bool appendLicence(const std::string& libraryPath)
{
    const auto slash = libraryPath.rfind('/');
    const std::string dspFile = (slash == std::string::npos ? std::string() : libraryPath.substr(0, slash + 1)) + "dsp.ttl";
    FILE* out = std::fopen(dspFile.c_str(), "a");
    if (out == nullptr) {
        std::fprintf(stderr, "juce_lv2_helper: cannot open %s\n", dspFile.c_str());
        return false;
    }
    std::fprintf(out, "<%s>\n\ta <http://usefulinc.com/ns/doap#Project> ;\n\t<http://usefulinc.com/ns/doap#license> <%s> .\n",
                 TESK_LV2_URI, TESK_LICENSE_URI);
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, const char** argv)
{
    setenv("TESK_CONTENT_FILE", TESK_BUILD_CONTENT, 1);
    const int result = juceTurtleDumpMain(argc, argv);
    if (result != 0 || argc < 2)
        return result;
    return appendLicence(argv[1]) ? 0 : 1;
}
