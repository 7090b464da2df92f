/*
 * Holds the single manager window behind the exports. Start-up binds the kernel port and devices
 * that are not yet set, checks the kernel, and makes a fresh manager window. Clean-up unregisters
 * that window and destroys it.
 */
#include "midi_library.h"

#include "kvo/prompter.h"
#include "midi_mngr_wnd.h"

#include <memory>

namespace kvo::midi {
namespace {
std::unique_ptr<CMidiMngrWnd> g_manager;
}

MidiModule& midiModule()
{
    static MidiModule module;
    return module;
}

CMidiMngrWnd* midiManager()
{
    return g_manager.get();
}

int midiStartup(KvoHWnd parent)
{
    MidiModule& m = midiModule();
    if (!m.kernel)
        m.kernel = &peerKernelPort();
    // The start-up goes on only when the kernel reports exactly 9. Any other count shows the box
    // and returns 0 without making a window.
    if (m.kernel->maxRemoteClientCount() != 9) {
        kvo::prompter().messageBox(parent, "Sorry... Library Version does not matched(Midi Manager) !", "", kvo::MB_OK);
        return 0;
    }
    if (!m.devices.openOut)
        m.devices = defaultSequencerDevices();
    m.sendInfo = SelectiveSendInfo{};
    // The old window must be destroyed first. Its destructor clears the file list and the manager
    // handle, and run after the new constructor it would wipe what that constructor just set.
    g_manager.reset();
    g_manager = std::make_unique<CMidiMngrWnd>(parent, m);
    return g_manager->hwnd() != 0;
}

int midiCleanup()
{
    MidiModule& m = midiModule();
    if (m.kernel)
        m.kernel->setManagerWindow(0);
    const bool had = g_manager != nullptr;
    g_manager.reset();
    return had ? 1 : 0;
}

int midiShowPlayer()
{
    return g_manager ? g_manager->ShowPlayer(true) : 0;
}

} // namespace kvo::midi
