#include "file_pictures.h"

#include "picture_size.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <string_view>

namespace kvo::text {

namespace {

// A file whose reads fail once the decoding is to stop: every decoder then ends at its next read.
class StoppableFile final : public QFile {
public:
    StoppableFile(const QString& path, const BackgroundQueue::Stopped& stopped) : QFile(path), stopped_(stopped) {}

protected:
    qint64 readData(char* data, qint64 maxSize) override { return stopped_() ? -1 : QFile::readData(data, maxSize); }

private:
    const BackgroundQueue::Stopped& stopped_;
};

// Formats whose header the image reader reads just as their decoder does, so that its size is
// the size decoded.
constexpr std::array<std::string_view, 5> kSizedByReader = {"pbm", "pgm", "ppm", "xbm", "xpm"};

// The size the file's decoder will make, from the file's own header; none when unknown.
std::optional<PictureSize> sizeToDecode(QImageReader& reader, const QString& path)
{
    const QByteArray format = reader.format();
    const std::string_view name(format.constData(), std::size_t(format.size()));
    if (std::find(kSizedByReader.begin(), kSizedByReader.end(), name) != kSizedByReader.end()) {
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty())
            return std::nullopt;
        return PictureSize{size.width(), size.height(), true};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return readPictureSize(name, [&file](uint64_t offset, std::size_t length) {
        std::vector<uint8_t> bytes;
        if (!file.seek(qint64(offset)))
            return bytes;
        bytes.resize(length);
        const qint64 got = file.read(reinterpret_cast<char*>(bytes.data()), qint64(length));
        bytes.resize(std::size_t(std::max<qint64>(got, 0)));
        return bytes;
    });
}

} // namespace

QImage decodeFilePicture(const QString& path, const BackgroundQueue::Stopped& stopped)
{
    StoppableFile file(path, stopped);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file);
    const std::optional<PictureSize> full = sizeToDecode(reader, path);
    if (!full)
        return {};
    const qint64 pixels = qint64(full->width) * full->height;
    if (pixels > (full->wholeImageHeld ? kFilePictureDecodePixels : kFilePictureScaledDecodePixels))
        return {};
    QSize shown(full->width, full->height);
    if (shown.width() > kFilePictureSide || shown.height() > kFilePictureSide)
        shown = shown.scaled(kFilePictureSide, kFilePictureSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // A JPEG that need not hold its whole image shrinks by up to an eighth while decoding.
    if (!full->wholeImageHeld && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(shown);
    QImage image = reader.read();
    if (stopped() || image.isNull())
        return {};
    if (image.size() != shown)
        image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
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
    if (!image.isNull() && bytes_ + image.sizeInBytes() <= kFilePictureBytes) {
        bytes_ += image.sizeInBytes();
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
    bytes_ -= it->second.picture.image.sizeInBytes();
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
