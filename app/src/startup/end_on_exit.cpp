#include "startup/end_on_exit.h"

#include "startup/program_settings.h"

#include "kvo/debug.h"
#include "kvo/program_end.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

namespace kvo::app {
namespace {

std::atomic<EndOnExit*> current{nullptr};
std::atomic<bool> registered{false};
pthread_t owner;

} // namespace

EndOnExit::EndOnExit(std::function<void()> keep) : keep_(std::move(keep))
{
    // exit runs its handlers newest first, static destructors among them. Registered here, once
    // per process, this one runs before the destructors of the statics made before it (those
    // the libraries made at start-up, the hub's prompter and secret store) but after those of
    // statics made later (one first used later in the run, a module loaded later): what keep
    // uses must exist before the first EndOnExit is made.
    if (!registered.exchange(true))
        on_exit(&EndOnExit::onExit, nullptr);
    owner = pthread_self();
    current = this;
}

EndOnExit::~EndOnExit()
{
    current = nullptr;
}

void EndOnExit::onExit(int status, void*)
{
    // Whatever path this is (the end of main too), what follows is bounded.
    endProcessWithin(kExitBoundMs, status);
    EndOnExit* during = current.exchange(nullptr);
    // From another thread, main's goes on using the hub: closing it here would pull it from
    // under that thread. The bound alone holds then.
    if (!during || !pthread_equal(owner, pthread_self()))
        return;
    debugOutput("kavuno: ended from inside the loop (status %d)\n", status);
    endProgram();
    during->keep_();
    // The peers are told and the network threads stopped; the rest of this exit would tear
    // the libraries' statics (windows among them) down under a toolkit that has partly gone
    // already: nothing of ours is left to do.
    runProcessEndStops();
    // What the libraries saved on the way here is the settings files' last word: on the disk
    // before the process goes, or the status says it was not kept.
    const int kept = writeSettingsLeftAtEnd(status);
    std::fflush(nullptr);
    ::_exit(endStatus(kept));
}

} // namespace kvo::app
