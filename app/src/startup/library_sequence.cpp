/*
 * Refuses everything unless the community library reports the expected nine remote clients. It
 * then starts each library in table order and, only when all started, hands each the hub in the
 * parent order. Clean-up walks its own order over every entry.
 */
#include "startup/library_sequence.h"

#include "kvo/debug.h"

namespace kvo::app {

const char* const kVersionMismatchText =
    "Sorry... Library Version does not matched to App!\n \t\t\t\t\t\t  Please Download New Version.";

int startupModules(const LibraryTable& table, Prompter& prompter, KvoHWnd hub)
{
    if (table.getMaxRemoteClientCount() != kExpectedMaxRemoteClients) {
        prompter.messageBox(0, kVersionMismatchText, "", MB_ICONINFORMATION);
        return 0;
    }
    for (const LibraryEntry& library : table.libraries) {
        if (library.startup(hub) == 0) {
            debugOutput("kavuno: %s did not start\n", library.name);
            return 0;
        }
    }
    for (int index : kUIParentOrder)
        table.libraries[index].setUIParent(hub);
    return 1;
}

void cleanupModules(const LibraryTable& table)
{
    for (int index : kCleanupOrder)
        table.libraries[index].cleanup();
}

} // namespace kvo::app
