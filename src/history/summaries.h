#pragma once
// What the history shows of stored records, worked out from the records themselves: the
// sessions and the statistics by day or month. Every source of records goes through these, so
// the same records give the same sessions and figures, in the same order, whichever source (and
// whichever query) brought them. The records stream through one at a time: nothing is kept of a
// record but its share of the sums.

#include "history/history_store.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace veltra::history {

class Summaries {
public:
    explicit Summaries(Period by) : m_by(by) {}

    void add(const RecordRow& r);

    // The sessions the records belong to, each with the part of it among them: by instrument
    // name, then by first record. Records of no session are left out.
    [[nodiscard]] std::vector<StoredSession> sessions(const InstrumentNames& names) const;
    // Count, minimum, maximum and mean of each mode by period on the instrument's clock: by
    // instrument name, then period, then mode.
    [[nodiscard]] std::vector<Stats> stats(const InstrumentNames& names) const;

private:
    struct Span {
        std::int64_t instrumentId = 0;
        std::int64_t first = 0;
        std::int64_t last = 0;
        Mode firstMode = Mode::doseRate;
        int count = 0;
        std::array<bool, 4> modes{};
    };
    struct Sums {
        int count = 0;
        double minimum = 0.0;
        double maximum = 0.0;
        double sum = 0.0;
    };
    using Period4 = std::array<Sums, 4>; // a period's sums, by mode

    Period m_by;
    std::map<std::int64_t, Span> m_sessions;
    Span* m_lastSpan = nullptr;
    std::int64_t m_lastSession = 0;
    // By instrument and period number (days since 1970, or months since year 0).
    std::map<std::pair<std::int64_t, std::int64_t>, Period4> m_periods;
    Period4* m_lastPeriod = nullptr;
    std::int64_t m_lastInstrument = -1;
    std::int64_t m_lastDay = 0;
    std::int64_t m_lastPeriodNumber = 0;
};

// The statistics of records already read.
[[nodiscard]] std::vector<Stats> statsOf(const std::vector<StoredRecord>& records, Period by);

} // namespace veltra::history
