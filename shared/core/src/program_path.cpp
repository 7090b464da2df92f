/*
 * Maps each folder kind to its folder relative to a base through one constant table, searched
 * linearly. An unknown kind gets an empty name, so joinPath returns the base with a trailing '/':
 * "/var/board" with kind 3 gives "/var/board/".
 */
#include "kvo/program_path.h"

#include "kvo/path_splitter.h"
#include "kvo/paths.h"

namespace {

struct Folder {
    int kind;
    std::string_view name;
};

// Only ProgramFolderNames depends on this order, and it returns the names in it. The names are
// literals, so the returned views never dangle.
constexpr Folder kFolders[] = {
    {FOLDER_SKIN, "system/skin/"},
    {FOLDER_CONFIG, "system/config/"},
    {FOLDER_VOICE, "system/voice/"},
    {FOLDER_MIDI, "system/midi/"},
    {FOLDER_BELL, "system/bell/"},
    {FOLDER_IMAGE, "system/image/"},
    {FOLDER_CHARACTER, "user/character/"},
    {FOLDER_RECORD, "user/record/"},
    {FOLDER_REMOTECON, "user/remotecon/"},
    {FOLDER_DOWNLOAD, "user/download/"},
    {FOLDER_PRESENTATION, "user/presentation/"},
    {FOLDER_SEND, "user/~send/"},
    {FOLDER_WHITEBOARD, "user/whiteboard/"},
    {FOLDER_CAPTEXT, "user/captext/"},
    {FOLDER_MAILBOX, "user/mail/mailbox/"},
};

} // namespace

std::string_view ProgramFolderName(int kind)
{
    for (const Folder& folder : kFolders)
        if (folder.kind == kind)
            return folder.name;
    return {};
}

std::string GetProgramPath(int kind) { return GetProgramPathUnder(kvo::programRoot(), kind); }

std::string GetProgramPathUnder(std::string_view base, int kind)
{
    return joinPath(base, ProgramFolderName(kind));
}

std::vector<std::string_view> ProgramFolderNames()
{
    std::vector<std::string_view> names;
    for (const Folder& folder : kFolders)
        names.push_back(folder.name);
    return names;
}
