#pragma once
// The engine's two text sinks. Engine code reports through these and never
// throws across its interfaces. By default both print to standard output:
// " <text> (line: N)" and a line feed when a line number is given, else the
// text and a line feed. A host or a test may install its own sink.
//
// Threads: callable from any thread; installing a sink is a single atomic store.

namespace tarvo {

class ITextSink {
public:
    virtual ~ITextSink() = default;
    virtual void debugText(char const* text, int line) = 0;
    virtual void errorText(char const* text, int line) = 0;
};

void debugText(char const* text, int line = -1);
void errorText(char const* text, int line = -1);

// Installs a sink (null restores standard output); returns the previous one.
ITextSink* setTextSink(ITextSink* sink);

}  // namespace tarvo
