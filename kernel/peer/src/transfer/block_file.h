#pragma once
// The files of a transfer: the packed file the sender reads in blocks and the file the receiver
// writes them to. Every open refuses a symbolic link in the last path component, so a name
// planted in a transfer folder cannot redirect a write elsewhere.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kvo::peer {

class BlockFile {
public:
    BlockFile() = default;
    ~BlockFile();
    BlockFile(BlockFile&& other) noexcept;
    BlockFile& operator=(BlockFile&& other) noexcept;
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;

    bool OpenForReading(const std::string& path);
    // A file the user chose to send: a link there is followed, as the user meant its target.
    bool OpenUserFile(const std::string& path);
    // Creates the file, or empties an existing regular file of that name.
    bool CreateForWriting(const std::string& path);
    // Creates the file; fails when any file of that name exists.
    bool CreateNew(const std::string& path);

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Bytes read (up to n, fewer only at the end of the file), or -1 on a read error.
    long Read(void* out, std::size_t n);
    // True when all n bytes were written.
    bool Write(const void* data, std::size_t n);
    int64_t Size() const;
    bool Rewind();
    void Close();
    // Closes the file and removes it from its folder.
    void CloseAndRemove();

    // The descriptor, handed over to the caller (the file is then closed by it).
    int release();

private:
    bool open(const std::string& path, int flags);

    int fd_ = -1;
    std::string path_;
};

// Removes a file; nothing when there is none. A link is removed itself, not what it names.
void RemoveFile(const std::string& path);

} // namespace kvo::peer
