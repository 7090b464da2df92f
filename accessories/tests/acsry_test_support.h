/*
 * Provides the test doubles and the fixture for the accessories library. app() makes the one
 * application object, settle() drains posted work, and frameOf and payloadText build and read
 * server frames. FakeServer, FakePeer and ScriptedChooser stand in for the module's ports,
 * recording every call and answering from fields the test sets. AcsryFixture points the module at
 * those doubles and a scripted prompter, the test calls start() to start the library, and the
 * destructor cleans up and unhooks them.
 */
#pragma once
// Fakes of the accessories' ports and a fixture that starts the library around them with a
// scripted prompter, on the offscreen platform.
#include "acsry_mngr_wnd.h"
#include "acsry_module.h"
#include "kvo/application.h"
#include "kvo/event_origin.h"
#include "kvo/prompter.h"
#include "kvo/server_frame.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/recording_window.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvo::acsry::test {

inline QApplication& app()
{
    // The application keeps references to argc and argv, so they are static and outlive every
    // test.
    static int argc = 1;
    static char name[] = "acsry_test";
    static char* argv[] = {name, nullptr};
    // The program's own application object: a loop or event pass that code from outside starts
    // fails the running test with the guard's report.
    static QApplication* a = [] {
        // Made once per process and never deleted, so every test shares it.
        auto* instance = new kvo::Application(argc, argv);
        kvo::setNestedLoopHandler([](const std::string& report) { ADD_FAILURE() << report; });
        return instance;
    }();
    return *a;
}

// Runs what is posted, and the deletions that windows closing themselves asked for.
inline void settle()
{
    kvo::test::pumpPosted();
    // sendPostedEvents with no event type leaves deferred deletions alone, so they are sent by
    // type here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Destructors run by those deletions can post more work, which this pass handles.
    kvo::test::pumpPosted();
}

inline std::string payloadText(const ServerFrame& frame)
{
    // The payload is not NUL-terminated; length alone bounds it.
    return std::string(reinterpret_cast<const char*>(frame.payload), frame.length);
}

inline ServerFrame frameOf(uint8_t code, uint8_t sub, const std::vector<std::string>& fields)
{
    ServerFrame f{};
    f.code = code;
    f.sub = sub;
    std::string payload;
    for (std::size_t i = 0; i < fields.size(); ++i)
        payload += fields[i] + (i + 1 == fields.size() ? '\x03' : '\x02');
    std::copy(payload.begin(), payload.end(), f.payload);
    f.length = uint16_t(payload.size());
    return f;
}

// A server that answers each request from a table keyed by code (the reply frame, or nothing
// for an exchange that fails) and holds a queue of pushes.
class FakeServer : public AcsryServerPort {
public:
    int exchange(const ServerFrame& request, ServerFrame& reply) override
    {
        // Every request is recorded, even one that then fails.
        requests.push_back(request);
        const auto it = replies.find(request.code);
        // A code with no entry and one marked by fail() both make the exchange fail with 0.
        if (it == replies.end() || !it->second)
            return 0;
        reply = *it->second;
        return 1;
    }
    int takeSegment(ServerFrame& frame) override
    {
        // Pushes come out in the order they were queued; 0 means none is waiting.
        if (pushes.empty())
            return 0;
        frame = pushes.front();
        pushes.pop_front();
        return 1;
    }
    void setManagerWindow(KvoHWnd window) override { registered.push_back(window); }
    void answer(uint8_t code, uint8_t status, const std::vector<std::string>& fields = {})
    {
        // A later answer for the same code replaces the earlier one.
        replies[code] = frameOf(code, status, fields);
    }
    void fail(uint8_t code) { replies[code] = std::nullopt; }

    std::vector<ServerFrame> requests;
    std::map<uint8_t, std::optional<ServerFrame>> replies;
    std::deque<ServerFrame> pushes;
    std::vector<KvoHWnd> registered;
};

class FakePeer : public AcsryPeerPort {
public:
    int maxRemoteClientCount() override { return maxCount; }
    void setManagerWindow(KvoHWnd window) override { registered.push_back(window); }
    std::string ownUserId() override { return ownId; }
    bool isMessageRejectUser(const std::string& userId) override { return userId == rejecting; }
    int sendFile(int slot, const char* path, int mode) override
    {
        sends.push_back({slot, path, mode});
        // The send is only recorded, and 0 is returned.
        return 0;
    }
    void sendFileCancel(int slot) override { sendCancels.push_back(slot); }
    void rcvFileCancel(int slot) override { receiveCancels.push_back(slot); }
    void sendProgress(int, int* percent, int* size) override
    {
        *percent = percentNow;
        *size = sizeK;
    }
    void receiveProgress(int, int* percent, int* size) override
    {
        *percent = percentNow;
        *size = sizeK;
    }
    void receiveFileName(int, char* sender, char* name) override
    {
        std::memset(sender, 0, RECEIVE_SENDER_SIZE);
        std::memset(name, 0, RECEIVE_NAME_SIZE);
        // The buffers are zeroed and filled one byte short of their size, so long aliases and
        // names arrive cut off but terminated.
        std::strncpy(sender, senderAlias.c_str(), RECEIVE_SENDER_SIZE - 1);
        std::strncpy(name, offeredName.c_str(), RECEIVE_NAME_SIZE - 1);
    }
    void setReceiveFolder(const char* folder) override { receiveFolder = folder; }

    struct Send {
        int slot;
        std::string path;
        int mode;
    };
    int maxCount = 9;
    std::string ownId = "ana", rejecting, senderAlias = "Ben", offeredName = "notes.txt", receiveFolder;
    int percentNow = 0, sizeK = 12;
    std::vector<Send> sends;
    std::vector<int> sendCancels, receiveCancels;
    std::vector<KvoHWnd> registered;
};

class ScriptedChooser : public FileChooser {
public:
    std::optional<std::string> openFile(QWidget*, const std::string& title, const std::string&,
                                        const std::string&) override
    {
        titles.push_back(title);
        return openAnswer;
    }
    std::optional<std::string> saveFile(QWidget*, const std::string& title, const std::string& suggested,
                                        const std::string&) override
    {
        titles.push_back(title);
        suggestions.push_back(suggested);
        return saveAnswer;
    }
    // The save dialog without a loop of its own (a received file's) answers at once, or, with
    // holdLaterSaves, only when the test calls what it held.
    void saveFileLater(QWidget* parent, const std::string& title, const std::string& suggested,
                       const std::string& filter, std::function<void(std::optional<std::string>)> chosen) override
    {
        // Without holding, the answer comes through saveFile at once and is recorded there.
        if (!holdLaterSaves) {
            chosen(saveFile(parent, title, suggested, filter));
            return;
        }
        titles.push_back(title);
        suggestions.push_back(suggested);
        // Held callbacks run only when the test calls them, so the test decides when the save is
        // answered.
        heldSaves.push_back(std::move(chosen));
    }
    std::optional<std::string> openAnswer, saveAnswer;
    std::vector<std::string> titles, suggestions;
    bool holdLaterSaves = false;
    std::vector<std::function<void(std::optional<std::string>)>> heldSaves;
};

// The library started on the fakes, its program folder a temporary one, its hub recorded.
class AcsryFixture : public ::testing::Test {
protected:
    // homeEnv_ is declared after home, so the temporary folder exists before KAVUNO_HOME is set to
    // it.
    AcsryFixture() : homeEnv_("KAVUNO_HOME", home.path())
    {
        app();
        setPrompter(&prompter);
        // The ports are set before start(), so the library starts on the doubles.
        AcsryModule& m = acsryModule();
        m.server = &server;
        m.peer = &peer;
        m.chooser = &chooser;
    }
    ~AcsryFixture() override
    {
        // Cleanup runs while the ports are still set; they are unhooked afterwards so the next
        // test starts clean.
        acsryCleanup();
        AcsryModule& m = acsryModule();
        m.server = nullptr;
        m.peer = nullptr;
        m.chooser = nullptr;
        m.observer = nullptr;
        // Work posted during cleanup runs before the prompter is unset.
        kvo::test::pumpPosted();
        setPrompter(nullptr);
    }
    void start()
    {
        // The hub and the own user are set only after a startup that returned 1.
        ASSERT_EQ(acsryStartup(0), 1);
        acsryModule().uiParent = hub.hwnd();
        acsryModule().ownUserId = "ana";
    }
    // Valid only after start().
    CAcsryMngrWnd& manager() { return *acsryManager(); }
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> out;
        // The texts of every prompt shown, in order.
        for (const auto& a : prompter.asked())
            out.push_back(a.text);
        return out;
    }

    kvo::test::TempDir home;
    FakeServer server;
    FakePeer peer;
    ScriptedChooser chooser;
    ScriptedPrompter prompter;
    kvo::test::RecordingWindow hub;

private:
    kvo::test::ScopedEnv homeEnv_;
};

} // namespace kvo::acsry::test
