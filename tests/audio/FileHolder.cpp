// file_holder: another program holding a file open, as an antivirus scanner
// or a sync client does on Windows. It opens the file for reading and shares
// it for writing and deleting, but not for reading, so that the program that
// is writing it may go on, but no one can open it to read it meanwhile.
//
// usage: file_holder <file> <milliseconds>
//
// Prints "holding" once the file is open, then holds it for that long.

#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: file_holder <file> <milliseconds>\n");
        return 2;
    }

    const auto file = CreateFileA (argv[1], GENERIC_READ, FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (file == INVALID_HANDLE_VALUE)
    {
        std::fprintf (stderr, "cannot open %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }

    std::printf ("holding\n");
    std::fflush (stdout);
    Sleep (static_cast<DWORD> (std::atoi (argv[2])));
    CloseHandle (file);
    return 0;
}
