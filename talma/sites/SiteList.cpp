/*
 * Keeps site lists in memory and in a binary file: a header of four 16-bit numbers, then items of
 * fixed size. Loading salvages what the bytes hold and then lets the side files add protocols and
 * emulations. Saving sets a damaged old file aside, replaces the list and, if that worked, stores
 * the side files. The functions that take a shared flag find the path through TALMA.INI and pass
 * it to those that work on a file.
 */
#include "SiteList.h"

#include "SiteProtocols.h"
#include "SiteTerminals.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace talma {

namespace {

constexpr int kMaxItems = 32767; // the count is a signed 16-bit number
constexpr std::size_t kDirectorySize = 1025;

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
    }
}

void putText(std::vector<std::uint8_t>& out, const std::string& text) {
    // Zeroed first, so a short text is padded and one cut to 50 bytes still ends in a zero.
    std::uint8_t field[kSiteTextSize] = {};
    std::memcpy(field, text.data(), std::min<std::size_t>(text.size(), kSiteTextLength));
    out.insert(out.end(), field, field + kSiteTextSize);
}

std::uint16_t getU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::int32_t getI32(const std::uint8_t* p) {
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit. The final cast brings negative numbers back.
    const std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                            (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}

std::string getText(const std::uint8_t* p) {
    // A field that lacks its zero is cut to the 50 characters a field may hold.
    const auto* end = std::find(p, p + kSiteTextLength, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
}

struct ListHeader {
    int count;
    int limit;
    int delta;
};

// The collection header, when the bytes hold one of the right stream type
// with a count that is not negative.
std::optional<ListHeader> readHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < std::size_t(kSiteListHeaderSize)) {
        return std::nullopt;
    }
    const std::uint8_t* p = bytes.data();
    if (getU16(p) != kCollectionStreamType) {
        return std::nullopt;
    }
    // Read as signed: a stored count of 0xFFFF becomes -1 and is refused below, not taken for
    // 65535 items.
    const ListHeader header{static_cast<std::int16_t>(getU16(p + 2)),
                            static_cast<std::int16_t>(getU16(p + 4)),
                            static_cast<std::int16_t>(getU16(p + 6))};
    if (header.count < 0) {
        return std::nullopt;
    }
    return header;
}

// One item whose stream type has been checked.
SiteRecord readItem(const std::uint8_t* item) {
    // The offsets mirror the order in which EncodeSiteList writes an item: a 2-byte type, three
    // texts of 51 bytes at 2, 53 and 104, and two 4-byte numbers at 155 and 159, ending at byte
    // 163. A change on one side needs the same change on the other.
    SiteRecord site;
    site.SetName(getText(item + 2));
    site.SetAddress(getText(item + 53));
    site.SetReserved(getText(item + 104));
    site.SetPort(getI32(item + 155));
    site.SetReservedNumber(getI32(item + 159));
    return site;
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

void SiteList::Insert(const SiteRecord& site) {
    // A full list drops the new site without telling the caller; one more would not fit the signed
    // 16-bit count.
    if (Count() >= kMaxItems) {
        return;
    }
    // limit_ is the capacity stored in the file, not the vector's own. With 10 sites, a limit of
    // 10 and a step of 5, it becomes 15.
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
    // The comparison is exact, case included, and all sites with the name go, duplicates too.
    std::erase_if(items_, [&](const SiteRecord& s) { return s.Name() == name; });
    return static_cast<int>(before - items_.size());
}

void SiteList::SetLimitAndDelta(int limit, int delta) {
    // The limit cannot fall below the sites already held. The clamp needs Count() to be at most
    // kMaxItems, which Insert ensures.
    limit_ = std::clamp(limit, Count(), kMaxItems);
    delta_ = delta;
}

std::vector<std::uint8_t> EncodeSiteList(const SiteList& list) {
    std::vector<std::uint8_t> out;
    out.reserve(kSiteListHeaderSize + std::size_t(list.Count()) * kSiteItemSize);
    putU16(out, kCollectionStreamType);
    putU16(out, static_cast<std::uint16_t>(list.Count()));
    // DecodeSiteList refuses a header whose limit is below its count, so a lower limit is raised
    // before it is written.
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

// The strict reader: one item of a foreign type rejects the whole list, where SalvageSiteList
// skips that item and goes on. Both keep the complete items of a file that was cut short.
std::optional<SiteList> DecodeSiteList(std::span<const std::uint8_t> bytes) {
    const std::optional<ListHeader> header = readHeader(bytes);
    if (!header || header->limit < header->count) {
        return std::nullopt;
    }
    const auto [count, limit, delta] = *header;
    const std::uint8_t* p = bytes.data();
    SiteList list;
    // Set while the list is still empty, so the capacity from the file is in place before the
    // first Insert.
    list.SetLimitAndDelta(limit, delta);
    std::size_t offset = kSiteListHeaderSize;
    for (int i = 0; i < count; ++i) {
        // The subtraction cannot wrap: readHeader has checked that the header fits, and offset
        // moves on by an item just after that item was found complete.
        if (bytes.size() - offset < std::size_t(kSiteItemSize)) {
            break; // cut short: keep what is complete
        }
        const std::uint8_t* item = p + offset;
        if (getU16(item) != SiteRecord::kStreamType) {
            return std::nullopt;
        }
        list.Insert(readItem(item)); // limit >= count: never grows here
        offset += kSiteItemSize;
    }
    return list;
}

// Reads what it can and counts the rest. If the header says 5, the second item has a foreign type
// and the bytes end after the third, the list gets 2 sites and unreadItems is 1 + 2 = 3.
std::optional<SalvagedSiteList> SalvageSiteList(std::span<const std::uint8_t> bytes) {
    const std::optional<ListHeader> header = readHeader(bytes);
    if (!header) {
        return std::nullopt;
    }
    const auto [count, limit, delta] = *header;
    const std::uint8_t* p = bytes.data();
    SalvagedSiteList out;
    // A limit below the count marks the list as damaged, but its items are still read.
    out.whole = limit >= count;
    std::size_t offset = kSiteListHeaderSize;
    for (int i = 0; i < count; ++i) {
        if (bytes.size() - offset < std::size_t(kSiteItemSize)) {
            out.whole = false;
            out.unreadItems += count - i;
            break;
        }
        const std::uint8_t* item = p + offset;
        // Moved on before the type check, so that continue reaches the next item instead of
        // testing the same one again.
        offset += kSiteItemSize;
        if (getU16(item) != SiteRecord::kStreamType) {
            out.whole = false;
            ++out.unreadItems;
            continue;
        }
        out.list.Insert(readItem(item));
    }
    // Restored after the inserts so that the stored capacity is kept.
    out.list.SetLimitAndDelta(std::max(limit, out.list.Count()), delta);
    return out;
}

SiteListFileReading ReadSiteListFile(const std::string& path) {
    SiteListFileReading reading;
    QFile file(QString::fromStdString(path));
    if (!file.exists()) {
        return reading;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        reading.state = SiteListFileReading::Unreadable;
        return reading;
    }
    // Nothing beyond the largest list the format can count is looked at.
    const qint64 most = kSiteListHeaderSize + qint64(kMaxItems) * kSiteItemSize;
    // Bytes beyond this size are left unread and do not count as damage.
    const QByteArray data = file.read(most);
    if (data.isEmpty()) {
        // An empty file holds nothing that could be lost.
        reading.state = SiteListFileReading::Whole;
        return reading;
    }
    auto salvaged = SalvageSiteList(std::span(
        reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())));
    if (!salvaged) {
        reading.state = SiteListFileReading::Unreadable;
        return reading;
    }
    reading.state = salvaged->whole ? SiteListFileReading::Whole : SiteListFileReading::Damaged;
    reading.list = std::move(salvaged->list);
    reading.unreadItems = salvaged->unreadItems;
    return reading;
}

namespace {

// The name a damaged file is kept under: beside it, with the time of day.
std::string asideName(const std::string& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const std::string base = path + ".damaged-" + stamp.toStdString();
    std::string name = base;
    // A second damaged file within the same second would get the same name; it gets "-2" at the
    // end, the next one "-3".
    for (int n = 2; QFileInfo::exists(QString::fromStdString(name)); ++n) {
        name = base + "-" + std::to_string(n);
    }
    return name;
}

SiteListWrite writeFile(const std::string& path, const SiteList& list) {
    SiteListWrite result;
    result.path = path;
    // The old file is examined again here, because LoadSiteListFile returns just the list and says
    // nothing of damage it passed over. This is the last chance to notice entries that the new
    // list lacks.
    const SiteListFileReading before = ReadSiteListFile(path);
    result.found = before.state;
    result.unreadItems = before.unreadItems;
    const bool damaged = before.state == SiteListFileReading::Damaged ||
                         before.state == SiteListFileReading::Unreadable;
    // Only a regular file is moved aside. Another kind of path that cannot be read, such as a
    // directory, stays where it is.
    if (damaged && QFileInfo(QString::fromStdString(path)).isFile()) {
        const std::string aside = asideName(path);
        QFile damaged(QString::fromStdString(path));
        if (!damaged.rename(QString::fromStdString(aside))) {
            result.error =
                "the damaged file could not be kept aside: " + damaged.errorString().toStdString();
            // Nothing has been written yet, so the damaged file keeps its place and its content.
            return result;
        }
        result.keptAs = aside;
    }
    // Written beside the old file and renamed over it, so a crash or a full
    // disk in the middle leaves the old list whole. A new list may be the
    // shared one: others may read it.
    const auto bytes = EncodeSiteList(list);
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // If this fails after the rename, keptAs is already set, so the report can still tell where
    // the old list went.
    if (!platform::replaceFileContents(path, data, result.error, 0644)) {
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace

// Returns an empty text when the write succeeded and no old file was set aside. When a file was
// set aside and the write failed as well, both messages appear with a blank line between them.
std::string SiteListWriteReport(const SiteListWrite& write) {
    std::string text;
    if (!write.keptAs.empty()) {
        if (write.found == SiteListFileReading::Unreadable) {
            text = "The site list " + write.path + " could not be read. It has been kept as " +
                   write.keptAs + " and a new list was started.";
        } else {
            text = "The site list " + write.path +
                   " was damaged: " + std::to_string(write.unreadItems) +
                   (write.unreadItems == 1 ? " entry" : " entries") +
                   " could not be read. The old file has been kept as " + write.keptAs +
                   "; the list now holds every entry that could be read.";
        }
    }
    if (!write.ok) {
        if (!text.empty()) {
            text += "\n\n";
        }
        text += "The site list " + write.path + " could not be written (" + write.error + ").";
    }
    return text;
}

SiteList LoadSiteListFile(const std::string& path) {
    // A missing or unreadable file gives an empty list here. The side files come afterwards, since
    // they add to sites that are already in the list.
    SiteList list = ReadSiteListFile(path).list;
    ApplySiteProtocols(path, list);
    ApplySiteTerminals(path, list);
    return list;
}

namespace {

// A list written whole, what its side files keep of its sites not: the
// write did not succeed.
SiteListWrite withSideFiles(SiteListWrite write, bool protocols, bool terminals) {
    if (write.ok && (!protocols || !terminals)) {
        // The list file itself has been replaced by now; just the result is turned into a failure,
        // and keptAs stays. If both side files failed, the error names the protocols.
        write.ok = false;
        write.error = !protocols
                          ? "the protocols of its sites in " + SiteProtocolsPath(write.path)
                          : "the emulations of its sites in " + SiteTerminalsPath(write.path);
        write.error += " could not be written";
    }
    return write;
}

} // namespace

SiteListWrite SaveSiteListFile(const std::string& path, const SiteList& list) {
    SiteListWrite write = writeFile(path, list);
    // When the list was not written, both flags become true without a call, so the side files stay
    // untouched and the first error is kept. Otherwise both stores run, even if one of them fails.
    return withSideFiles(write, !write.ok || StoreSiteProtocols(path, list),
                         !write.ok || StoreSiteTerminals(path, list));
}

SiteListWrite AddOrReplaceSiteInFile(const std::string& path, const SiteRecord& site) {
    const SiteRecord copy = site;
    SiteList list = LoadSiteListFile(path);
    // Removing before inserting leaves one site of this name, now at the end of the list, and
    // makes room when a full list already holds the name.
    list.RemoveNamed(copy.Name());
    list.Insert(copy);
    SiteListWrite write = writeFile(path, list);
    // Just this site is handed to the side files, where SaveSiteListFile passes them the whole
    // list.
    return withSideFiles(write, !write.ok || StoreSiteProtocol(path, copy),
                         !write.ok || StoreSiteTerminal(path, copy));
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
    // One trailing separator is dropped, so "lists/" becomes "lists". A lone "/" is kept: without
    // the length test it would end up empty and then turn into ".".
    if (dir.size() > 1 && isSeparator(dir.back())) {
        dir.pop_back();
    }
    // The default "." covers a missing key; this covers one that is there but empty.
    if (dir.empty()) {
        dir.assign(1, '.');
    }
    const std::string home = platform::settingsHome("talma");
    const std::string full = platform::joinPath(platform::joinPath(home, dir), kSiteListFileName);
    // Folds the "." steps away, so the default directory gives the list file directly in the
    // settings home.
    return QDir::cleanPath(QString::fromStdString(full)).toStdString();
}

SiteList LoadSiteList(bool shared) {
    // Opened anew on each call, so directories changed in the settings take effect with the next
    // load or save.
    const platform::ProfileFile ini(TalmaIniPath());
    return LoadSiteListFile(SiteListPath(ini, shared));
}

SiteListWrite SaveSiteList(bool shared, const SiteList& list) {
    const platform::ProfileFile ini(TalmaIniPath());
    return SaveSiteListFile(SiteListPath(ini, shared), list);
}

SiteListWrite AddOrReplaceSite(bool shared, const SiteRecord& site) {
    const platform::ProfileFile ini(TalmaIniPath());
    // The path is worked out once and serves both the load and the write, so the site cannot be
    // read from one list and stored in another.
    return AddOrReplaceSiteInFile(SiteListPath(ini, shared), site);
}

} // namespace talma
