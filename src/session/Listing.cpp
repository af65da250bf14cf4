// The drive listing, and the thousands grouping every byte count of the log uses.
#include "session/TembrisSession.h"

#include "common/Texts.h"
#include "host/HostNames.h"
#include "session/SessionFormat.h"

#include <mutex>
#include <vector>

using session::FormatN;

namespace {
// The width of the listing's name column: "NAME    .EXT".
constexpr size_t kNameColumn = 12;
}  // namespace

void CTembrisSession::FormatThousands(int value, std::string& out) {
    std::string digits = std::to_string(value);
    std::string sign;
    if (!digits.empty() && digits[0] == '-') {
        sign = "-";
        digits.erase(0, 1);
    }
    std::string grouped;
    int count = 0;
    for (size_t i = digits.size(); i-- > 0;) {
        grouped.insert(grouped.begin(), digits[i]);
        if (++count % 3 == 0 && i > 0)
            grouped.insert(grouped.begin(), ',');
    }
    out = sign + grouped;
}

std::string CTembrisSession::NameColumn(const std::string& cp932) const {
    // The column is 12 bytes of the drive's own name (" %-12s  "), padded before the name
    // becomes UTF-8, where a Japanese name takes more bytes but not more columns. Where the log
    // shows characters, the name is padded by how wide it is there: a kanji is two bytes but
    // may be shown wider or narrower than two blanks, a Greek letter two bytes and one column.
    std::string name = host::Cp932ToUtf8(cp932);
    int columns = m_ui->TextColumns(name);
    if (columns < 0) {
        std::string raw = cp932;
        if (raw.size() < kNameColumn)
            raw.append(kNameColumn - raw.size(), ' ');
        return host::Cp932ToUtf8(raw);
    }
    if (columns < static_cast<int>(kNameColumn))
        name.append(kNameColumn - static_cast<size_t>(columns), ' ');
    return name;
}

void CTembrisSession::OnFileList() {
    // Read under the drive lock: the server may be writing sectors while online.
    std::shared_lock<std::shared_mutex> lock(m_driveLock);
    DriveGeometry geometry {};
    m_drive.GetGeometry(&geometry);
    std::vector<std::string> lines;
    lines.push_back(texts::kListingHeading);
    int count = 0;
    int total = 0;
    for (int offset = geometry.directoryStart;; offset += geometry.bytesPerEntry) {
        uint8_t status = m_drive.GetEntryStatus(offset);
        if (status == dorix::kEntryEnd)
            break;
        if (status == dorix::kEntryEmpty)
            continue;
        DirEntryInfo info {};
        m_drive.GetEntryInfo(offset, &info);
        std::string line = " " + NameColumn(info.name) + "  ";
        line += session::AttributeLetters(info.attribute);
        if (info.attribute & 0x10) {
            line += "     <dir>";
        } else {
            std::string grouped;
            FormatThousands(static_cast<int>(info.size), grouped);
            line += FormatN(" %9s", grouped.c_str());
        }
        line += FormatN(" %04d-%02d-%02d", (info.date >> 9) + 1980, (info.date >> 5) & 15,
                        info.date & 31);
        line += FormatN(" %02d:%02d:%02d", info.time >> 11, (info.time >> 5) & 63,
                        (info.time & 31) * 2);
        lines.push_back(line);
        ++count;
        total += static_cast<int>(info.size);
    }
    std::string grouped;
    FormatThousands(total, grouped);
    lines.push_back(FormatN(texts::kListingCount, count, grouped.c_str()));
    FormatThousands(geometry.bytesPerSector * m_drive.FreeFatClusters(), grouped);
    lines.push_back(FormatN(texts::kListingFree, grouped.c_str()));
    lock.unlock();
    for (const std::string& line : lines)
        m_ui->AppendLog(line, 1);
}
