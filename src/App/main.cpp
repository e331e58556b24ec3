#include "App/CrashReportBox.h"
#include "Win32/CrashReporter.h"
#include "Win32/DocumentFileTypes.h"

#include <cstdio>
#include <cstring>

// The process entry. The crash reporter comes first, before any other code
// of the program runs; a crashed copy of the program starts this one with
// "--show-crash-report FILE" to show its report, which is answered before
// anything else. Then the document types are registered with the desktop,
// at every start, and the program proper begins.
int main(int argc, char** argv)
{
    installCrashReporter(true);
    if (argc == 3 && std::strcmp(argv[1], "--show-crash-report") == 0)
        return showCrashReportBox(argc, argv, argv[2]);

    registerDocumentFileTypes();

    // Until the user interface exists the program says so and exits
    // cleanly, so `make run` works.
    std::puts("Velmora: the user interface is not built yet; the core libraries and their tests are.");
    return 0;
}
