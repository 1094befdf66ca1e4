#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Reads a child process's output line by line as it arrives. */
class ChildOutputLines
{
public:
    explicit ChildOutputLines (juce::ChildProcess& processToRead)
        : process (processToRead)
    {
    }

    /** The next complete line, or nothing once the output has ended. */
    std::optional<juce::String> next()
    {
        juce::MemoryOutputStream line;
        char c = 0;

        while (process.readProcessOutput (&c, 1) == 1)
        {
            if (c == '\n')
                return line.toString().trim();

            line.writeByte (c);
        }

        return std::nullopt;
    }

private:
    juce::ChildProcess& process;
};
