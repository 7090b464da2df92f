#include "kvo/kept_password_notice.h"

#include "kvo/ini.h"
#include "kvo/program_end.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kvo {
namespace {

// Kept in each section of the settings file: whether the user was told, and, until he is, why
// the notice is owed.
constexpr const char* kToldKey = "UnprotectedPasswordTold";
constexpr const char* kOwedKey = "UnprotectedPasswordOwed";
constexpr const char* kOwedNoService = "no-service";
constexpr const char* kOwedNoAnswer = "no-answer";
constexpr const char* kOwedRefused = "refused";
constexpr const char* kNoticeKind = "password-kept";

struct Reason {
    const char* owed;
    const char* words;
};
constexpr Reason kReasons[] = {
    {kOwedNoService, kPasswordKeptNoServiceText},
    {kOwedNoAnswer, kPasswordKeptNoAnswerText},
    {kOwedRefused, kPasswordKeptRefusedText},
};

const char* owedValue(SecretStore::Result why)
{
    switch (why) {
    case SecretStore::Result::Unavailable:
        return kOwedNoService;
    case SecretStore::Result::NoAnswer:
        return kOwedNoAnswer;
    case SecretStore::Result::Ok:
        return nullptr;
    case SecretStore::Result::Refused:
    case SecretStore::Result::NotFound:
        break;
    }
    // The service ran and answered, but did not keep it.
    return kOwedRefused;
}

// A notice box that stands: the sections of its file it tells the user about. It lives as long
// as the prompter keeps the box's answer to give, so once the box is gone without an answer
// (the program ended under it), it no longer counts as standing.
struct StandingNotice {
    std::string path;
    std::vector<std::string> sections;
};

struct Standing {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::weak_ptr<StandingNotice>> byPathAndWords;
};

Standing& standing()
{
    static auto* instance = new Standing;
    return *instance;
}

} // namespace

void owePasswordNotice(const std::string& path, const std::string& section, SecretStore::Result why)
{
    const char* owed = owedValue(why);
    if (owed == nullptr || getProfileInt(section, kToldKey, 0, path) != 0)
        return;
    writeProfileString(section, kOwedKey, owed, path);
}

std::string owedPasswordNotice(const std::string& path, const std::string& section)
{
    if (getProfileInt(section, kToldKey, 0, path) != 0)
        return {};
    const std::string owed = getProfileString(section, kOwedKey, "", path);
    for (const Reason& reason : kReasons)
        if (owed == reason.owed)
            return reason.words;
    return {};
}

void passwordNoticeRead(const std::string& path, const std::string& section)
{
    writeProfileString(section, kToldKey, "1", path);
    writeProfileString(section, kOwedKey, std::nullopt, path);
}

void tellOwedPasswordNotice(const std::string& path, const std::string& section, Prompter& prompter)
{
    const std::string words = owedPasswordNotice(path, section);
    if (words.empty() || programEnding())
        return;
    Standing& s = standing();
    auto notice = std::make_shared<StandingNotice>();
    {
        std::lock_guard lock(s.mutex);
        std::weak_ptr<StandingNotice>& slot = s.byPathAndWords[{path, words}];
        if (auto stands = slot.lock()) {
            if (std::find(stands->sections.begin(), stands->sections.end(), section) == stands->sections.end())
                stands->sections.push_back(section);
            return;
        }
        notice->path = path;
        notice->sections.push_back(section);
        slot = notice;
    }
    PromptRequest request;
    request.kind = kNoticeKind;
    request.caption = "kavuno";
    request.text = words;
    request.style = MB_OK | MB_ICONINFORMATION;
    prompter.ask(request, [notice, words](PromptAnswer) {
        std::vector<std::string> sections;
        {
            Standing& s = standing();
            std::lock_guard lock(s.mutex);
            sections = notice->sections;
            auto it = s.byPathAndWords.find({notice->path, words});
            if (it != s.byPathAndWords.end() && it->second.lock() == notice)
                s.byPathAndWords.erase(it);
        }
        for (const std::string& section : sections)
            passwordNoticeRead(notice->path, section);
    });
}

} // namespace kvo
