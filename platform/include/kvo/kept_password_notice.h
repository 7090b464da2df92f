#pragma once
// The notice that a password the user asked to keep lies in the settings file, because the
// desktop's secret service did not take it. The password is written at the program's end,
// which shows no box: the end leaves the notice owed in the settings file, naming why, and the
// next start shows it; once the user has read it he is not told again. The main program and the
// community each keep their own password in a section of their own of one settings file, and
// each leaves its own notice owed there.
#include "kvo/export.h"
#include "kvo/prompter.h"
#include "kvo/secret_store.h"

#include <string>

namespace kvo {

// What the user reads, one text for each reason the secret service did not take the password.
inline constexpr const char* kPasswordKeptNoServiceText =
    "No secret service was running when kavuno last ended, so your password was kept unprotected in the "
    "settings file.";
inline constexpr const char* kPasswordKeptNoAnswerText =
    "The desktop's secret service did not answer in time when kavuno last ended, so your password was kept "
    "in the settings file, as it always is where no secret service runs.";
inline constexpr const char* kPasswordKeptRefusedText =
    "The desktop's secret service was locked or refused to keep your password when kavuno last ended, so "
    "your password was kept in the settings file, as it always is where no secret service runs.";

// The password stays in the settings file at path because the secret service answered why (any
// answer but Ok): the notice is owed in section, naming that reason, unless the user was told
// before. The caller's thread.
KVO_EXPORT void owePasswordNotice(const std::string& path, const std::string& section, SecretStore::Result why);
// The words of the notice owed in section; empty when none is owed.
KVO_EXPORT std::string owedPasswordNotice(const std::string& path, const std::string& section);
// The user has read it: he is not told again for section.
KVO_EXPORT void passwordNoticeRead(const std::string& path, const std::string& section);
// Shows the notice owed in section as a box that runs no loop of its own; the user counts as
// told once he has closed it, with its button or without. While a box stands for the same file,
// no second one is shown: the section joins it, its words added to the box's where they are
// other words, and closing it tells him for every section it names. Nothing is shown, and the notice stays owed, once the program is ending or when the
// box is never answered. The user-interface thread.
KVO_EXPORT void tellOwedPasswordNotice(const std::string& path, const std::string& section, Prompter& prompter);

} // namespace kvo
