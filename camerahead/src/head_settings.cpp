/*
 * Reads and writes the head settings: the port and the remote flag go to the ini file, while the
 * password is kept only as a hex salt and SHA-256 hash in a separate file written with mode 0600.
 * loadHeadSettings moves a plain-text ini password into that file once, and checkPassword rebuilds
 * the hash from the kept salt to compare it.
 */
#include "head_settings.h"

#include "kvo/ini.h"
#include "kvo/program_path.h"
#include "kvo/serial_port.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace kvo::head {
namespace {

constexpr const char* kSection = "Swivlet";

QByteArray hashOf(const QByteArray& salt, std::string_view password)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(salt);
    h.addData(QByteArrayView(password.data(), qsizetype(password.size())));
    return h.result();
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Every byte pair is XORed into diff with no early exit, so the loop's length depends only on
    // the size, not on where the first difference lies.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool writePrivate(const std::string& path, const std::string& text)
{
    // Writing a sibling file and renaming it over path replaces the whole file at once; fchmod
    // sets 0600 even when the temporary file already existed with other rights.
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    fchmod(fd, 0600);
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok && ::rename(temp.c_str(), path.c_str()) == 0;
}

} // namespace

bool HeadSettings::checkPassword(std::string_view typed) const
{
    const auto colon = passwordRecord.find(':');
    if (colon == std::string::npos)
        return false;
    const QByteArray salt = QByteArray::fromHex(QByteArray::fromStdString(passwordRecord.substr(0, colon)));
    const QByteArray kept = QByteArray::fromHex(QByteArray::fromStdString(passwordRecord.substr(colon + 1)));
    // 32 bytes is a SHA-256 digest; a record with no colon, no salt or a hash of another length
    // never matches.
    if (salt.isEmpty() || kept.size() != 32)
        return false;
    // Truncating to kMaxPassword, as setPassword does, means an 11-character entry checks the same
    // as its first 10 characters.
    return sameBytes(hashOf(salt, typed.substr(0, kMaxPassword)), kept);
}

void HeadSettings::setPassword(std::string_view password)
{
    password = password.substr(0, kMaxPassword);
    if (password.empty()) {
        passwordRecord.clear();
        return;
    }
    // Each of the 16 salt bytes takes the low byte of one random_device draw.
    std::random_device random;
    QByteArray salt(16, '\0');
    for (char& c : salt)
        c = char(random());
    passwordRecord = salt.toHex().toStdString() + ":" + hashOf(salt, password).toHex().toStdString();
}

std::string HeadSettings::deviceForPort(int p) const
{
    return device.empty() ? defaultSerialDevice(p) : device;
}

HeadSettingsFiles defaultHeadSettingsFiles()
{
    const std::string config = GetProgramPath(FOLDER_CONFIG);
    return {config + "kavuno_user.ini", config + "head_password"};
}

HeadSettings loadHeadSettings(const HeadSettingsFiles& files)
{
    HeadSettings s;
    s.port = getProfileInt(kSection, "Port Num", 0, files.ini);
    s.allowRemote = getProfileInt(kSection, "Allow Remote", 0, files.ini);
    s.device = getProfileString(kSection, "Device", "", files.ini);
    std::ifstream in(files.password);
    std::getline(in, s.passwordRecord);
    const std::string plain = getProfileString(kSection, "Password", "", files.ini);
    if (!plain.empty()) {
        // A hash already in the private file wins; either way the plain key is deleted from the
        // ini.
        if (!s.hasPassword()) {
            s.setPassword(plain);
            writePrivate(files.password, s.passwordRecord + "\n");
        }
        writeProfileString(kSection, "Password", std::nullopt, files.ini);
    }
    return s;
}

bool saveHeadSettings(const HeadSettings& s, const HeadSettingsFiles& files)
{
    // Each write runs even after an earlier failure, since ok is combined after the call.
    bool ok = writeProfileString(kSection, "Port Num", std::to_string(s.port), files.ini);
    ok = writeProfileString(kSection, "Allow Remote", std::to_string(s.allowRemote), files.ini) && ok;
    if (s.hasPassword())
        ok = writePrivate(files.password, s.passwordRecord + "\n") && ok;
    else
        ::unlink(files.password.c_str());
    return ok;
}

} // namespace kvo::head
