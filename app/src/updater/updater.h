#pragma once
// The upgrade the directory server asks for: the updater program and its list are fetched into
// the program folder and left there for the user. A program that arrived over plain HTTP
// without any check of who made it is never started by kavuno.
// Owner thread: the user-interface thread.
#include "updater/upgrade_plan.h"

#include "kvo/prompter.h"

#include <functional>
#include <string>

namespace kvo::app {

// Set once an upgrade has been fetched during this run; read at exit.
extern int runUpdaterOnExit;

using DownloadFunction = std::function<int(const std::string& url, const std::string& path)>;

// Writes text, without a terminator, as the whole content of folder's update list file.
bool writeUpdateList(const std::string& text, const std::string& folder);

// Plans from entries, deletes an old updater in folder, downloads the new one, writes the
// update list and sets runUpdaterOnExit. Returns the plan (its refused names for the log).
UpgradePlan runUpgrade(const std::vector<std::string>& entries, int upgradeFileCount, const std::string& folder,
                       const DownloadFunction& download);

// At exit: when an upgrade was fetched and the updater is in folder, tells the user where it
// waits. Returns whether the user was told.
bool announceWaitingUpdate(const std::string& folder, Prompter& prompter);

} // namespace kvo::app
