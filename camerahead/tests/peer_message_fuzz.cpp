// Camera head messages come from peers: any bytes from any slot, on either side of a remote
// control, must leave the library sound.
#include "fake_head_ports.h"
#include "remote_control.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kvo::head;
    if (size < 1)
        return 0;
    test::FakeHeadPorts ports;
    HeadSettings settings;
    settings.allowRemote = 1;
    settings.passwordRecord = "00112233445566778899aabbccddeeff:" + std::string(64, '0');
    HeadEngine engine(ports);
    CameraHeadRecord recs[KVO_HEAD_RECORDS]{};
    engine.setRecords(recs);
    engine.onReply({REPLY_CENTRE, 46, 40});
    RemoteControl remote(ports, engine, settings);
    ports.remote = &remote;
    remote.connect(1, data[0] % 9);
    const int slot = data[0] % 10;
    remote.onMessage(slot, data + 1, unsigned(size - 1));
    // The same bytes as the user's own record (after the kind byte): whatever the main program's
    // record holds, the head stays within its range.
    if (size >= 2 + sizeof(CameraHeadRecord)) {
        std::memcpy(&recs[0], data + 2, sizeof(CameraHeadRecord));
        engine.runCommand(recs[0], true);
    }
    // Let what the message started run for a while.
    for (int i = 0; i < 200 && !ports.timers.empty(); ++i) {
        const uintptr_t id = ports.timers.begin()->first;
        if (id == TIMER_CONNECT_WAIT || id >= TIMER_WRONG_PASSWORD_BASE)
            remote.onTimer(id);
        else
            engine.onTimer(id);
    }
    return 0;
}
