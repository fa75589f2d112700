#include "SiteList.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace talma {

namespace {

constexpr int kMaxItems = 32767; // the count is a signed 16-bit number
constexpr std::size_t kDirectorySize = 1025;

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
    }
}

void putText(std::vector<std::uint8_t>& out, const std::string& text) {
    std::uint8_t field[kSiteTextSize] = {};
    std::memcpy(field, text.data(), std::min<std::size_t>(text.size(), kSiteTextLength));
    out.insert(out.end(), field, field + kSiteTextSize);
}

std::uint16_t getU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::int32_t getI32(const std::uint8_t* p) {
    const std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                            (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}

std::string getText(const std::uint8_t* p) {
    // A field that lacks its zero is cut to the 50 characters a field may hold.
    const auto* end = std::find(p, p + kSiteTextLength, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

void SiteList::Insert(const SiteRecord& site) {
    if (Count() >= kMaxItems) {
        return;
    }
    if (Count() >= limit_) {
        // A stored growth step of 0 would never make room; grow by one then.
        limit_ = std::min(kMaxItems, Count() + std::max(delta_, 1));
    }
    items_.push_back(site);
}

void SiteList::RemoveAt(int index) {
    if (index >= 0 && index < Count()) {
        items_.erase(items_.begin() + index);
    }
}

int SiteList::RemoveNamed(std::string_view name) {
    const auto before = items_.size();
    std::erase_if(items_, [&](const SiteRecord& s) { return s.Name() == name; });
    return static_cast<int>(before - items_.size());
}

void SiteList::SetLimitAndDelta(int limit, int delta) {
    limit_ = std::clamp(limit, Count(), kMaxItems);
    delta_ = delta;
}

std::vector<std::uint8_t> EncodeSiteList(const SiteList& list) {
    std::vector<std::uint8_t> out;
    out.reserve(kSiteListHeaderSize + std::size_t(list.Count()) * kSiteItemSize);
    putU16(out, kCollectionStreamType);
    putU16(out, static_cast<std::uint16_t>(list.Count()));
    putU16(out, static_cast<std::uint16_t>(std::max(list.Limit(), list.Count())));
    putU16(out, static_cast<std::uint16_t>(list.Delta()));
    for (const SiteRecord& site : list.Items()) {
        putU16(out, SiteRecord::kStreamType);
        putText(out, site.Name());
        putText(out, site.Address());
        putText(out, site.Reserved());
        putU32(out, static_cast<std::uint32_t>(site.Port()));
        putU32(out, static_cast<std::uint32_t>(site.ReservedNumber()));
    }
    return out;
}

std::optional<SiteList> DecodeSiteList(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < std::size_t(kSiteListHeaderSize)) {
        return std::nullopt;
    }
    const std::uint8_t* p = bytes.data();
    if (getU16(p) != kCollectionStreamType) {
        return std::nullopt;
    }
    const int count = static_cast<std::int16_t>(getU16(p + 2));
    const int limit = static_cast<std::int16_t>(getU16(p + 4));
    const int delta = static_cast<std::int16_t>(getU16(p + 6));
    if (count < 0 || limit < count) {
        return std::nullopt;
    }
    SiteList list;
    list.SetLimitAndDelta(limit, delta);
    std::size_t offset = kSiteListHeaderSize;
    for (int i = 0; i < count; ++i) {
        if (bytes.size() - offset < std::size_t(kSiteItemSize)) {
            break; // cut short: keep what is complete
        }
        const std::uint8_t* item = p + offset;
        if (getU16(item) != SiteRecord::kStreamType) {
            return std::nullopt;
        }
        SiteRecord site;
        site.SetName(getText(item + 2));
        site.SetAddress(getText(item + 53));
        site.SetReserved(getText(item + 104));
        site.SetPort(getI32(item + 155));
        site.SetReservedNumber(getI32(item + 159));
        list.Insert(site); // limit >= count: never grows here
        offset += kSiteItemSize;
    }
    return list;
}

namespace {

// Reads the file; nullopt when it cannot be opened. A file that opens but
// holds no collection reads as an empty list.
std::optional<SiteList> readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Nothing beyond the largest list the format can count is looked at.
    const qint64 most = kSiteListHeaderSize + qint64(kMaxItems) * kSiteItemSize;
    const QByteArray data = file.read(most);
    auto list = DecodeSiteList(std::span(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                         static_cast<std::size_t>(data.size())));
    return list ? std::move(*list) : SiteList();
}

bool writeFile(const std::string& path, const SiteList& list) {
    // Written beside the old file and renamed over it, so a crash or a full
    // disk in the middle leaves the old list whole.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const auto bytes = EncodeSiteList(list);
    if (file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) !=
        qint64(bytes.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

SiteList LoadSiteListFile(const std::string& path) {
    auto list = readFile(path);
    return list ? std::move(*list) : SiteList();
}

bool SaveSiteListFile(const std::string& path, const SiteList& list) {
    return writeFile(path, list);
}

bool AddOrReplaceSiteInFile(const std::string& path, const SiteRecord& site) {
    const SiteRecord copy = site;
    SiteList list = LoadSiteListFile(path);
    list.RemoveNamed(copy.Name());
    list.Insert(copy);
    return writeFile(path, list);
}

std::string TalmaIniPath() {
    return platform::joinPath(platform::settingsHome("talma"), "TALMA.INI");
}

bool UseSharedSiteList(const platform::ProfileFile& ini) {
    return ini.readInt("Terminal", "UseSharedDirectory", 0) != 0;
}

std::string SiteListPath(const platform::ProfileFile& ini, bool shared) {
    std::string dir;
    ini.readString("Terminal", shared ? "SharedDirectory" : "PrivateDirectory", ".", dir,
                   kDirectorySize);
    if (dir.size() > 1 && isSeparator(dir.back())) {
        dir.pop_back();
    }
    if (dir.empty()) {
        dir.assign(1, '.');
    }
    const std::string home = platform::settingsHome("talma");
    const std::string full = platform::joinPath(platform::joinPath(home, dir), kSiteListFileName);
    return QDir::cleanPath(QString::fromStdString(full)).toStdString();
}

SiteList LoadSiteList(bool shared) {
    const platform::ProfileFile ini(TalmaIniPath());
    return LoadSiteListFile(SiteListPath(ini, shared));
}

bool SaveSiteList(bool shared, const SiteList& list) {
    const platform::ProfileFile ini(TalmaIniPath());
    return SaveSiteListFile(SiteListPath(ini, shared), list);
}

bool AddOrReplaceSite(bool shared, const SiteRecord& site) {
    const platform::ProfileFile ini(TalmaIniPath());
    return AddOrReplaceSiteInFile(SiteListPath(ini, shared), site);
}

} // namespace talma
