/*
 * Wraps the directory picker: it starts in a folder remembered across calls, falls back to root,
 * and copies the chosen path into a fixed caller buffer.
 */
#include "browse_folder.h"

#include <QFileDialog>

#include <cstring>

namespace {
QString& remembered()
{
    static QString folder;
    return folder;
}
} // namespace

QString RememberedBrowseFolder() { return remembered(); }

void ForgetBrowsedFolder() { remembered().clear(); }

int BrowseForFolder(char* out, const QString& title, QWidget* owner, const char* root, const char* preselect)
{
    if (!out)
        return 0;
    std::memset(out, 0, kBrowsePathSize);
    if (preselect)
        remembered() = QString::fromLocal8Bit(preselect);
    QString start = remembered();
    if (start.isEmpty() && root)
        start = QString::fromLocal8Bit(root);
    const QString chosen = QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return 0;
    const QByteArray path = chosen.toLocal8Bit();
    // A path that does not fit is refused rather than cut into another folder's name.
    if (path.size() > kBrowsePathSize - 1)
        return 0;
    // No terminator is copied because the memset zeroed the buffer and the size check left one
    // byte, so a 259-byte path fits just before the final zero.
    std::memcpy(out, path.constData(), static_cast<std::size_t>(path.size()));
    return 1;
}
