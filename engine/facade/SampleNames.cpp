#include "engine/facade/SampleNames.h"

#include <cstring>
#include <vector>

#include "engine/model/Description.h"

namespace tarvo {
namespace {

std::string unescaped(JSON const& token) {
    std::string text(size_t(token.length) + 1, '\0');
    token.unescape(text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

}  // namespace

bool namesFileOutsideContent(char const* sampleName) {
    if (sampleName == nullptr)
        return false;
    // Leading blanks are skipped the way a reader of the name might.
    while (*sampleName == ' ' || *sampleName == '\t')
        ++sampleName;
    return *sampleName == '<' || *sampleName == '>';
}

bool isSampleNameParameter(char const* parameterName) {
    return parameterName != nullptr && (std::strcmp(parameterName, "Sample") == 0 || std::strcmp(parameterName, "Impulse") == 0);
}

std::string firstOutsideSampleName(char const* description) {
    if (description == nullptr)
        return {};
    // Walks the tokens with a stack of open containers; inside an object the
    // tokens alternate between member name and value.
    struct Level {
        bool object;
        bool expectName;
        std::string name;
    };
    std::vector<Level> levels;
    JSON json;
    char const* cursor = description;
    while (json.parse(&cursor) != JSON::End) {
        bool const inObject = !levels.empty() && levels.back().object;
        if (inObject && levels.back().expectName) {
            if (json.token == JSON::ObjectEnd) {
                levels.pop_back();
                continue;
            }
            if (json.token != JSON::String)
                return {};  // not a description the reader would accept either
            levels.back().name = unescaped(json);
            levels.back().expectName = false;
            continue;
        }
        std::string const memberName = inObject ? levels.back().name : std::string();
        if (inObject)
            levels.back().expectName = true;
        switch (json.token) {
        case JSON::ObjectStart: levels.push_back({true, true, {}}); break;
        case JSON::ArrayStart: levels.push_back({false, false, memberName}); break;
        case JSON::ArrayEnd:
        case JSON::ObjectEnd:
            if (!levels.empty())
                levels.pop_back();
            break;
        case JSON::String: {
            // Inside an array the member name is the array's.
            std::string const& owner = inObject ? memberName : (levels.empty() ? memberName : levels.back().name);
            std::string const value = unescaped(json);
            if (isSampleNameParameter(owner.c_str()) && namesFileOutsideContent(value.c_str()))
                return value;
            break;
        }
        default: break;
        }
    }
    return {};
}

}  // namespace tarvo
