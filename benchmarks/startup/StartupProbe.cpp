// Times a GUI program from process start to its window being mapped on the
// X display: records the time, starts the program, waits for the X server to
// map a top-level window that is (or holds) a window of the given name, and
// prints the seconds in between; then ends the program.
//
// usage: pinnavox-startup-probe <window name> <timeout seconds> <program> [arguments...]
// Prints "<seconds>" on success; exits 1 on a time-out or a program that ends
// first, 2 on bad arguments or no display.
//
// Events, not polling: the probe sleeps in select() on the X connection, so it
// takes no processor time from the program it is timing. Under a reparenting
// window manager the map that counts is that of the frame around the
// program's window (what the user sees appear); without one, the window's own.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// WM_NAME, whatever its encoding (JUCE writes UTF8_STRING, which
// XFetchName does not read); the names compared here are plain ASCII.
bool hasName (Display* display, Window window, const std::string& name)
{
    XTextProperty property {};

    if (XGetWMName (display, window, &property) == 0 || property.value == nullptr)
        return false;

    const std::string windowName (reinterpret_cast<const char*> (property.value), property.nitems);
    XFree (property.value);
    return windowName == name;
}

// The window itself or any window below it carries the name.
bool holdsNamedWindow (Display* display, Window window, const std::string& name, int depth = 0)
{
    if (hasName (display, window, name))
        return true;

    if (depth > 3)
        return false;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return false;

    auto found = false;

    for (unsigned int i = 0; i < count && ! found; ++i)
        found = holdsNamedWindow (display, children[i], name, depth + 1);

    if (children != nullptr)
        XFree (children);

    return found;
}

int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0; // a window may vanish between the event and the query
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s <window name> <timeout seconds> <program> [arguments...]\n", argv[0]);
        return 2;
    }

    const std::string name = argv[1];
    const auto timeout = std::chrono::duration<double> (std::atof (argv[2]));

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 2;
    }

    XSetErrorHandler (ignoreXErrors);
    const auto root = DefaultRootWindow (display);
    XSelectInput (display, root, SubstructureNotifyMask);
    XSync (display, False);

    const auto start = std::chrono::steady_clock::now();
    const auto child = fork();

    if (child == 0)
    {
        execvp (argv[3], argv + 3);
        std::perror (argv[3]);
        _exit (127);
    }

    auto result = 1;
    const auto connection = ConnectionNumber (display);

    for (;;)
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == MapNotify && holdsNamedWindow (display, event.xmap.window, name))
            {
                const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
                std::printf ("%.4f\n", elapsed.count());
                result = 0;
                break;
            }
        }

        if (result == 0)
            break;

        if (waitpid (child, nullptr, WNOHANG) == child)
        {
            std::fprintf (stderr, "%s ended before its window appeared\n", argv[3]);
            XCloseDisplay (display);
            return 1;
        }

        const auto left = timeout - (std::chrono::steady_clock::now() - start);

        if (left.count() <= 0.0)
        {
            std::fprintf (stderr, "no window named \"%s\" within %s s\n", name.c_str(), argv[2]);
            break;
        }

        fd_set readable;
        FD_ZERO (&readable);
        FD_SET (connection, &readable);
        timeval wait { 0, 20000 }; // also notice a program that ends
        select (connection + 1, &readable, nullptr, nullptr, &wait);
    }

    kill (child, SIGTERM);
    waitpid (child, nullptr, 0);
    XCloseDisplay (display);
    return result;
}
