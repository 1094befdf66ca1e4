#pragma once

#include <juce_core/juce_core.h>

/** A pseudo-terminal standing in for a serial device: the code under test
    opens the slave side by its path, exactly as it would open a real port,
    while the test writes the device's bytes into the master side.
    Not thread-safe; use it from one thread. */
class PseudoTerminal final
{
public:
    PseudoTerminal();
    ~PseudoTerminal();

    /** False when the system refused a pseudo-terminal. */
    bool isOpen() const noexcept { return masterFd >= 0; }

    /** The path that opens the device side, such as /dev/pts/3. */
    juce::String devicePath() const { return slavePath; }

    /** Sends bytes as the device would. Never waits for a reader: when the
        buffer between device and reader is full, the rest is lost and false
        is returned. */
    bool write (const juce::String& text);
    bool write (const void* data, size_t size);

    /** Unplugs the device: closes the master side, after which reads on the
        device side fail. */
    void unplug();

private:
    int masterFd = -1;
    int slaveKeepAliveFd = -1;
    juce::String slavePath;

    JUCE_DECLARE_NON_COPYABLE (PseudoTerminal)
};
