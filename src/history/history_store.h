#pragma once
// The dose history: every archive download and every logged reading kept once, per instrument,
// for years, in one SQLite file (history.sqlite beside prog.ini).
//
// Schema (version 2, PRAGMA user_version; PRAGMA application_id 0x56454C54, "VELT"):
//   instruments(id, device_type, identity BLOB(20), name UNIQUE): an instrument is known by its
//           type and identity (unique when the identity is known), else by its name
//   images(id, sha256 BLOB(32) UNIQUE, image BLOB(8000)): an image several downloads read is
//           kept once
//   downloads(id, instrument_id, image_id, pc_name, pc_time_utc, utc_offset_s, program_version,
//             records_proven, failures, partial, logging_interval_s): every read of an archive,
//             one event each; (instrument_id, image_id, pc_name, pc_time_utc) unique, so the same
//             file imported twice is one download
//   records(id, instrument_id, bytes BLOB(10), clock (the instrument's clock fields as seconds,
//           read as UTC), mode 0..3, value, utc_offset_s and logging_interval_s of the download
//           that first brought it, session_id)
//           (instrument_id, clock, bytes) unique: a record is stored once however many downloads
//           bring it
//   sightings(download_id, number, record_id, walk): which downloads saw a record, at which
//           number, in which session of that download's own walk
//   sessions(id, instrument_id): a session is every record of the walk-sessions that share a
//           record with one another, whatever the order the downloads came in; a download whose
//           walk-session meets several sessions joins them into one (records.session_id is that
//           grouping, kept as it grows)
//   readings(id, instrument_id, computer_time, instrument_time, measurement_count, mode, value,
//            unit, dose_uSv) (instrument_id, instrument_time, measurement_count) unique
//   teams(id, system_id, database, conninfo, readings_sent), sent_downloads(team_id,
//         download_id), sent_instruments(team_id, instrument_id, name): what each team database
//         (known by its server's system identifier and its name) has acknowledged
//
// Every write is one transaction (BEGIN IMMEDIATE, so two programs on one file take turns; a
// busy file is waited for, then retried), in WAL mode with synchronous=FULL: a kill or a power
// cut leaves a download whole or absent. A file that is not a history of this program (not
// SQLite, another program's database, a newer schema, not a regular file) is refused before
// anything is written to it.

#include "archive/archive_record.h"
#include "history/sqlite.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace veltra::history {

inline constexpr std::int64_t applicationId = 0x56454C54; // "VELT"
inline constexpr int schemaVersion = 2;
inline constexpr std::size_t identitySize = 20;
inline constexpr std::size_t imageSize = archive::recordCapacity * archive::recordSize;
inline const QString historyFileName = QStringLiteral("history.sqlite");

// What a call found: nothing wrong, or a message that names the file and the reason.
struct Result {
    QString error;     // empty: fine
    bool full = false; // the disk is full

    [[nodiscard]] bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
};

// The instrument's measuring modes as the history names them, and their units.
enum class Mode { doseRate = 0, volumetricActivity = 1, betaFlux = 2, alphaFlux = 3 };
[[nodiscard]] QString modeName(Mode mode); // "doseRate"...
[[nodiscard]] QString unitName(Mode mode); // "uSv/h", "Bq/g", "1/(min*cm2)"
[[nodiscard]] std::optional<Mode> modeNamed(const QString& name);

struct Instrument {
    std::int64_t id = 0;
    QString name;
    int deviceType = 0;  // 0: not known (an image imported without its instrument)
    QByteArray identity; // the 20 identity bytes as read; empty when not known
    int downloads = 0;
    int records = 0;
};

// The default name of a new instrument: the model's caption (the windows' text, from the
// caller) and the first four hex digits of the identity ("ТР-403 040E").
[[nodiscard]] QString defaultName(const QString& caption, const QByteArray& identity);

// One archive download as the reader left it.
struct Download {
    std::span<const std::uint8_t> image; // the 8000 bytes (records 0..799)
    QDateTime pcTimeUtc;                 // when it was read, in UTC
    int utcOffset_s = 0;                 // the PC's offset from UTC then
    QString programVersion;
    QString pcName; // the computer that read it (empty: this one's host name)
    // Records 0..recordsProven-1 are right; fewer than the archive holds: a partial read.
    int recordsProven = static_cast<int>(archive::recordCapacity);
    int failures = 0;
    std::optional<int> loggingInterval_s; // the instrument's logging interval, when known
};

struct StoreReport {
    std::int64_t downloadId = 0;
    bool alreadyStored = false; // this very download (image, PC and time) was stored before
    int samples = 0;            // samples among the proven records 0..798
    int newRecords = 0;         // of them, records the history did not have
    int newSessions = 0;
};

struct StoredDownload {
    std::int64_t id = 0;
    QString instrument;
    QString pcName;
    QString pcTimeUtc;
    int utcOffset_s = 0;
    QString programVersion;
    int recordsProven = 0;
    int failures = 0;
    bool partial = false;
    QByteArray sha256;
};

struct Filter {
    QString instrument;            // empty: every instrument
    std::optional<QDate> from, to; // inclusive, on the instrument's clock
};

// A time on the instrument's clock as the history counts it (its clock fields as seconds, read
// as UTC) in text: "YYYY-MM-DDTHH:MM:SS".
[[nodiscard]] QString clockText(std::int64_t seconds);

struct StoredRecord {
    QString instrument;
    Mode mode = Mode::doseRate;
    double value = 0.0;
    int utcOffset_s = 0;      // of the download that first brought it
    std::int64_t session = 0; // 0: none
    std::int64_t instrumentId = 0;
    std::optional<int> loggingInterval_s;
    std::int64_t clock = 0; // time as seconds, the instrument's clock read as UTC

    // YYYY-MM-DDTHH:MM:SS on the instrument's clock.
    [[nodiscard]] QString time() const { return clockText(clock); }
};

// A stored record as the summaries and the chart need it, read without its texts.
struct RecordRow {
    std::int64_t instrumentId = 0;
    std::int64_t clock = 0; // the instrument's clock as the history counts it
    Mode mode = Mode::doseRate;
    double value = 0.0;
    std::int64_t session = 0; // 0: none
};

using InstrumentNames = std::map<std::int64_t, QString>;

// One line of the measurement log, as the history keeps it.
struct Reading {
    QString computerTime;   // ISO 8601 with the UTC offset
    QString instrumentTime; // YYYY-MM-DDTHH:MM:SS on the instrument's clock
    std::uint32_t measurementCount = 0;
    int mode = 0; // the instrument's measuring-mode byte
    double value = 0.0;
    QString unit;
    std::optional<double> dose_uSv;
};

struct StoredSession {
    std::int64_t id = 0;
    QString instrument;
    QString first, last; // times of its first and last records
    int records = 0;
    Mode mode = Mode::doseRate; // its first record's
    std::vector<Mode> modes;    // every mode it holds, in mode order
};

struct Stats {
    QString period; // YYYY-MM-DD or YYYY-MM
    QString instrument;
    Mode mode = Mode::doseRate;
    int count = 0;
    double minimum = 0.0, maximum = 0.0, mean = 0.0;
};

enum class Period { day, month };

// The logged readings of an instrument over a period, in one line: how many, the first and the
// last with the accumulated dose each showed.
struct ReadingsSummary {
    int count = 0;
    QString first, last; // on the instrument's clock
    std::optional<double> firstDose_uSv, lastDose_uSv;
};

// A team database as the local history remembers it: the server's system identifier and the
// database's name.
struct TeamKey {
    QString systemId;
    QString database;
};

// What this history holds that a team database has not acknowledged.
struct Unsent {
    int downloads = 0;
    int readings = 0;
    [[nodiscard]] bool none() const { return downloads == 0 && readings == 0; }
};

// A stored download as it is sent: everything the team database keeps of it.
struct OutgoingRecord {
    int number = 0; // its place in the image
    int walk = 0;   // its session in the download's own walk
    QByteArray bytes;
    std::int64_t clock = 0;
    Mode mode = Mode::doseRate;
    double value = 0.0;
    int utcOffset_s = 0;
    std::optional<int> loggingInterval_s;
};
struct OutgoingDownload {
    Instrument instrument;
    QByteArray sha256;
    QByteArray image;
    QString pcName;
    QString pcTimeUtc;
    int utcOffset_s = 0;
    QString programVersion;
    int recordsProven = 0;
    int failures = 0;
    bool partial = false;
    std::optional<int> loggingInterval_s;
    std::vector<OutgoingRecord> records;
};
struct OutgoingReading {
    std::int64_t id = 0;
    std::optional<Instrument> instrument; // none: kept without one
    Reading reading;
};

// What can be read of a dose history, wherever it is kept: this PC's file (HistoryStore) or a
// team database (TeamDatabase). The commands that read and the history window read through this,
// and the sessions and statistics are worked out from the records the same way for both
// (summaries.h), so either source gives the same output for the same records.
class HistorySource {
public:
    virtual ~HistorySource() = default;

    // Where the history is, for messages and reports: the file's path, or the team database.
    [[nodiscard]] virtual QString where() const = 0;

    virtual std::vector<Instrument> instruments(Result& result) = 0;
    // The instrument of that name, or nothing (result says "no instrument named ...").
    virtual std::optional<Instrument> instrumentNamed(const QString& name, Result& result) = 0;
    virtual InstrumentNames instrumentNames(Result& result) = 0;
    // Oldest first; with a range, those that brought a record of it.
    virtual std::vector<StoredDownload> downloads(const Filter& filter, Result& result) = 0;
    // The filter's instrument's logged readings of its range.
    virtual ReadingsSummary readings(const Filter& filter, Result& result) = 0;
    // By instrument name, then time (records of one moment by their bytes); withSessions: each
    // record's session too (a team database works it out for it).
    virtual std::vector<StoredRecord> records(const Filter& filter, Result& result,
                                              bool withSessions = true) = 0;
    // The same records one at a time with their sessions and without their texts.
    virtual Result visitRecords(const Filter& filter,
                                const std::function<void(const RecordRow&)>& visit) = 0;
    // Every stored image against its SHA-256 (and a file's own check): a line per problem.
    virtual QStringList verify(Result& result) = 0;

    std::vector<StoredSession> sessions(const Filter& filter, Result& result);
    std::vector<Stats> stats(const Filter& filter, Period by, Result& result);
};

// How a history is opened: to read (never written: a missing or empty file is "no history there
// yet", and one of an older schema is read through a copy upgraded in memory), to write an
// existing history (upgraded in place), or to write one that is made when missing or empty.
enum class Access { read, write, create };

// This computer's name, as a download records it.
[[nodiscard]] QString thisComputer();

class HistoryStore final : public HistorySource {
public:
    // The busy time-out before a locked file is retried, and how often a whole write is tried.
    static constexpr int busy_ms = 5000;
    static constexpr int writeTries = 3;

    // Opens the history at path. A file that is not this program's history is refused,
    // unwritten.
    Result open(const QString& path, Access access);
    Result open(const QString& path, bool create) {
        return open(path, create ? Access::create : Access::read);
    }
    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] QString where() const override { return m_path; }

    // The instrument known by its type and identity, made with the name given when new.
    std::optional<Instrument> instrumentFor(int deviceType, const QByteArray& identity,
                                            const QString& name, Result& result);
    // The instruments known by these identity bytes, of any type.
    std::vector<Instrument> instrumentsOfIdentity(const QByteArray& identity, Result& result);
    // The instrument of that name, made with no known identity when new (an imported image).
    std::optional<Instrument> instrumentNamed(const QString& name, bool create, Result& result);

    // Stores a download in one transaction. progress, when given, is told the records stored
    // so far.
    std::optional<StoreReport> store(const Instrument& instrument, const Download& download,
                                     Result& result, const std::function<void(int)>& progress = {});

    // Stores a logged reading under its instrument (0: not identified), once: true when it is
    // new, false when the same instrument's reading of that clock time and count is there.
    std::optional<bool> storeReading(std::int64_t instrumentId, const Reading& reading,
                                     Result& result);

    std::vector<Instrument> instruments(Result& result) override;
    std::optional<Instrument> instrumentNamed(const QString& name, Result& result) override {
        return instrumentNamed(name, false, result);
    }
    std::vector<StoredDownload> downloads(const Filter& filter, Result& result) override;
    ReadingsSummary readings(const Filter& filter, Result& result) override;
    std::vector<StoredRecord> records(const Filter& filter, Result& result,
                                      bool withSessions = true) override;
    Result visitRecords(const Filter& filter,
                        const std::function<void(const RecordRow&)>& visit) override;
    [[nodiscard]] InstrumentNames instrumentNames(Result& result) override;
    using Period = history::Period;
    // The integrity check of the file and the SHA-256 of every stored image: one line per
    // problem (none: all is well).
    QStringList verify(Result& result) override;
    Result rename(const QString& from, const QString& to);

    // The file's half of sending to a team database (outbox.cpp). The team database of this key
    // as the file knows it, made when new, with the connection string it was last reached by.
    std::optional<std::int64_t> team(const TeamKey& key, const QString& conninfo, Result& result);
    // What the team last reached with this connection string lacks (every download and reading
    // when none was ever reached).
    Unsent unsent(const QString& conninfo, Result& result);
    std::vector<std::int64_t> unsentDownloads(std::int64_t team, Result& result);
    std::optional<OutgoingDownload> outgoing(std::int64_t download, Result& result);
    // Downloads the team acknowledged, in one transaction.
    Result markSent(std::int64_t team, const std::vector<std::int64_t>& downloads);
    // The next readings the team has not acknowledged, oldest first.
    std::vector<OutgoingReading> unsentReadings(std::int64_t team, int limit, Result& result);
    Result markReadingsSent(std::int64_t team, std::int64_t upTo);
    // The name an instrument had when first sent to the team (none: never sent), and a new one.
    std::optional<QString> sentName(std::int64_t team, std::int64_t instrument, Result& result);
    Result markNameSent(std::int64_t team, std::int64_t instrument, const QString& name);

    [[nodiscard]] sql::Connection& connection() { return m_db; }
    // The journal SQLite keeps for this file: "wal", or a rollback journal where the file
    // system cannot keep a WAL.
    [[nodiscard]] const QString& journalMode() const { return m_journal; }

private:
    Result failed(const QString& what, const sql::Status& status) const;
    // A query read to its end, or why it stopped.
    Result readOut(const sql::Statement& query) const;
    // Runs body in one write transaction, tried again while the file is busy (writeTries in
    // all): "cannot write" when it cannot begin, what when body or the commit fails.
    Result inTransaction(const QString& what, const std::function<sql::Status()>& body);
    // The id the filter's instrument name stands for (0: every instrument), or nothing when no
    // instrument has that name.
    static std::optional<std::int64_t> filteredInstrument(const Filter& filter,
                                                          const InstrumentNames& names);
    Result migrate(int from);
    // The records of a stored download, walked again: each sample's number and walk-session.
    Result upgradeToVersion2();
    // Joins the walk-sessions of a download's records: each walk-session's records into the one
    // session they meet (several met: joined into the oldest), a new one when they meet none.
    sql::Status joinSessions(std::int64_t instrumentId,
                             const std::vector<std::pair<int, std::int64_t>>& walkRecords,
                             int& newSessions);

    sql::Connection m_db;
    QString m_path;
    QString m_journal;
};

[[nodiscard]] QByteArray sha256(std::span<const std::uint8_t> bytes);

} // namespace veltra::history
