#pragma once
// The team database: one PostgreSQL database that a site's PCs and stations send what their
// local histories hold, so the site's whole record is in one place. Each PC's history.sqlite
// stays the truth and is written first; what it holds that the team database lacks is sent, and
// nothing ever comes back into it.
//
// Schema veltra (version 1, table veltra.version):
//   instruments(id, device_type, identity, name UNIQUE): by (device_type, identity), else by name
//   images(sha256 PRIMARY KEY, image): each image once
//   downloads(id, instrument_id, sha256, pc_name, pc_time_utc, utc_offset_s, program_version,
//             records_proven, failures, partial, logging_interval_s, received):
//             (instrument_id, sha256, pc_name, pc_time_utc) unique: each read once, whoever sent
//   records(id, instrument_id, bytes, clock, mode, value, utc_offset_s, logging_interval_s):
//             (instrument_id, clock, bytes) unique, as in the local history
//   sightings(download_id, number, record_id, walk): the sessions are worked out when read, as
//             the walk-sessions that share a record (the local history's rule), so they are the
//             same whichever PC sent first
//   readings(id, instrument_id, computer_time, instrument_time, measurement_count, mode, value,
//             unit, dose_usv): (instrument_id, instrument_time, measurement_count) unique
// Roles without login: veltra_writer (INSERT and SELECT; UPDATE of an instrument's name only)
// and veltra_reader (SELECT). No role the program uses may change or delete a download, a record
// or a reading: the team's record only grows.
//
// Every write is idempotent (INSERT ... ON CONFLICT DO NOTHING under READ COMMITTED), each
// download with its records and sightings in one transaction, so a send cut off, sent again or
// sent by two PCs at once gives each record once; a serialization failure, a deadlock or a lost
// connection is tried again.

#include "history/history_store.h"
#include "history/postgres.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace veltra::history {

inline constexpr int teamSchemaVersion = 1;
// How long a connection may take when the connection string sets no connect_timeout.
inline constexpr int teamConnectTimeout_s = 10;

// The connection string as the program uses it: refused when it carries a password (libpq's
// password file and service file hold those), and with sslmode=verify-full added for a host
// that is not this computer (the loopback or a local socket) when it names no sslmode.
struct Conninfo {
    QString text; // what libpq is given
    QString host; // for messages; empty: a local socket or a service's
    QString database;
    int timeout_s = teamConnectTimeout_s;
};
std::optional<Conninfo> teamConninfo(const QString& given, QString& why);

class TeamDatabase final : public HistorySource {
public:
    enum class Use { read, write };

    // Connects and checks that it is a Veltra team database of a schema this program knows
    // (and, to write, that the login may write to it). gaveUp is asked every tenth of a second.
    Result open(const QString& conninfo, Use use, pg::Connection::GaveUp gaveUp = {});
    [[nodiscard]] const TeamKey& key() const { return m_key; }
    [[nodiscard]] QString where() const override;

    std::vector<Instrument> instruments(Result& result) override;
    std::optional<Instrument> instrumentNamed(const QString& name, Result& result) override;
    InstrumentNames instrumentNames(Result& result) override;
    std::vector<StoredDownload> downloads(const Filter& filter, Result& result) override;
    ReadingsSummary readings(const Filter& filter, Result& result) override;
    std::vector<StoredRecord> records(const Filter& filter, Result& result,
                                      bool withSessions = true) override;
    Result visitRecords(const Filter& filter,
                        const std::function<void(const RecordRow&)>& visit) override;
    QStringList verify(Result& result) override;

    [[nodiscard]] pg::Connection& connection() { return m_db; }
    // A failure in the user's words, naming the server.
    [[nodiscard]] Result failed(const pg::Status& status) const;

private:
    // The session of each record of the filter's instruments: every record of the walk-sessions
    // that share a record, known by its smallest record id.
    std::optional<std::map<std::int64_t, std::int64_t>> sessionsOf(std::int64_t instrument,
                                                                   Result& result);
    std::optional<std::int64_t> filteredInstrument(const Filter& filter, Result& result);

    pg::Connection m_db;
    Conninfo m_conninfo;
    TeamKey m_key;
};

// Makes the schema veltra and the roles veltra_writer and veltra_reader (a login that may create
// them: the database's owner with CREATEROLE, or a superuser). A database that has the current
// schema is left as it is (made: false); one that is not a Veltra team database, or has a newer
// schema, is refused.
struct InitReport {
    bool made = false;
};
Result initTeamDatabase(const QString& conninfo, InitReport& report,
                        pg::Connection::GaveUp gaveUp = {});

// Sending what the local history holds that the team database lacks.
struct SyncProgress {
    int downloadsSent = 0;
    int downloadsToSend = 0;
    int readingsSent = 0;
};
struct SyncReport {
    Result result;         // why it stopped before everything was sent
    bool reached = false;  // the team database answered
    int downloadsSent = 0; // acknowledged by the server in this sync
    int readingsSent = 0;
    Unsent left; // what is still to send
};
SyncReport sendToTeam(HistoryStore& local, const QString& conninfo,
                      const std::function<void(const SyncProgress&)>& progress = {},
                      pg::Connection::GaveUp gaveUp = {});

} // namespace veltra::history
