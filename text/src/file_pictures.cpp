#include "file_pictures.h"

#include "picture_decoders.h"
#include "picture_size.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <string_view>

namespace kvo::text {

namespace {

// The file as the decoders read it: every read and seek fails once the decoding is to stop, so
// that any decoder, ours or the image reader's, ends at its next one.
class StoppableDevice final : public QIODevice {
public:
    StoppableDevice(QIODevice& file, const BackgroundQueue::Stopped& stopped) : file_(file), stopped_(stopped)
    {
        file_.seek(0);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return file_.isSequential(); }
    qint64 size() const override { return file_.size(); }
    bool seek(qint64 pos) override
    {
        return !stopped_() && pos >= 0 && pos <= file_.size() && file_.seek(pos) && QIODevice::seek(pos);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override { return stopped_() ? -1 : file_.read(data, maxSize); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& file_;
    const BackgroundQueue::Stopped& stopped_;
};

constexpr std::array<char, 8> kPngStart = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};

bool isPng(const QByteArray& head) { return head.startsWith(QByteArray(kPngStart.data(), kPngStart.size())); }

// The format, told by the file's first bytes where one of the decoding libraries reads it, by
// the image reader otherwise.
QByteArray formatOf(StoppableDevice& in)
{
    const QByteArray head = in.peek(8);
    if (isPng(head))
        return "png";
    if (head.startsWith("\xFF\xD8"))
        return "jpeg";
    if (head.startsWith("GIF8"))
        return "gif";
    QImageReader reader(&in);
    return reader.format();
}

// Formats only the image reader decodes: none carries text, profiles or other data of any
// length that the reader keeps (but a bitmap's resolution, and an icon's depth as text, which go
// with pixelsOnly). Those whose header the reader reads just as their decoder does are sized by it.
constexpr std::array<std::string_view, 5> kSizedByReader = {"pbm", "pgm", "ppm", "xbm", "xpm"};
constexpr std::array<std::string_view, 4> kSizedByHeader = {"bmp", "dib", "ico", "cur"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The size the file's decoder will make, from the file's own header; none when unknown or of a
// format not decoded.
std::optional<PictureSize> sizeToDecode(StoppableDevice& in, std::string_view format)
{
    if (among(kSizedByReader, format)) {
        QImageReader reader(&in, QByteArray(format.data(), qsizetype(format.size())));
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty())
            return std::nullopt;
        return PictureSize{size.width(), size.height(), true};
    }
    if (format != "png" && format != "jpeg" && format != "gif" && !among(kSizedByHeader, format))
        return std::nullopt;
    return readPictureSize(format, [&in](uint64_t offset, std::size_t length) {
        std::vector<uint8_t> bytes;
        if (!in.seek(qint64(offset)))
            return bytes;
        bytes.resize(length);
        const qint64 got = in.read(reinterpret_cast<char*>(bytes.data()), qint64(length));
        bytes.resize(std::size_t(std::max<qint64>(got, 0)));
        return bytes;
    });
}

// Where an icon's first image starts when that image is a PNG.
std::optional<qint64> iconPngAt(StoppableDevice& in)
{
    if (!in.seek(18))
        return std::nullopt;
    const QByteArray entry = in.read(4);
    if (entry.size() != 4)
        return std::nullopt;
    const qint64 offset = qint64(uint8_t(entry[0])) | qint64(uint8_t(entry[1])) << 8 | qint64(uint8_t(entry[2])) << 16 |
                          qint64(uint8_t(entry[3])) << 24;
    if (!in.seek(offset) || !isPng(in.peek(8)))
        return std::nullopt;
    return offset;
}

QImage decodeAt(StoppableDevice& in, std::string_view format, const PictureBounds& bounds,
                const BackgroundQueue::Stopped& stopped, PictureWork& work)
{
    if (format == "png")
        return in.seek(0) ? decodePngPicture(in, bounds, stopped, work) : QImage();
    if (format == "jpeg")
        return in.seek(0) ? decodeJpegPicture(in, bounds, stopped, work) : QImage();
    if (format == "gif")
        return in.seek(0) ? decodeGifPicture(in, bounds, stopped) : QImage();
    // An icon's PNG is read as any PNG, by the library, not by the image reader.
    if (format == "ico" || format == "cur") {
        if (const std::optional<qint64> at = iconPngAt(in))
            return in.seek(*at) ? decodePngPicture(in, bounds, stopped, work) : QImage();
    }
    if (!in.seek(0))
        return {};
    QImageReader reader(&in, QByteArray(format.data(), qsizetype(format.size())));
    return reader.read();
}

} // namespace

FilePictureDecode decodePicture(QIODevice& file, const BackgroundQueue::Stopped& stopped)
{
    StoppableDevice in(file, stopped);
    PictureWork work;
    const auto ended = [&stopped, &work](QImage image) {
        return stopped() ? FilePictureDecode{{}, true, work} : FilePictureDecode{std::move(image), false, work};
    };
    const QByteArray name = formatOf(in);
    const std::string_view format(name.constData(), std::size_t(name.size()));
    const std::optional<PictureSize> full = sizeToDecode(in, format);
    if (!full)
        return ended({});
    const qint64 pixels = qint64(full->width) * full->height;
    if (pixels > (full->wholeImageHeld ? kFilePictureDecodePixels : kFilePictureScaledDecodePixels))
        return ended({});
    QSize shown(full->width, full->height);
    if (shown.width() > kFilePictureSide || shown.height() > kFilePictureSide)
        shown = shown.scaled(kFilePictureSide, kFilePictureSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const PictureBounds bounds{kFilePictureDecodePixels, kFilePictureScaledDecodePixels, kFilePictureSide,
                               kFilePictureJpegScans};
    QImage image = decodeAt(in, format, bounds, stopped, work);
    if (stopped() || image.isNull())
        return ended({});
    if (image.size() != shown)
        image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Whatever the image reader or the scaling kept beside the pixels (a bitmap's resolution, an
    // icon's depth as text) goes.
    return ended(pixelsOnly(image));
}

QImage decodeFilePicture(const QString& path, const BackgroundQueue::Stopped& stopped)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodePicture(file, stopped).image;
}

FilePictures::FilePictures(Decoder decoder) : decoder_(std::move(decoder)) {}

const FilePictures::Picture* FilePictures::place(const QString& path, int* id)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return nullptr;
    Key key{path, info.size(), info.lastModified().toMSecsSinceEpoch()};
    if (auto known = byKey_.find(key); known != byKey_.end()) {
        Entry& entry = pictures_.at(known->second);
        ++entry.picture.placements;
        *id = known->second;
        return &entry.picture;
    }
    const int number = freeIds_.empty() ? nextId_ : freeIds_.back();
    const uint64_t serial = ++nextSerial_;
    const bool started = queue_.post([number, serial, path, decoder = decoder_, this](const BackgroundQueue::Stopped& stopped) {
        QImage image = decoder(path, stopped);
        // Runs on the owner thread, while the queue (and so this object) is alive.
        return [this, number, serial, image = std::move(image)]() mutable { finish(number, serial, std::move(image)); };
    });
    if (!started)
        return nullptr;
    if (freeIds_.empty())
        ++nextId_;
    else
        freeIds_.pop_back();
    Entry& entry = pictures_[number];
    entry = Entry{Picture{State::Decoding, {}, 1}, key, serial, true};
    byKey_.emplace(std::move(key), number);
    *id = number;
    return &entry.picture;
}

void FilePictures::finish(int id, uint64_t serial, QImage image)
{
    auto it = pictures_.find(id);
    if (it == pictures_.end() || it->second.serial != serial)
        return;
    Entry& entry = it->second;
    const qint64 cost = image.isNull() ? 0
                                       : image.sizeInBytes() + qint64(image.colorCount()) * qint64(sizeof(QRgb)) +
                                             qint64(std::get<0>(entry.key).size()) * qint64(sizeof(QChar)) +
                                             qint64(sizeof(Entry));
    if (!image.isNull() && bytes_ + cost <= kFilePictureBytes) {
        bytes_ += cost;
        entry.bytes = cost;
        entry.picture.image = std::move(image);
        entry.picture.state = State::Shown;
    } else {
        entry.picture.state = State::NotShown;
        // No room is no fault of the file's: a later line tries it again.
        if (!image.isNull()) {
            byKey_.erase(entry.key);
            entry.keyed = false;
        }
    }
    if (decoded)
        decoded(id);
}

void FilePictures::release(int id)
{
    auto it = pictures_.find(id);
    if (it == pictures_.end() || --it->second.picture.placements > 0)
        return;
    bytes_ -= it->second.bytes;
    if (it->second.keyed)
        byKey_.erase(it->second.key);
    pictures_.erase(it);
    freeIds_.push_back(id);
}

const FilePictures::Picture* FilePictures::find(int id) const
{
    auto it = pictures_.find(id);
    return it == pictures_.end() ? nullptr : &it->second.picture;
}

} // namespace kvo::text
