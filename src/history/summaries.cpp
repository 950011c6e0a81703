#include "history/summaries.h"

#include <QDate>

#include <algorithm>

namespace veltra::history {

namespace {

std::int64_t dayOf(std::int64_t clock) {
    return clock >= 0 ? clock / 86400 : (clock - 86399) / 86400;
}

RecordRow rowOf(const StoredRecord& r) {
    return {r.instrumentId, r.clock, r.mode, r.value, r.session};
}

InstrumentNames namesOf(const std::vector<StoredRecord>& records) {
    InstrumentNames names;
    for (const StoredRecord& r : records) {
        names.emplace(r.instrumentId, r.instrument);
    }
    return names;
}

} // namespace

void Summaries::add(const RecordRow& r) {
    if (r.session != 0) {
        if (m_lastSpan == nullptr || r.session != m_lastSession) {
            auto [it, added] = m_sessions.try_emplace(r.session);
            m_lastSpan = &it->second;
            m_lastSession = r.session;
            if (added) {
                *m_lastSpan = {r.instrumentId, r.clock, r.clock, r.mode, 0, {}};
            }
        }
        Span& s = *m_lastSpan;
        if (r.clock < s.first) {
            s.first = r.clock;
            s.firstMode = r.mode;
        }
        s.last = std::max(s.last, r.clock);
        ++s.count;
        s.modes[static_cast<std::size_t>(r.mode)] = true;
    }
    // Records of one instrument come in the clock's order: the period changes with the day.
    const std::int64_t day = dayOf(r.clock);
    if (m_lastPeriod == nullptr || r.instrumentId != m_lastInstrument || day != m_lastDay) {
        std::int64_t number = day;
        if (m_by == Period::month) {
            const QDate date = QDate(1970, 1, 1).addDays(day);
            number = std::int64_t{date.year()} * 12 + date.month() - 1;
        }
        if (m_lastPeriod == nullptr || r.instrumentId != m_lastInstrument ||
            number != m_lastPeriodNumber) {
            m_lastPeriod = &m_periods[{r.instrumentId, number}];
            m_lastPeriodNumber = number;
            m_lastInstrument = r.instrumentId;
        }
        m_lastDay = day;
    }
    Sums& s = (*m_lastPeriod)[static_cast<std::size_t>(r.mode)];
    if (s.count == 0) {
        s.minimum = s.maximum = r.value;
    }
    ++s.count;
    s.minimum = std::min(s.minimum, r.value);
    s.maximum = std::max(s.maximum, r.value);
    s.sum += r.value;
}

std::vector<StoredSession> Summaries::sessions(const InstrumentNames& names) const {
    std::vector<StoredSession> out;
    out.reserve(m_sessions.size());
    for (const auto& [id, span] : m_sessions) {
        StoredSession s;
        s.id = id;
        if (const auto name = names.find(span.instrumentId); name != names.end()) {
            s.instrument = name->second;
        }
        s.first = clockText(span.first);
        s.last = clockText(span.last);
        s.records = span.count;
        s.mode = span.firstMode;
        for (std::size_t m = 0; m < span.modes.size(); ++m) {
            if (span.modes[m]) {
                s.modes.push_back(static_cast<Mode>(m));
            }
        }
        out.push_back(std::move(s));
    }
    // The texts order as the times do.
    std::sort(out.begin(), out.end(), [](const StoredSession& a, const StoredSession& b) {
        return std::tie(a.instrument, a.first, a.id) < std::tie(b.instrument, b.first, b.id);
    });
    return out;
}

std::vector<Stats> Summaries::stats(const InstrumentNames& names) const {
    std::vector<Stats> out;
    for (const auto& [key, modes] : m_periods) {
        const auto& [instrumentId, number] = key;
        const auto name = names.find(instrumentId);
        const QString period = m_by == Period::day ? clockText(number * 86400).left(10)
                                                   : QStringLiteral("%1-%2")
                                                         .arg(number / 12, 4, 10, QChar('0'))
                                                         .arg(number % 12 + 1, 2, 10, QChar('0'));
        for (std::size_t m = 0; m < modes.size(); ++m) {
            const Sums& s = modes[m];
            if (s.count > 0) {
                out.push_back({period, name != names.end() ? name->second : QString(),
                               static_cast<Mode>(m), s.count, s.minimum, s.maximum,
                               s.sum / s.count});
            }
        }
    }
    // Periods are in order within an instrument already; instruments go by name.
    std::stable_sort(out.begin(), out.end(),
                     [](const Stats& a, const Stats& b) { return a.instrument < b.instrument; });
    return out;
}

std::vector<StoredSession> HistorySource::sessions(const Filter& filter, Result& result) {
    Summaries s(Period::day);
    result = visitRecords(filter, [&](const RecordRow& r) { s.add(r); });
    const InstrumentNames names = result ? instrumentNames(result) : InstrumentNames{};
    return result ? s.sessions(names) : std::vector<StoredSession>{};
}

std::vector<Stats> HistorySource::stats(const Filter& filter, Period by, Result& result) {
    Summaries s(by);
    result = visitRecords(filter, [&](const RecordRow& r) { s.add(r); });
    const InstrumentNames names = result ? instrumentNames(result) : InstrumentNames{};
    return result ? s.stats(names) : std::vector<Stats>{};
}

std::vector<Stats> statsOf(const std::vector<StoredRecord>& records, Period by) {
    Summaries s(by);
    for (const StoredRecord& r : records) {
        s.add(rowOf(r));
    }
    return s.stats(namesOf(records));
}

} // namespace veltra::history
