/*
 * Implements the driver's file-transfer commands and the prompter that holds file offer dialogs
 * open. OfferPrompter sits in front of the scripted prompter and passes it every message box and
 * every request except those of kind "file-offer". It queues the completion callback of each file
 * offer and prints an "asked" line for it. The "answer" command completes the oldest queued offer.
 * installOfferPrompter must run before any transfer command or offer arrives, because gPrint and
 * gOffers stay null until it does.
 */
#include "transfer_commands.h"

#include "json_text.h"
#include "kvoCKernel.h"

#include <deque>
#include <functional>

namespace peer_driver {

const char* const kTransferUsage =
    "File transfer:\n"
    "  sendfile SLOT PATH [MODE]   BvCKernel_SendFile (MODE 0 file, 1 presentation)\n"
    "  sendcancel SLOT | rcvcancel SLOT   cancel a send or a receive\n"
    "  answer yes|no|silent        answer the oldest open file offer dialog\n"
    "  savedir FOLDER              BvCKernel_SetRcvFileSaveDir\n"
    "  progress SLOT | rcvname SLOT   the transfer's progress, the offered file and its sender\n"
    "Output: asked (kind, text) when an offer dialog opens, sendfile (result), answered (open),\n"
    "progress (send, sendK, receive, receiveK), rcvname (alias, name).";

namespace {

// Set by installOfferPrompter. It must be set before ask or runTransferCommand prints.
Print gPrint = nullptr;

class OfferPrompter : public kvo::Prompter {
public:
    explicit OfferPrompter(kvo::ScriptedPrompter& scripted) : scripted_(scripted) {}

    int messageBox(KvoHWnd owner, std::string_view text, std::string_view caption, unsigned style) override
    {
        return scripted_.messageBox(owner, text, caption, style);
    }
    // Only requests of kind "file-offer" are held. Their callbacks wait in open_ in arrival order,
    // and nothing answers them until the "answer" command does.
    void ask(const kvo::PromptRequest& request, std::function<void(kvo::PromptAnswer)> done) override
    {
        if (request.kind != "file-offer") {
            scripted_.ask(request, std::move(done));
            return;
        }
        open_.push_back(std::move(done));
        gPrint("{\"event\":\"asked\",\"kind\":" + kvo::test::jsonText(request.kind) + ",\"caption\":" + kvo::test::jsonText(request.caption) +
               ",\"text\":" + kvo::test::jsonText(request.text) + "}");
    }
    // Returns false when no offer is open. The oldest callback is moved out and removed from the
    // queue before it runs, so an offer it opens joins the queue cleanly.
    bool answer(kvo::PromptAnswer answer)
    {
        if (open_.empty())
            return false;
        auto done = std::move(open_.front());
        open_.pop_front();
        done(answer);
        return true;
    }

private:
    kvo::ScriptedPrompter& scripted_;
    std::deque<std::function<void(kvo::PromptAnswer)>> open_;
};

OfferPrompter* gOffers = nullptr;

} // namespace

void installOfferPrompter(kvo::ScriptedPrompter& scripted, Print print)
{
    gPrint = print;
    // The function-local static is built once. A second call would reuse it with the first call's
    // scripted prompter but still reset gPrint.
    static OfferPrompter offers(scripted);
    gOffers = &offers;
    kvo::setPrompter(&offers);
}

bool runTransferCommand(const std::string& command, std::istream& in)
{
    // Stays -1 for any command whose slot word is missing.
    int slot = -1;
    if (command == "sendfile") {
        std::string path;
        int mode = 0;
        in >> slot >> path >> mode;
        gPrint("{\"event\":\"sendfile\",\"result\":" + std::to_string(BvCKernel_SendFile(slot, path.c_str(), mode)) + "}");
    } else if (command == "sendcancel") {
        in >> slot;
        BvCKernel_SendFileCancel(slot);
    } else if (command == "rcvcancel") {
        in >> slot;
        BvCKernel_RcvFileCancel(slot);
    } else if (command == "answer") {
        std::string word;
        in >> word;
        // Any word other than "yes" or "no" counts as Silent.
        const kvo::PromptAnswer answer = word == "yes" ? kvo::PromptAnswer::Yes
                                         : word == "no" ? kvo::PromptAnswer::No
                                                        : kvo::PromptAnswer::Silent;
        // open is 0 when no offer dialog was waiting, or when no offer prompter has been
        // installed.
        const bool open = gOffers && gOffers->answer(answer);
        gPrint("{\"event\":\"answered\",\"open\":" + std::to_string(open ? 1 : 0) + "}");
    } else if (command == "savedir") {
        std::string folder;
        in >> folder;
        BvCKernel_SetRcvFileSaveDir(folder.c_str());
    } else if (command == "progress") {
        in >> slot;
        // Preset to -1 so the printed line shows which values the kernel left unset.
        int send = -1, sendK = -1, receive = -1, receiveK = -1;
        BvCKernel_GetSndFileProgress(slot, &send, &sendK);
        BvCKernel_GetRcvFileProgress(slot, &receive, &receiveK);
        gPrint("{\"event\":\"progress\",\"slot\":" + std::to_string(slot) + ",\"send\":" + std::to_string(send) +
               ",\"sendK\":" + std::to_string(sendK) + ",\"receive\":" + std::to_string(receive) +
               ",\"receiveK\":" + std::to_string(receiveK) + "}");
    } else if (command == "rcvname") {
        in >> slot;
        // Zero-filled, so a buffer the kernel leaves untouched prints as an empty string.
        char alias[128] = {}, name[512] = {};
        BvCKernel_GetRcvFileName(slot, alias, name);
        gPrint("{\"event\":\"rcvname\",\"alias\":" + kvo::test::jsonText(alias) + ",\"name\":" + kvo::test::jsonText(name) + "}");
    } else {
        return false;
    }
    return true;
}

} // namespace peer_driver
