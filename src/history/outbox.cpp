// The local history's half of sending to a team database: which team databases it has reached,
// what each has acknowledged, and what is to send. A commit the server acknowledged is marked
// sent here; one whose acknowledgement was lost is simply sent again, as every write there is
// idempotent.
#include "history/history_store.h"

#include <algorithm>

namespace veltra::history {

namespace {

std::optional<int> optionalInt(const sql::Statement& q, int column) {
    return q.isNull(column) ? std::nullopt
                            : std::optional<int>(static_cast<int>(q.integer(column)));
}

} // namespace

std::optional<std::int64_t> HistoryStore::team(const TeamKey& key, const QString& conninfo,
                                               Result& result) {
    std::optional<std::int64_t> id;
    result = inTransaction(QStringLiteral("cannot note the team database"), [&]() -> sql::Status {
        sql::Statement add(m_db, "INSERT INTO teams(system_id, database, conninfo) VALUES(?1, "
                                 "?2, ?3) ON CONFLICT(system_id, database) DO UPDATE SET "
                                 "conninfo = excluded.conninfo");
        add.bind(1, key.systemId).bind(2, key.database).bind(3, conninfo);
        if (sql::Status s = add.run(); !s.ok()) {
            return s;
        }
        sql::Statement find(m_db, "SELECT id FROM teams WHERE system_id = ?1 AND database = ?2");
        find.bind(1, key.systemId).bind(2, key.database);
        if (find.step()) {
            id = find.integer(0);
        }
        return find.status();
    });
    return result ? id : std::nullopt;
}

Unsent HistoryStore::unsent(const QString& conninfo, Result& result) {
    Unsent out;
    // The team this connection string last reached; with none, nothing was ever acknowledged.
    sql::Statement q(m_db, "SELECT (SELECT count(*) FROM downloads d WHERE NOT EXISTS (SELECT 1 "
                           "FROM sent_downloads s WHERE s.download_id = d.id AND s.team_id = "
                           "t.id)), (SELECT count(*) FROM readings r WHERE r.id > "
                           "coalesce(t.readings_sent, 0)) FROM (SELECT NULL) LEFT JOIN teams t ON "
                           "t.conninfo = ?1 ORDER BY t.id DESC LIMIT 1");
    q.bind(1, conninfo);
    if (q.step()) {
        out.downloads = static_cast<int>(q.integer(0));
        out.readings = static_cast<int>(q.integer(1));
        q.step(); // to its end
    }
    result = readOut(q);
    return out;
}

std::vector<std::int64_t> HistoryStore::unsentDownloads(std::int64_t team, Result& result) {
    std::vector<std::int64_t> out;
    sql::Statement q(m_db, "SELECT d.id FROM downloads d WHERE NOT EXISTS (SELECT 1 FROM "
                           "sent_downloads s WHERE s.team_id = ?1 AND s.download_id = d.id) "
                           "ORDER BY d.id");
    q.bind(1, team);
    while (q.step()) {
        out.push_back(q.integer(0));
    }
    result = readOut(q);
    return out;
}

std::optional<OutgoingDownload> HistoryStore::outgoing(std::int64_t download, Result& result) {
    OutgoingDownload out;
    sql::Statement d(m_db, "SELECT i.id, i.name, i.device_type, i.identity, m.sha256, m.image, "
                           "d.pc_name, d.pc_time_utc, d.utc_offset_s, d.program_version, "
                           "d.records_proven, d.failures, d.partial, d.logging_interval_s FROM "
                           "downloads d JOIN instruments i ON i.id = d.instrument_id JOIN images "
                           "m ON m.id = d.image_id WHERE d.id = ?1");
    d.bind(1, download);
    if (!d.step()) {
        result = d.done() ? Result{QStringLiteral("%1: no download %2").arg(m_path).arg(download)}
                          : readOut(d);
        return std::nullopt;
    }
    out.instrument = {d.integer(0), d.text(1), static_cast<int>(d.integer(2)), d.blob(3)};
    out.sha256 = d.blob(4);
    out.image = d.blob(5);
    out.pcName = d.text(6);
    out.pcTimeUtc = d.text(7);
    out.utcOffset_s = static_cast<int>(d.integer(8));
    out.programVersion = d.text(9);
    out.recordsProven = static_cast<int>(d.integer(10));
    out.failures = static_cast<int>(d.integer(11));
    out.partial = d.integer(12) != 0;
    out.loggingInterval_s = optionalInt(d, 13);
    sql::Statement r(m_db, "SELECT s.number, s.walk, r.bytes, r.clock, r.mode, r.value, "
                           "r.utc_offset_s, r.logging_interval_s FROM sightings s JOIN records r "
                           "ON r.id = s.record_id WHERE s.download_id = ?1 ORDER BY s.number");
    r.bind(1, download);
    while (r.step()) {
        out.records.push_back({static_cast<int>(r.integer(0)), static_cast<int>(r.integer(1)),
                               r.blob(2), r.integer(3),
                               static_cast<Mode>(std::clamp<std::int64_t>(r.integer(4), 0, 3)),
                               r.real(5), static_cast<int>(r.integer(6)), optionalInt(r, 7)});
    }
    result = readOut(r);
    return result ? std::optional(std::move(out)) : std::nullopt;
}

Result HistoryStore::markSent(std::int64_t team, const std::vector<std::int64_t>& downloads) {
    return inTransaction(QStringLiteral("cannot note what was sent"), [&]() -> sql::Status {
        sql::Statement q(m_db, "INSERT OR IGNORE INTO sent_downloads(team_id, download_id) "
                               "VALUES(?1, ?2)");
        for (const std::int64_t download : downloads) {
            q.reset();
            q.bind(1, team).bind(2, download);
            if (sql::Status s = q.run(); !s.ok()) {
                return s;
            }
        }
        return {};
    });
}

std::vector<OutgoingReading> HistoryStore::unsentReadings(std::int64_t team, int limit,
                                                          Result& result) {
    std::vector<OutgoingReading> out;
    sql::Statement q(m_db, "SELECT r.id, i.id, i.name, i.device_type, i.identity, "
                           "r.computer_time, r.instrument_time, r.measurement_count, r.mode, "
                           "r.value, r.unit, r.dose_uSv FROM readings r LEFT JOIN instruments i "
                           "ON i.id = r.instrument_id WHERE r.id > (SELECT readings_sent FROM "
                           "teams WHERE id = ?1) ORDER BY r.id LIMIT ?2");
    q.bind(1, team).bind(2, std::int64_t{limit});
    while (q.step()) {
        OutgoingReading r;
        r.id = q.integer(0);
        if (!q.isNull(1)) {
            r.instrument =
                Instrument{q.integer(1), q.text(2), static_cast<int>(q.integer(3)), q.blob(4)};
        }
        r.reading.computerTime = q.text(5);
        r.reading.instrumentTime = q.text(6);
        r.reading.measurementCount = static_cast<std::uint32_t>(q.integer(7));
        r.reading.mode = static_cast<int>(q.integer(8));
        r.reading.value = q.real(9);
        r.reading.unit = q.text(10);
        if (!q.isNull(11)) {
            r.reading.dose_uSv = q.real(11);
        }
        out.push_back(std::move(r));
    }
    result = readOut(q);
    return out;
}

Result HistoryStore::markReadingsSent(std::int64_t team, std::int64_t upTo) {
    return inTransaction(QStringLiteral("cannot note what was sent"), [&]() -> sql::Status {
        sql::Statement q(m_db, "UPDATE teams SET readings_sent = max(readings_sent, ?2) WHERE "
                               "id = ?1");
        q.bind(1, team).bind(2, upTo);
        return q.run();
    });
}

std::optional<QString> HistoryStore::sentName(std::int64_t team, std::int64_t instrument,
                                              Result& result) {
    sql::Statement q(m_db, "SELECT name FROM sent_instruments WHERE team_id = ?1 AND "
                           "instrument_id = ?2");
    q.bind(1, team).bind(2, instrument);
    std::optional<QString> name;
    if (q.step()) {
        name = q.text(0);
        q.step(); // to its end
    }
    result = readOut(q);
    return name;
}

Result HistoryStore::markNameSent(std::int64_t team, std::int64_t instrument, const QString& name) {
    return inTransaction(QStringLiteral("cannot note what was sent"), [&]() -> sql::Status {
        sql::Statement q(m_db, "INSERT INTO sent_instruments(team_id, instrument_id, name) "
                               "VALUES(?1, ?2, ?3) ON CONFLICT(team_id, instrument_id) DO "
                               "UPDATE SET name = excluded.name");
        q.bind(1, team).bind(2, instrument).bind(3, name);
        return q.run();
    });
}

} // namespace veltra::history
