#pragma once
// Changes of profile files wait in the process until one writer applies everything waiting for a
// file to a fresh read of it and writes it whole, once: a save that changes twenty keys costs one
// write and one sync, and the thread that saved never waits for the disk. Reads see the changes
// that wait exactly as if they were written.
#include "ini_document.h"

#include <optional>
#include <string>

namespace kvo::detail {

// One change of a file: a key set (value) or deleted (no value), or, with no key, a section removed.
struct ProfileChange {
    std::string section;
    std::optional<std::string> key;
    std::optional<std::string> value;
};

// Any thread. Returns at once; the writer thread applies it. Once the program is ending
// (programEnding), the changes wait for the end's own flush, so that the end writes each file
// once.
void queueProfileChange(const std::string& path, ProfileChange change);
// The file as read now with the changes still waiting applied. failed: the file could not be
// read (a missing file is no failure).
IniDocument readProfile(const std::string& path, bool* failed = nullptr);
// Writes every file that has changes waiting, one write each, on the calling thread (a write of
// the writer thread under way is waited for). True when each of them was written.
bool flushProfileChanges();
// For the end's bound: has whatever waits written (by the writer thread) and waits until it is,
// or until boundMs have passed. Allocates nothing on the calling thread. True when nothing is
// left unwritten.
bool finishProfileWritesWithin(int boundMs);

// How long the settings' writes have taken since the program began to end, the one under way
// included. Any thread; allocates nothing.
int settingsWriteMsDuringEnd();
// Creates the file, or narrows it, to mode 0600, between two writes of it (a write under way
// would otherwise put a file of its mode in its place).
bool makePrivateProfileFile(const std::string& path);

// Whether the folder the settings file goes in exists: a change is refused at once where the
// file could never be made (the file, and nothing above it, is created).
bool profileFolderExists(const std::string& path);

} // namespace kvo::detail
