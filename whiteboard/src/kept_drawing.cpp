/*
 * Keeps the objects the room emptied from the user's pages as a list of files, each a table of
 * pages holding entries already packed as bytes, and writes them out as board files. add packs the
 * objects and merges them into the newest file; when that is refused (an id clash or a full page)
 * it spreads them over new files through begin. merge raises a file's generation, writeOf
 * snapshots a file into a Write, perform writes that snapshot, and finish applies the Written
 * result back to the file by serial. writeAll runs these in turn, and files that are written are
 * dropped except the newest, which takes the next keeping.
 */
#include "kept_drawing.h"

#include "wbd_file.h"

#include <algorithm>
#include <cerrno>

namespace kvo::wboard {

namespace {

// Finds an entry with the given id that is another object: an entry with the key otherThan is the
// same object and does not clash.
template <typename Entries>
auto findId(Entries& entries, uint32_t id, uint64_t otherThan)
{
    return std::find_if(entries.begin(), entries.end(),
                        [&](const auto& entry) { return entry.id == id && entry.key != otherThan; });
}

} // namespace

// Works on a copy so that a refusal part-way leaves file as it was. An entry whose key is already
// on its own page replaces it in place; one found on another page is erased there and added here.
// Example: key K kept on page 2 and arriving now on page 3 is erased from page 2 and pushed onto
// page 3, provided page 3 has no other object with K's id and holds fewer than pageLimit_ entries.
bool KeptDrawing::merge(File& file, std::span<const Page> work) const
{
    File merged = file;
    for (std::size_t p = 0; p < work.size(); ++p) {
        if (work[p].entries.empty())
            continue;
        Page& page = merged.pages[p];
        page.title = work[p].title;
        for (const Entry& entry : work[p].entries) {
            bool replaced = false;
            for (std::size_t q = 0; q < merged.pages.size() && !replaced; ++q) {
                auto& entries = merged.pages[q].entries;
                const auto at = std::find_if(entries.begin(), entries.end(),
                                             [&](const Entry& kept) { return kept.key == entry.key; });
                if (at == entries.end())
                    continue;
                if (q == p) {
                    *at = entry; // kept again: its latest state, in its place
                    replaced = true;
                } else {
                    entries.erase(at); // moved to another page with the pages around it
                }
            }
            if (replaced)
                continue;
            // A reader would take two objects with one id for one: such a page needs a file of its
            // own, as does one that would hold more than a page can.
            if (findId(page.entries, entry.id, entry.key) != page.entries.end() ||
                int(page.entries.size()) >= pageLimit_)
                return false;
            page.entries.push_back(entry);
        }
    }
    // The generation rises on every merge that succeeds; a Write carries the generation it was
    // built from, and finish records that one as written.
    ++merged.generation;
    file = std::move(merged);
    return true;
}

// Moves each entry that fits its page into a new file and leaves the rest in work for the next
// call. With pageLimit_ above zero, the first entry left on any page always fits that page of a
// new file, so add's loop ends.
KeptDrawing::File KeptDrawing::begin(std::vector<Page>& work)
{
    File file;
    file.serial = nextSerial_++;
    for (std::size_t p = 0; p < work.size(); ++p) {
        std::vector<Entry> rest;
        for (Entry& entry : work[p].entries) {
            auto& entries = file.pages[p].entries;
            if (findId(entries, entry.id, entry.key) == entries.end() && int(entries.size()) < pageLimit_)
                entries.push_back(std::move(entry));
            else
                rest.push_back(std::move(entry));
        }
        if (!file.pages[p].entries.empty())
            file.pages[p].title = work[p].title;
        work[p].entries = std::move(rest);
    }
    return file;
}

std::vector<uint8_t> KeptDrawing::image(const File& file) const
{
    // Pages after the last one holding something are left out, but empty pages before it still get
    // a head: entries only on pages 0 and 3 give four page blocks, with 1 and 2 as heads alone.
    std::size_t pages = 0;
    for (std::size_t p = 0; p < file.pages.size(); ++p)
        if (!file.pages[p].entries.empty())
            pages = p + 1;
    // One block a page up to the last that holds something, in page order, as every board
    // file is laid out.
    std::vector<uint8_t> bytes;
    for (std::size_t p = 0; p < pages; ++p) {
        appendWbdPageHead(bytes, int(p), file.pages[p].title.c_str());
        for (const Entry& entry : file.pages[p].entries)
            bytes.insert(bytes.end(), entry.bytes.begin(), entry.bytes.end());
    }
    return bytes;
}

// Gathers the objects into a table of MAX_BOARD_PAGES pages, skipping page numbers outside it; an
// object listed twice on one page keeps its later state. Returns false, with files_ untouched,
// when there was no object.
bool KeptDrawing::add(std::span<const OwnWorkPage> work, PictureFolder* pictures)
{
    std::vector<Page> pages(MAX_BOARD_PAGES);
    bool any = false;
    for (const OwnWorkPage& page : work) {
        if (page.page < 0 || page.page >= MAX_BOARD_PAGES)
            continue;
        Page& into = pages[std::size_t(page.page)];
        into.title = page.title;
        for (const BoardObject& object : page.objects) {
            Entry entry{object.ownKey(), object.id(), {}};
            // The picture is packed now: the file behind it may go with the page.
            appendWbdObject(entry.bytes, object, pictures);
            const auto same = std::find_if(into.entries.begin(), into.entries.end(),
                                           [&](const Entry& e) { return e.key == entry.key; });
            if (same != into.entries.end())
                *same = std::move(entry);
            else
                into.entries.push_back(std::move(entry));
            any = true;
        }
    }
    if (!any)
        return false;
    // merge only reads pages, so when it refuses they still hold everything; begin then spreads
    // them over as many new files as the id clashes and the page limit need.
    if (files_.empty() || !merge(files_.back(), pages)) {
        auto rest = [&] {
            return std::any_of(pages.begin(), pages.end(), [](const Page& p) { return !p.entries.empty(); });
        };
        while (rest())
            files_.push_back(begin(pages));
    }
    return true;
}

KeptDrawing::Outcome KeptDrawing::keep(std::span<const OwnWorkPage> work, PictureFolder* pictures,
                                       const NewFilePlace& place)
{
    // Nothing new: no write is tried, and held says whether earlier files still wait.
    if (!add(work, pictures))
        return Outcome{{}, holding()};
    return writeAll(place);
}

KeptDrawing::Outcome KeptDrawing::writeHeld(const NewFilePlace& place) { return writeAll(place); }

// onDisk counts the file's entries that its last written version already held.
KeptDrawing::Write KeptDrawing::writeOf(const File& file) const
{
    Write write{file.serial, file.generation, file.path, file.identity, image(file), 0, {}, 0};
    for (const Page& page : file.pages)
        for (const Entry& entry : page.entries) {
            write.keys.push_back(entry.key);
            if (std::find(file.keysOnDisk.begin(), file.keysOnDisk.end(), entry.key) != file.keysOnDisk.end())
                ++write.onDisk;
        }
    write.objects = int(write.keys.size());
    return write;
}

std::optional<KeptDrawing::Write> KeptDrawing::nextWrite() const
{
    for (const File& file : files_)
        if (!file.written())
            return writeOf(file);
    return std::nullopt;
}

std::vector<KeptDrawing::Write> KeptDrawing::pendingWrites() const
{
    std::vector<Write> writes;
    for (const File& file : files_)
        if (!file.written())
            writes.push_back(writeOf(file));
    return writes;
}

// Uses only the Write and the functions passed in, no member of the keeper, and finish applies its
// result. A new file goes through place, which is handed a writer for each candidate and returns
// the path that took the bytes, or empty when none did; the file's own path is written over with
// the last argument true.
KeptDrawing::Written KeptDrawing::perform(const Write& write, const WriteFile& writeFile, const NewFilePlace& place)
{
    Written done{write.file, write.generation, false, write.path, std::nullopt, {}, 0, {}};
    // Saved over or removed since: not this keeper's to write over; what it held goes to a new
    // file.
    if (!done.path.empty() && write.identity && fileIdentity(done.path) != write.identity) {
        done.gone = done.path;
        done.path.clear();
    }
    // Cleared so that the error recorded on failure comes from this write and not from an earlier
    // call.
    errno = 0;
    if (done.path.empty()) {
        done.path = place([&](const std::string& candidate) { return writeFile(candidate, write.bytes, false); });
        done.ok = !done.path.empty();
    } else {
        done.ok = writeFile(done.path, write.bytes, true);
    }
    if (!done.ok) {
        done.error = errno;
        return done;
    }
    done.identity = fileIdentity(done.path);
    done.keys = write.keys;
    return done;
}

// A result whose file was erased meanwhile does nothing. The gone path is forgotten only while the
// file still names it, so it cannot clear a path the file was given since.
void KeptDrawing::finish(const Written& written)
{
    const auto file = std::find_if(files_.begin(), files_.end(), [&](const File& f) { return f.serial == written.file; });
    if (file == files_.end())
        return;
    if (!written.gone.empty() && file->path == written.gone) {
        file->path.clear();
        file->identity.reset();
        file->keysOnDisk.clear();
        file->writtenGeneration = 0;
    }
    if (written.ok) {
        file->path = written.path;
        file->identity = written.identity;
        file->keysOnDisk = written.keys;
        file->writtenGeneration = written.generation;
    }
    // A file that takes no more keepings is needed here only while it is held.
    files_.erase(std::remove_if(files_.begin(), files_.end() - 1, [](const File& f) { return f.written(); }),
                 files_.end() - 1);
}

// tried holds each serial attempted in this call, so a file the disk refuses is tried once and
// left held rather than tried in a loop; the scan starts over each time because finish may erase
// files.
KeptDrawing::Outcome KeptDrawing::writeAll(const NewFilePlace& place)
{
    Outcome outcome;
    std::vector<uint64_t> tried;
    for (;;) {
        std::optional<Write> write;
        for (const File& file : files_)
            if (!file.written() && std::find(tried.begin(), tried.end(), file.serial) == tried.end()) {
                write = writeOf(file);
                break;
            }
        if (!write)
            break;
        tried.push_back(write->file);
        const Written written = perform(*write, write_, place);
        finish(written);
        if (written.ok)
            outcome.written.push_back(written.path);
        else
            outcome.held = true;
    }
    return outcome;
}

bool KeptDrawing::holding() const
{
    return std::any_of(files_.begin(), files_.end(), [](const File& f) { return !f.written(); });
}

// Only files already written at this path are reopened; returns whether there was one.
bool KeptDrawing::reopen(const std::string& path)
{
    bool any = false;
    for (File& file : files_)
        if (file.path == path && file.written()) {
            // The identity stays: the write finds the file changed and begins a new one.
            file.writtenGeneration = 0;
            file.keysOnDisk.clear(); // what is there now is not this keeper's
            any = true;
        }
    return any;
}

// Counts the objects in every file not yet written, including those merged into it since its last
// write.
int KeptDrawing::heldObjects() const
{
    int held = 0;
    for (const File& file : files_)
        if (!file.written())
            for (const Page& page : file.pages)
                held += int(page.entries.size());
    return held;
}

// The newest file's path, the file the next keeping merges into; none_ when no file is kept.
const std::string& KeptDrawing::path() const { return files_.empty() ? none_ : files_.back().path; }

} // namespace kvo::wboard
