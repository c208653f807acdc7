/*
 * Installs itself as the engine's text sink on construction and restores the previous sink on
 * destruction, so captures can nest. Each debug or error message goes to its own string as one
 * line, with a line-number suffix when the number is non-negative.
 */
#pragma once
// Captures everything the engine prints through its text sinks while alive.

#include <string>

#include "engine/model/TextSink.h"

class TextCapture : public tarvo::ITextSink {
public:
    TextCapture() { previous_ = tarvo::setTextSink(this); }
    ~TextCapture() override { tarvo::setTextSink(previous_); }

    void debugText(char const* text, int line) override { add(debug, text, line); }
    void errorText(char const* text, int line) override { add(error, text, line); }

    std::string all() const { return debug + error; }

    std::string debug;
    std::string error;

private:
    static void add(std::string& to, char const* text, int line) {
        to += text;
        if (line >= 0)
            to += " (line: " + std::to_string(line) + ")";
        to += "\n";
    }
    tarvo::ITextSink* previous_ = nullptr;
};
