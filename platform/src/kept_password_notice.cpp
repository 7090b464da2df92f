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

// The notice box that stands for a settings file: the sections of the file it tells the user
// about, each with its words. It lives as long as the prompter keeps the box's answer to give,
// so once the box is gone without an answer (the program ended under it), it no longer counts as
// standing.
struct StandingNotice {
    std::string path;
    std::vector<std::pair<std::string, std::string>> sections; // section, its words
    std::shared_ptr<PromptText> text;
};

struct Standing {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<StandingNotice>> byPath;
};

Standing& standing()
{
    static auto* instance = new Standing;
    return *instance;
}

// What the box says: each reason once, in the order the sections were told.
std::string wordsOf(const StandingNotice& notice)
{
    std::vector<std::string> said;
    std::string text;
    for (const auto& [section, words] : notice.sections) {
        if (std::find(said.begin(), said.end(), words) != said.end())
            continue;
        said.push_back(words);
        text += (text.empty() ? "" : "\n\n") + words;
    }
    return text;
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
        std::weak_ptr<StandingNotice>& slot = s.byPath[path];
        if (auto stands = slot.lock()) {
            // One box for the file: the section joins it, and its reason, if another, is added
            // to the box's words.
            const auto told = std::find_if(stands->sections.begin(), stands->sections.end(),
                                           [&](const auto& told) { return told.first == section; });
            if (told == stands->sections.end()) {
                stands->sections.emplace_back(section, words);
                if (stands->text)
                    stands->text->changed();
            }
            return;
        }
        notice->path = path;
        notice->sections.emplace_back(section, words);
        notice->text = std::make_shared<PromptText>(
            [weak = std::weak_ptr<StandingNotice>(notice)] {
                const auto stands = weak.lock();
                return stands ? wordsOf(*stands) : std::string();
            },
            0);
        slot = notice;
    }
    PromptRequest request;
    request.kind = kNoticeKind;
    request.caption = "kavuno";
    request.text = words;
    request.liveText = notice->text;
    request.style = MB_OK | MB_ICONINFORMATION;
    prompter.ask(request, [notice](PromptAnswer) {
        std::vector<std::pair<std::string, std::string>> sections;
        {
            Standing& s = standing();
            std::lock_guard lock(s.mutex);
            sections = notice->sections;
            auto it = s.byPath.find(notice->path);
            if (it != s.byPath.end() && it->second.lock() == notice)
                s.byPath.erase(it);
        }
        for (const auto& [section, words] : sections)
            passwordNoticeRead(notice->path, section);
    });
}

} // namespace kvo
