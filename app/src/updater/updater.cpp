/*
 * Carries out the upgrade the directory server asks for, without ever starting what it fetches.
 * runUpgrade gets the plan from planUpgrade and logs the refused names. It deletes any old updater
 * in the folder and downloads the new one only when the plan holds a web address. Then it writes
 * the update list and sets runUpdaterOnExit. At exit, announceWaitingUpdate needs both that flag
 * and a regular updater file before it tells the user where the updater and its list wait.
 */
#include "updater/updater.h"

#include "kvo/debug.h"

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace kvo::app {

int runUpdaterOnExit = 0;

namespace {

std::string inFolder(const std::string& folder, const char* name)
{
    // Example: folder "/opt/k" or "/opt/k/" with name "a" both give "/opt/k/a". An empty folder
    // gives the bare name, relative to the current directory.
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool writeUpdateList(const std::string& text, const std::string& folder)
{
    std::ofstream out(inFolder(folder, kUpdateListFile), std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // The stream's state after close() is false when the write or the close failed.
    return static_cast<bool>(out);
}

UpgradePlan runUpgrade(const std::vector<std::string>& entries, int upgradeFileCount, const std::string& folder,
                       const DownloadFunction& download)
{
    UpgradePlan plan = planUpgrade(entries, upgradeFileCount);
    for (const std::string& name : plan.refused)
        debugOutput("upgrade: refused the name \"%s\"\n", name.c_str());
    const std::string target = inFolder(folder, kUpdaterProgram);
    // The old updater goes first, whether or not it exists. A download that fails or never happens
    // then leaves no updater, and announceWaitingUpdate stays silent although the flag is set.
    std::remove(target.c_str());
    if (!plan.updaterUrl.empty())
        download(plan.updaterUrl, target);
    if (!writeUpdateList(plan.updateList, folder))
        debugOutput("upgrade: the update list was not written\n");
    runUpdaterOnExit = 1;
    return plan;
}

bool announceWaitingUpdate(const std::string& folder, Prompter& prompter)
{
    const std::string updater = inFolder(folder, kUpdaterProgram);
    if (!runUpdaterOnExit || !fileExists(updater))
        return false;
    const std::string text = "A new version of kavuno has been downloaded:\n" + updater + "\nwith its list "
        + inFolder(folder, kUpdateListFile)
        + ".\nkavuno does not start programs it downloads. Check where it comes from before you install it.";
    prompter.messageBox(0, text, "kavuno", MB_ICONINFORMATION);
    return true;
}

} // namespace kvo::app
