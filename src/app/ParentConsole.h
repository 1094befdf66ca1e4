#pragma once

/** Where what the app prints goes when it is started from a terminal.

    A Windows program built for the windowed subsystem, as the app is, starts
    without a console: what it writes to stdout and stderr is lost, even when
    a terminal started it. This attaches the process to the console of the
    program that started it, if that has one, and points stdout and stderr
    there, unless they were redirected (to a file or a pipe), which keeps
    them as they are. Started from Explorer there is no such console and
    nothing changes. (JUCE does the same for programs built with Visual
    Studio, but not for MinGW builds such as ours.)

    The terminal does not wait for a windowed program: its prompt may come
    back before the app's output, which then follows it.

    Elsewhere a program always has the standard streams it was given, and
    this does nothing. Call it first thing, before anything is printed. */
void attachToParentConsole();
