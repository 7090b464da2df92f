#pragma once
// The program's folders. This is the one place where their names are written: every library
// that looks up its own files asks here. Names are lower case with '/' because Linux file
// names are case-sensitive; every path ends with '/'. The main program creates the folders.
#include <string>
#include <string_view>
#include <vector>

enum FolderKind : int {
    FOLDER_PROGRAM = 0, // also every kind not listed here: the root itself
    FOLDER_SKIN = 1,
    FOLDER_CONFIG = 2,
    FOLDER_VOICE = 4,
    FOLDER_MIDI = 5,
    FOLDER_BELL = 6,
    FOLDER_IMAGE = 7,
    FOLDER_CHARACTER = 10,
    FOLDER_RECORD = 11,
    FOLDER_REMOTECON = 12,
    FOLDER_DOWNLOAD = 13,
    FOLDER_PRESENTATION = 14,
    FOLDER_SEND = 15,
    FOLDER_WHITEBOARD = 16,
    FOLDER_CAPTEXT = 17,
    FOLDER_MAILBOX = 100, // the accessories' mail box
};

// The folder of a kind relative to the root ("system/skin/"); empty for FOLDER_PROGRAM and
// every unknown kind.
std::string_view ProgramFolderName(int kind);

// The full path of a kind's folder under the program folder root (kvo::programRoot()).
// Never fails.
std::string GetProgramPath(int kind);

// The same folder under another base, for a library that keeps its files elsewhere. A '/' is
// put between base and folder when base does not end with one.
std::string GetProgramPathUnder(std::string_view base, int kind);

// Every folder of the table ("system/skin/", ...), in the table's order: the folders the main
// program creates at start.
std::vector<std::string_view> ProgramFolderNames();
