#pragma once
// Where the user's own unsaved drawing goes when the room's messages are about to empty the
// pages that hold it. Everything kept during a run goes to one board file, laid out as any
// board file (one block a page, in page order), holding each kept object once, as it was last
// kept; each keeping rewrites it whole beside itself and puts it in place in one step, so what
// an earlier keeping wrote (and the user was told of) stays whole whatever happens meanwhile.
// A new file is begun only where the file's layout cannot take a keeping (a page would pass
// what a page holds, or would hold two objects with one id); a file that is no longer as this
// keeper left it (removed, saved over) is not written to again, and what it held is written to
// a new one. What cannot be written (a full disk, a folder that refuses) is held here until it
// can be. The program deletes none of them. Owner: the user-interface thread (perform excepted).
#include "board_messages.h"
#include "drawing_kit.h"

#include "kvo/whole_file.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvo::wboard {

class KeptDrawing {
public:
    // Places a new file: calls write(path) with a name no file has yet, in the first folder
    // that takes it; the path written, or empty.
    using NewFilePlace = std::function<std::string(const std::function<bool(const std::string&)>& write)>;
    // Writes a file whole (kvo/whole_file.h); replace false: only where no file is.
    using WriteFile = std::function<bool(const std::string& path, std::span<const uint8_t> bytes, bool replace)>;

    explicit KeptDrawing(int pageLimit = MAX_PAGE_OBJECTS, WriteFile write = writeWholeFile)
        : pageLimit_(pageLimit), write_(std::move(write))
    {
    }

    struct Outcome {
        // The files this call wrote (begun, or grown), in the order they were begun.
        std::vector<std::string> written;
        // Part of what was kept could not be written and is held until it can be.
        bool held = false;
    };
    // Adds the pages' objects (each page's picture files read from pictures; each object known
    // by its own mark) to what is kept, and writes every file that does not yet hold all that
    // is kept for it.
    Outcome keep(std::span<const OwnWorkPage> work, PictureFolder* pictures, const NewFilePlace& place);
    // Writes what is held, if anything.
    Outcome writeHeld(const NewFilePlace& place);
    bool holding() const;
    // The file that takes the next keeping, as last written; empty before any was written.
    const std::string& path() const;

    // The same in steps, for a writer on another thread: add only adds (false when there was
    // nothing to add); nextWrite gives what the first file that does not hold all that is kept
    // for it is to be written with; perform writes it on any thread, carrying all it needs;
    // finish takes its result back.
    bool add(std::span<const OwnWorkPage> work, PictureFolder* pictures);
    struct Write {
        uint64_t file = 0, generation = 0;
        std::string path; // empty: a new file is placed
        std::optional<FileIdentity> identity; // of path as last written
        std::vector<uint8_t> bytes;
        int objects = 0;
        // The objects the bytes hold (by their marks), and how many of them path holds already
        // as last written: a write that fails loses only the others.
        std::vector<uint64_t> keys;
        int onDisk = 0;
    };
    struct Written {
        uint64_t file = 0, generation = 0;
        bool ok = false;
        std::string path; // where the bytes went
        std::optional<FileIdentity> identity;
        // The file the keeping was in that is no longer as written there (saved over, removed):
        // it no longer holds what it was said to, and the bytes went to a new file instead.
        std::string gone;
        int error = 0; // errno of a failed write
        std::vector<uint64_t> keys; // the objects written, when ok
    };
    std::optional<Write> nextWrite() const;
    // Every file's, in the order they were begun.
    std::vector<Write> pendingWrites() const;
    static Written perform(const Write& write, const WriteFile& writeFile, const NewFilePlace& place);
    void finish(const Written& written);
    const WriteFile& writeFile() const { return write_; }
    // The file at path is no longer as written there (found so by another): what it held is to
    // be written again, to a new file. False when no file held here was written there.
    bool reopen(const std::string& path);
    // How many objects are kept and not yet on the disk.
    int heldObjects() const;

private:
    struct Entry {
        uint64_t key = 0;
        uint32_t id = 0;
        std::vector<uint8_t> bytes; // the object's entry as a board file holds it
    };
    struct Page {
        std::string title;
        std::vector<Entry> entries;
    };
    struct File {
        uint64_t serial = 0;
        std::string path;
        std::array<Page, MAX_BOARD_PAGES> pages;
        uint64_t generation = 1;               // grows with each change of the pages
        uint64_t writtenGeneration = 0;        // the generation the file on disk holds
        std::optional<FileIdentity> identity;  // of the file as last written
        std::vector<uint64_t> keysOnDisk;      // the objects the file on disk holds
        bool written() const { return writtenGeneration == generation; }
    };

    // The keeping's pages merged into file, all or nothing: false where its layout cannot
    // take them.
    bool merge(File& file, std::span<const Page> work) const;
    // A new file with as much of work as its layout takes; the rest is left in work.
    File begin(std::vector<Page>& work);
    std::vector<uint8_t> image(const File& file) const;
    Write writeOf(const File& file) const;
    Outcome writeAll(const NewFilePlace& place);

    int pageLimit_;
    WriteFile write_;
    // The last takes the next keeping; those before it stay only while they are held.
    std::vector<File> files_;
    uint64_t nextSerial_ = 1;
    std::string none_;
};

} // namespace kvo::wboard
