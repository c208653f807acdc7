#pragma once
// Which sample names this product accepts. Samples come from the content
// container only; a name beginning with "<" (a file path) or ">" (a path the
// content resolves) would make the sample constructor open a file named by
// outside data, so such names are refused wherever a description or a path
// can introduce one.
//
// Threads: pure functions, any thread.

#include <string>

namespace tarvo {

// True for a name that would be read from outside the container.
bool namesFileOutsideContent(char const* sampleName);
// True for the parameters whose text is a sample name.
bool isSampleNameParameter(char const* parameterName);
// The first sample name in a description text that names a file outside the
// container, or empty when there is none.
std::string firstOutsideSampleName(char const* description);

}  // namespace tarvo
