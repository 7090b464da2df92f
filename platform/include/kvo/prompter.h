#pragma once
// Everything that asks the user (message boxes, the incoming connection and file offer
// dialogs) goes through one prompter: the Qt one shows dialogs, tests install a scripted one.
#include "kvo/export.h"
#include "kvo/window_handle.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace kvo {

// Message box styles and results with the system's numeric values.
constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
// The box's second button (No) takes Return, not its first (OK, Yes).
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

enum class PromptAnswer { Yes, No, Silent };

// What a box of the style answers when nobody can answer it: the safe choice (OK, No, Cancel).
KVO_EXPORT int unansweredResult(unsigned style);

// Lets whoever asked take a question back once it no longer waits for the answer (its time ran
// out, its reason went away): the prompter closes the dialog, so no answer is given on a dialog
// whose question is gone. done is then called with Silent, or not at all. Any thread.
class KVO_EXPORT PromptWithdrawal {
public:
    void withdraw();
    bool withdrawn() const;
    // The prompter's part: close runs once, at withdraw(), on the thread that withdraws (at
    // once when the question was already withdrawn).
    void onWithdraw(std::function<void()> close);

private:
    mutable std::mutex mutex_;
    bool withdrawn_ = false;
    std::function<void()> close_;
};

// Lets whoever asked change what a standing box says (the names of what waits) without closing
// it. The words are read from the asker's source only when somebody reads them, and the prompter
// hears of a change at most once a pace: a flood that changes them at every request costs the
// window a few new texts a second, not one each. The user-interface thread.
class KVO_EXPORT PromptText : public std::enable_shared_from_this<PromptText> {
public:
    PromptText(std::function<std::string()> source, uint32_t paceMs);
    // The source's words now.
    const std::string& text() const;
    // The source's words changed: the prompter hears of it at once when it heard nothing for a
    // pace, else once at the end of the pace, with the words then.
    void changed();
    // The prompter's part: called with each new text while the box stands.
    void onChange(std::function<void(const std::string&)> change) { change_ = std::move(change); }

private:
    void tell();

    std::function<std::string()> source_;
    uint32_t paceMs_;
    mutable std::string text_;
    mutable bool stale_ = true;
    std::string told_;
    int64_t toldAtMs_ = -1;
    bool tellAsked_ = false;
    std::function<void(const std::string&)> change_;
};

struct PromptRequest {
    std::string kind;    // e.g. "connect-request", "file-offer"
    std::string caption;
    std::string text;
    uint32_t timeoutMs = 0; // 0: waits for the user
    std::shared_ptr<PromptWithdrawal> withdrawal; // may be empty: the question is never taken back
    // A question (Yes, No) or, with MB_OK, a notice whose OK answers Yes.
    unsigned style = MB_YESNO | MB_ICONQUESTION;
    // Where the box stands among the boxes open beside it (0 the first); boxes of different
    // places do not cover each other.
    int place = 0;
    // The buttons' texts where they are not the standard ones (empty: "Yes"/"No" or "OK").
    std::string yesText{}, noText{};
    // May be empty: the text stays as asked.
    std::shared_ptr<PromptText> liveText{};
    // Shown at once even where the screen has no free place for it (over other boxes, in the
    // middle): the program's last word, which nothing after it would show.
    bool anywhere{};
    // Shown now, before the boxes that wait their turn (those the user's own dialog pushed aside
    // among them), where a place is free: a question whose time runs as it waits.
    bool atOnce{};
    // Who asks, as the program knows him: the connection his question came over (a slot taken
    // anew is somebody else), never a name he gives himself, which anybody may give; empty when
    // nobody in particular. A question he takes back leaves its place to his next question of
    // the kind alone, and one he asks anew within its time-out waits behind what waits.
    std::string sender{};
    // What the notice of what waits calls him (a peer's alias); empty: sender.
    std::string senderName{};
};

class KVO_EXPORT Prompter {
public:
    virtual ~Prompter();
    // Modal; returns IDOK, IDYES, IDNO or IDCANCEL.
    virtual int messageBox(KvoHWnd owner, std::string_view text, std::string_view caption, unsigned style) = 0;
    // Modeless: done runs later on the calling thread with Yes or No; Silent when the dialog
    // timed out, was closed or was withdrawn. A prompter may also never call done (the user
    // stays silent). An answer given on the dialog reaches done before anything the calling
    // thread is told after it, so a time-out that follows a click cannot overtake it.
    virtual void ask(const PromptRequest& request, std::function<void(PromptAnswer)> done) = 0;
    // As ask, but only where the box finds a place of its own on the screen now (covering no
    // other box and nothing the user works in): false, and nothing asked, when none is free.
    // The program's own prompter keeps the place of a question shown at once that its sender
    // takes back for his next question of the kind, and for no other box, for kTakenBackHold
    // (kvo/outside_boxes.h); once it lets such a place go it calls outsideRoomChanged(), as a
    // place may be free.
    virtual bool tryAsk(const PromptRequest& request, std::function<void(PromptAnswer)> done)
    {
        ask(request, std::move(done));
        return true;
    }
};

// The process-wide prompter. Its message boxes run an event loop of their own only for the
// user's own input (kvo/event_origin.h); asked from outside, a box is shown without one by the
// outside boxes' keeper (kvo/outside_boxes.h), a notice answered OK at once and a question not
// asked (its safe answer): what outside asks goes through the keeper with a callback.
KVO_EXPORT Prompter& prompter();
// The prompter that shows boxes: the Qt one unless a test installed another (nullptr restores it).
KVO_EXPORT Prompter& installedPrompter();
KVO_EXPORT void setPrompter(Prompter* prompter);

// A window that something outside the user opens without a loop of its own (the file dialog of
// what a peer sent, a short message's window) stays answerable whatever the user opens, as the
// prompter's boxes do: while a modal dialog of the user's blocks every other window, the window
// stands as that dialog's own. It opens where no box from outside stands when the screen has
// room (else the boxes stay above it), and takes no key from what the user is typing until he
// clicks into it: keys that reach it before go back to where he was typing. Called before the
// window is shown, on the user-interface thread.
KVO_EXPORT void keepAnswerableBesideModals(QWidget* window);

// Answers from a script, in order; records what was asked. Message boxes take the message box
// script, asks the ask script and, when that is empty, the message box script (a box that runs
// no loop answers as a message box would). An empty script answers message boxes and notices
// (asks of style MB_OK) with OK and leaves questions silent (done is not called).
class KVO_EXPORT ScriptedPrompter : public Prompter {
public:
    struct Asked {
        std::string kind, caption, text;
        unsigned style = 0;
        std::string yesText{}, noText{};
    };
    void scriptMessageBox(int result);
    void scriptAnswer(PromptAnswer answer);
    std::vector<Asked> asked() const;

    int messageBox(KvoHWnd owner, std::string_view text, std::string_view caption, unsigned style) override;
    void ask(const PromptRequest& request, std::function<void(PromptAnswer)> done) override;

private:
    mutable std::mutex mutex_;
    std::deque<int> boxResults_;
    std::deque<PromptAnswer> answers_;
    std::vector<Asked> asked_;
};

} // namespace kvo
