/*
 * Routes debug and error text to the installed sink, or else prints it to standard output,
 * flushing each line so it appears at once.
 */
#include "engine/model/TextSink.h"

#include <atomic>
#include <cstdio>

namespace tarvo {
namespace {

std::atomic<ITextSink*> g_sink{nullptr};

void printLine(char const* text, int line) {
    if (text == nullptr)
        text = "";
    if (line >= 0)
        std::printf(" %s (line: %d)\n", text, line);
    else
        std::printf("%s\n", text);
    std::fflush(stdout);
}

}  // namespace

void debugText(char const* text, int line) {
    // The acquire load pairs with the exchange in setTextSink, so a sink installed on another
    // thread is seen fully built.
    if (ITextSink* sink = g_sink.load(std::memory_order_acquire))
        sink->debugText(text ? text : "", line);
    else
        printLine(text, line);
}

void errorText(char const* text, int line) {
    if (ITextSink* sink = g_sink.load(std::memory_order_acquire))
        sink->errorText(text ? text : "", line);
    else
        printLine(text, line);
}

ITextSink* setTextSink(ITextSink* sink) {
    return g_sink.exchange(sink, std::memory_order_acq_rel);
}

}  // namespace tarvo
