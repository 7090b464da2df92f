#pragma once
// The pictures of files named in chat: each decoded off the user-interface thread, at most
// kFilePictureSide pixels a side, and only when the image its file's header announces stays
// within a pixel bound, so that no file costs more than that to show. Decoded pictures are kept
// by the file's path, size and time of change, as long as a line of the display shows them,
// within kFilePictureBytes: a file that changes (a transfer that completes) is decoded anew,
// and a picture goes once the last line showing it has left. Owner: the user-interface thread.
#include "kvo/background_queue.h"
#include "picture_decoders.h"

#include <QIODevice>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace kvo::text {

// A picture named by its file is shown at most this size.
inline constexpr int kFilePictureSide = 320;
// The largest image decoded at its full size before it is scaled down (what a progressive JPEG
// holds too), and the largest JPEG that shrinks while it is decoded (it never holds the whole
// image, only the file's own length of work).
inline constexpr qint64 kFilePictureDecodePixels = 1600 * 1600;
inline constexpr qint64 kFilePictureScaledDecodePixels = 4096 * 4096;
// The most scans of a JPEG decoded. Encoders write a progressive picture in 10 scans (18 for
// CMYK); a scan of a few bytes may still cost a pass over the whole image, about 2 ms at the
// pixel bound above on a desktop machine, so that a file of endless short scans is shown by its
// name after some 60 ms of work, not minutes.
inline constexpr int kFilePictureJpegScans = 32;
// What the decoded pictures shown may hold together, every byte of each (its pixels, colour
// table and key); a picture past that is shown by its name.
inline constexpr qint64 kFilePictureBytes = 32 * 1024 * 1024;
// Decodings that may wait; a file named past that is shown by its name.
inline constexpr std::size_t kFilePicturesWaiting = 64;

struct FilePictureDecode {
    QImage image;         // its pixels alone; null when there is none to show
    bool stopped = false; // stopped said to give up before the end
    PictureWork work;     // what the format's decoder spent
};
// The picture in the file as shown; a null image when it is none or does not decode within
// those bounds. Nothing the file carries beside its pixels is inflated or kept. Every read of
// the file, and every row decoded, first asks stopped. Any thread.
FilePictureDecode decodePicture(QIODevice& file, const BackgroundQueue::Stopped& stopped);
QImage decodeFilePicture(const QString& path, const BackgroundQueue::Stopped& stopped);

class FilePictures {
public:
    using Decoder = std::function<QImage(const QString& path, const BackgroundQueue::Stopped& stopped)>;
    enum class State { Decoding, Shown, NotShown };
    struct Picture {
        State state = State::Decoding;
        QImage image; // when Shown
        int placements = 0;
    };

    explicit FilePictures(Decoder decoder = decodeFilePicture);

    // The picture of the file as it is now, one more placement counted, its decoding started
    // when the file (at this size and time of change) is new; id is its number, which stays
    // its own until its last placement is released. Null when no decoding can start (too many
    // wait): the file is then shown by its name, and nothing is counted.
    const Picture* place(const QString& path, int* id);
    // A placement of picture id has left; at the last, the picture goes.
    void release(int id);
    const Picture* find(int id) const;
    // Called once a picture's decoding has ended, either way, while it is still placed.
    std::function<void(int id)> decoded;

    qint64 bytes() const { return bytes_; }
    std::size_t pictures() const { return pictures_.size(); }
    std::size_t decoding() const { return queue_.unfinished(); }

private:
    using Key = std::tuple<QString, qint64, qint64>; // path, size, time of change (ms)
    struct Entry {
        Picture picture;
        Key key;
        uint64_t serial = 0; // tells a result for a number given out again from its own
        bool keyed = true;   // found by its key (a picture refused for room is not)
        qint64 bytes = 0;    // what it holds, counted in bytes_
    };
    void finish(int id, uint64_t serial, QImage image);

    Decoder decoder_;
    std::map<Key, int> byKey_;
    std::unordered_map<int, Entry> pictures_;
    std::vector<int> freeIds_; // numbers given back, given out again first
    int nextId_ = 0;
    uint64_t nextSerial_ = 0;
    qint64 bytes_ = 0;
    // Last, so that it goes first: no result arrives for what has gone.
    BackgroundQueue queue_{"kvo-chat-pics", kFilePicturesWaiting};
};

} // namespace kvo::text
