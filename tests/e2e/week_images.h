#pragma once
// A continuous log of one instrument read once a week, for the tests of what the history shows:
// a record every 15 minutes in sessions of three modes (3 days of dose rate, 2 of beta flux, 2
// of volumetric activity) with a blank record between them; week w's image holds the last 799
// entries up to the end of week w, so each overlaps the one before.

#include "history/history_store.h"
#include "link/codecs.h"

#include <QDateTime>

#include <array>
#include <vector>

namespace veltra::e2e {

inline std::vector<std::uint8_t> weekImage(int week) {
    static const std::vector<std::array<std::uint8_t, 10>> log = [] {
        std::vector<std::array<std::uint8_t, 10>> entries;
        QDateTime t(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
        for (int cycle = 0; cycle < 120; ++cycle) {
            for (const auto& [mode, days] : {std::pair{0x00, 3}, {0x80, 2}, {0x40, 2}}) {
                for (int i = 0; i < days * 96; ++i) {
                    std::array<std::uint8_t, 10> r{};
                    const double base = mode == 0x00 ? 0.1 : mode == 0x80 ? 5.0 : 120.0;
                    link::encodeFloat32(r, 0, base * (1.0 + 0.01 * ((i * 37 + cycle) % 23)));
                    r[4] = link::encodeBcd(t.time().second());
                    r[5] = link::encodeBcd(t.time().minute());
                    r[6] = link::encodeBcd(t.time().hour());
                    r[7] = static_cast<std::uint8_t>(link::encodeBcd(t.date().day()) | mode);
                    r[8] = link::encodeBcd(t.date().month());
                    r[9] = link::encodeBcd(t.date().year() - 2000);
                    entries.push_back(r);
                    t = t.addSecs(900);
                }
                entries.push_back({}); // a blank record between sessions
            }
        }
        return entries;
    }();
    const std::size_t end = 672 * static_cast<std::size_t>(week + 2);
    std::vector<std::uint8_t> image(history::imageSize, 0);
    for (std::size_t k = 0; k < 799; ++k) {
        std::copy(log[end - 799 + k].begin(), log[end - 799 + k].end(),
                  image.begin() + static_cast<std::ptrdiff_t>(10 * k));
    }
    return image;
}

inline const QByteArray identity(20, '\x5A');

// A PC's history holding the weeks given, read on that PC.
inline bool localHistory(const QString& path, const QString& pc, const std::vector<int>& weeks) {
    history::HistoryStore store;
    history::Result r;
    if (!store.open(path, true)) {
        return false;
    }
    const auto instrument = store.instrumentFor(4, identity, "ТР-403 5A5A", r);
    for (const int week : weeks) {
        const auto image = weekImage(week);
        history::Download d;
        d.image = image;
        d.pcTimeUtc = QDateTime(QDate(2026, 1, 9), QTime(12, 0), Qt::UTC).addDays(7 * week);
        d.pcName = pc;
        d.programVersion = "test";
        if (!instrument || !store.store(*instrument, d, r)) {
            return false;
        }
    }
    return true;
}

} // namespace veltra::e2e
