#include "history/history_store.h"

#include "archive/archive_image.h"
#include "history/summaries.h"
#include "text/clock_fields.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <limits>
#include <map>

namespace veltra::history {

namespace {

// The schema of a new history; migrate() brings an older one here.
constexpr const char* schemaV2 = R"sql(
CREATE TABLE instruments(
    id INTEGER PRIMARY KEY,
    device_type INTEGER NOT NULL,
    identity BLOB,
    name TEXT NOT NULL UNIQUE);
CREATE UNIQUE INDEX instruments_by_identity ON instruments(device_type, identity)
    WHERE identity IS NOT NULL;
CREATE TABLE images(
    id INTEGER PRIMARY KEY,
    sha256 BLOB NOT NULL UNIQUE,
    image BLOB NOT NULL);
CREATE TABLE downloads(
    id INTEGER PRIMARY KEY,
    instrument_id INTEGER NOT NULL REFERENCES instruments(id),
    image_id INTEGER NOT NULL REFERENCES images(id),
    pc_name TEXT NOT NULL,
    pc_time_utc TEXT NOT NULL,
    utc_offset_s INTEGER NOT NULL,
    program_version TEXT NOT NULL,
    records_proven INTEGER NOT NULL,
    failures INTEGER NOT NULL,
    partial INTEGER NOT NULL,
    logging_interval_s INTEGER,
    UNIQUE(instrument_id, image_id, pc_name, pc_time_utc));
CREATE TABLE sessions(
    id INTEGER PRIMARY KEY,
    instrument_id INTEGER NOT NULL REFERENCES instruments(id));
CREATE TABLE records(
    id INTEGER PRIMARY KEY,
    instrument_id INTEGER NOT NULL REFERENCES instruments(id),
    bytes BLOB NOT NULL,
    clock INTEGER NOT NULL,
    mode INTEGER NOT NULL,
    value REAL NOT NULL,
    utc_offset_s INTEGER NOT NULL,
    logging_interval_s INTEGER,
    session_id INTEGER REFERENCES sessions(id),
    UNIQUE(instrument_id, clock, bytes));
CREATE INDEX records_by_session ON records(session_id);
CREATE TABLE sightings(
    download_id INTEGER NOT NULL REFERENCES downloads(id),
    number INTEGER NOT NULL,
    record_id INTEGER NOT NULL REFERENCES records(id),
    walk INTEGER NOT NULL,
    PRIMARY KEY(download_id, number)) WITHOUT ROWID;
CREATE TABLE readings(
    id INTEGER PRIMARY KEY,
    instrument_id INTEGER REFERENCES instruments(id),
    computer_time TEXT NOT NULL,
    instrument_time TEXT NOT NULL,
    measurement_count INTEGER NOT NULL,
    mode INTEGER NOT NULL,
    value REAL NOT NULL,
    unit TEXT NOT NULL,
    dose_uSv REAL,
    UNIQUE(instrument_id, instrument_time, measurement_count));
)sql";

// What each team database has acknowledged (new in version 2, made as they stand by both).
constexpr const char* teamTables = R"sql(
CREATE TABLE teams(
    id INTEGER PRIMARY KEY,
    system_id TEXT NOT NULL,
    database TEXT NOT NULL,
    conninfo TEXT NOT NULL DEFAULT '',
    readings_sent INTEGER NOT NULL DEFAULT 0,
    UNIQUE(system_id, database));
CREATE TABLE sent_downloads(
    team_id INTEGER NOT NULL REFERENCES teams(id),
    download_id INTEGER NOT NULL REFERENCES downloads(id),
    PRIMARY KEY(team_id, download_id)) WITHOUT ROWID;
CREATE TABLE sent_instruments(
    team_id INTEGER NOT NULL REFERENCES teams(id),
    instrument_id INTEGER NOT NULL REFERENCES instruments(id),
    name TEXT NOT NULL,
    PRIMARY KEY(team_id, instrument_id)) WITHOUT ROWID;
)sql";

// The first second of a day on the instrument's clock, as the history counts it.
std::int64_t clockSeconds(const QDate& date) {
    return text::daysFromCivil(date.year(), date.month(), date.day()) * 86400;
}

Mode modeOf(archive::ArchiveMode mode) {
    switch (mode) {
    case archive::ArchiveMode::doseRate:
        return Mode::doseRate;
    case archive::ArchiveMode::volumetricActivity:
        return Mode::volumetricActivity;
    case archive::ArchiveMode::beta:
        return Mode::betaFlux;
    case archive::ArchiveMode::alpha:
        return Mode::alphaFlux;
    }
    return Mode::doseRate;
}

Mode modeFromColumn(std::int64_t v) {
    return static_cast<Mode>(std::clamp<std::int64_t>(v, 0, 3));
}

// Whether the first bytes say SQLite: an existing file that does not is never opened by it.
bool looksLikeSqlite(QFile& file) {
    static constexpr char magic[] = "SQLite format 3";
    const QByteArray head = file.read(16);
    return head.size() == 16 && head.startsWith(QByteArray(magic, sizeof magic));
}

// The filter's WHERE clause on the records of an instrument id (?1) and a range of clock counts
// (?2 inclusive, ?3 exclusive); binds from index 1.
QString whereOf(const Filter& f) {
    QStringList parts;
    if (!f.instrument.isEmpty()) {
        parts << QStringLiteral("instrument_id = ?1");
    }
    if (f.from) {
        parts << QStringLiteral("clock >= ?2");
    }
    if (f.to) {
        parts << QStringLiteral("clock < ?3");
    }
    return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(" AND ");
}

void bindFilter(sql::Statement& s, const Filter& f, std::int64_t instrumentId) {
    if (!f.instrument.isEmpty()) {
        s.bind(1, instrumentId);
    }
    if (f.from) {
        s.bind(2, clockSeconds(*f.from));
    }
    if (f.to) {
        s.bind(3, clockSeconds(f.to->addDays(1)));
    }
}

} // namespace

QString clockText(std::int64_t seconds) {
    return text::chartSecondsText(seconds);
}

QString thisComputer() {
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("this computer") : name;
}

QString modeName(Mode mode) {
    switch (mode) {
    case Mode::doseRate:
        return QStringLiteral("doseRate");
    case Mode::volumetricActivity:
        return QStringLiteral("volumetricActivity");
    case Mode::betaFlux:
        return QStringLiteral("betaFlux");
    case Mode::alphaFlux:
        return QStringLiteral("alphaFlux");
    }
    return {};
}

QString unitName(Mode mode) {
    switch (mode) {
    case Mode::doseRate:
        return QStringLiteral("uSv/h");
    case Mode::volumetricActivity:
        return QStringLiteral("Bq/g");
    case Mode::betaFlux:
    case Mode::alphaFlux:
        return QStringLiteral("1/(min*cm2)");
    }
    return {};
}

std::optional<Mode> modeNamed(const QString& name) {
    for (const Mode m :
         {Mode::doseRate, Mode::volumetricActivity, Mode::betaFlux, Mode::alphaFlux}) {
        if (modeName(m) == name) {
            return m;
        }
    }
    return std::nullopt;
}

QString defaultName(const QString& caption, const QByteArray& identity) {
    const QString digits = identity.size() >= 2
                               ? QString::fromLatin1(identity.left(2).toHex().toUpper())
                               : QStringLiteral("0000");
    return (caption.isEmpty() ? QStringLiteral("Instrument") : caption) + u' ' + digits;
}

QByteArray sha256(std::span<const std::uint8_t> bytes) {
    return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256);
}

Result HistoryStore::readOut(const sql::Statement& query) const {
    return query.done() ? Result{} : failed(QStringLiteral("cannot read"), query.status());
}

Result HistoryStore::failed(const QString& what, const sql::Status& status) const {
    Result r;
    r.full = status.full();
    r.error = QStringLiteral("%1: %2: %3").arg(m_path, what, status.message);
    return r;
}

Result HistoryStore::open(const QString& path, Access access) {
    m_db.close();
    m_path = path;
    const bool create = access == Access::create;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        return {
            QStringLiteral("%1: not a regular file; a history is never written there").arg(path)};
    }
    // Only a command that stores makes a history: for any other an empty file stays empty.
    const Result nothingYet{QStringLiteral("%1: no history there yet").arg(path)};
    if (!create && (!info.exists() || info.size() == 0)) {
        return nothingYet;
    }
    if (info.exists() && info.size() > 0) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {QStringLiteral("%1: %2").arg(path, file.errorString())};
        }
        if (!looksLikeSqlite(file)) {
            return {QStringLiteral("%1: not a Veltra history (not an SQLite database); it is "
                                   "left as it is")
                        .arg(path)};
        }
    }
    if (const sql::Status s = m_db.open(path, create, busy_ms); !s.ok()) {
        return failed(QStringLiteral("cannot open"), s);
    }
    const auto id = m_db.integer("PRAGMA application_id");
    const auto version = m_db.integer("PRAGMA user_version");
    const auto tables = m_db.integer("SELECT count(*) FROM sqlite_schema");
    if (!id || !version || !tables) {
        const Result r = failed(QStringLiteral("cannot read"), m_db.status());
        m_db.close();
        return r;
    }
    if (*id != applicationId && !(*id == 0 && *tables == 0)) {
        m_db.close();
        return {QStringLiteral("%1: not a Veltra history (another program's database); it is "
                               "left as it is")
                    .arg(path)};
    }
    if (*tables == 0 && !create) {
        m_db.close();
        return nothingYet;
    }
    if (*version > schemaVersion) {
        m_db.close();
        return {QStringLiteral("%1: made by a newer Veltra (history version %2, this program "
                               "knows %3); it is left as it is")
                    .arg(path)
                    .arg(*version)
                    .arg(schemaVersion)};
    }
    if (*version < schemaVersion && access == Access::read) {
        // A reader upgrades a copy in memory and leaves the file as the older program wrote it.
        if (const sql::Status s = m_db.openCopyInMemory(path, busy_ms); !s.ok()) {
            return failed(QStringLiteral("cannot read"), s);
        }
        m_db.exec("PRAGMA foreign_keys=ON");
        if (Result r = migrate(static_cast<int>(*version)); !r) {
            m_db.close();
            return r;
        }
        return {};
    }
    // WAL: readers never wait for a writer; FULL: a committed download survives a power cut.
    // Both are read back: a file system that cannot keep a WAL (some network shares) leaves
    // SQLite's rollback journal, whole or absent all the same; FULL is never given up.
    m_journal = m_db.text("PRAGMA journal_mode=WAL").value_or(QString()).toLower();
    m_db.exec("PRAGMA synchronous=FULL");
    if (m_db.integer("PRAGMA synchronous") != 2) {
        const Result r{QStringLiteral("%1: cannot make SQLite write through to the disk "
                                      "(synchronous=FULL); nothing is stored")
                           .arg(path)};
        m_db.close();
        return r;
    }
    m_db.exec("PRAGMA foreign_keys=ON");
    if (*version < schemaVersion) {
        if (Result r = migrate(static_cast<int>(*version)); !r) {
            m_db.close();
            return r;
        }
    }
    return {};
}

Result HistoryStore::migrate(int from) {
    // Tables are remade below: the foreign keys are checked once the upgrade is whole.
    m_db.exec("PRAGMA foreign_keys=OFF");
    Result result;
    {
        sql::Transaction t(m_db);
        if (!t.begun().ok()) {
            m_db.exec("PRAGMA foreign_keys=ON");
            return failed(QStringLiteral("cannot write"), t.begun());
        }
        // Read again under the lock: another program may have upgraded it meanwhile.
        const int now = static_cast<int>(m_db.integer("PRAGMA user_version").value_or(from));
        sql::Status s;
        if (now == 0) {
            s = m_db.exec(schemaV2);
        } else if (now == 1) {
            result = upgradeToVersion2();
        }
        if (s.ok() && result && now < 2) {
            s = m_db.exec(teamTables);
        }
        if (s.ok() && result) {
            const QByteArray pragmas =
                QStringLiteral("PRAGMA application_id=%1; PRAGMA user_version=%2")
                    .arg(applicationId)
                    .arg(schemaVersion)
                    .toLatin1();
            s = m_db.exec(pragmas.constData());
        }
        if (s.ok() && result) {
            sql::Statement broken(m_db, "PRAGMA foreign_key_check");
            if (broken.step()) {
                s = {1,
                     QStringLiteral("a reference of table %1 leads nowhere").arg(broken.text(0))};
            }
        }
        if (s.ok() && result) {
            s = t.commit();
        }
        if (!s.ok()) {
            result = failed(now == 0 ? QStringLiteral("cannot make the history")
                                     : QStringLiteral("cannot upgrade the history"),
                            s);
        }
    }
    m_db.exec("PRAGMA foreign_keys=ON");
    return result;
}

Result HistoryStore::upgradeToVersion2() {
    const auto step = [this](const char* sql) -> Result {
        const sql::Status s = m_db.exec(sql);
        return s.ok() ? Result{} : failed(QStringLiteral("cannot upgrade the history"), s);
    };
    static constexpr const char* before = R"sql(
CREATE TABLE images(
    id INTEGER PRIMARY KEY,
    sha256 BLOB NOT NULL UNIQUE,
    image BLOB NOT NULL);
INSERT INTO images(sha256, image) SELECT sha256, min(image) FROM downloads GROUP BY sha256;
CREATE TABLE downloads_v2(
    id INTEGER PRIMARY KEY,
    instrument_id INTEGER NOT NULL REFERENCES instruments(id),
    image_id INTEGER NOT NULL REFERENCES images(id),
    pc_name TEXT NOT NULL,
    pc_time_utc TEXT NOT NULL,
    utc_offset_s INTEGER NOT NULL,
    program_version TEXT NOT NULL,
    records_proven INTEGER NOT NULL,
    failures INTEGER NOT NULL,
    partial INTEGER NOT NULL,
    logging_interval_s INTEGER,
    UNIQUE(instrument_id, image_id, pc_name, pc_time_utc));
)sql";
    static constexpr const char* after = R"sql(
DROP TABLE downloads;
ALTER TABLE downloads_v2 RENAME TO downloads;
ALTER TABLE sightings ADD COLUMN walk INTEGER NOT NULL DEFAULT 0;
UPDATE records SET session_id = NULL;
DROP TABLE sessions;
CREATE TABLE sessions(
    id INTEGER PRIMARY KEY,
    instrument_id INTEGER NOT NULL REFERENCES instruments(id));
CREATE INDEX records_by_session ON records(session_id);
)sql";
    if (Result r = step(before); !r) {
        return r;
    }
    // Every download stays, each its own event; the PC that stored them is this one.
    sql::Statement copy(m_db, "INSERT INTO downloads_v2 SELECT d.id, d.instrument_id, i.id, ?1, "
                              "d.pc_time_utc, d.utc_offset_s, d.program_version, "
                              "d.records_proven, d.failures, d.partial, d.logging_interval_s "
                              "FROM downloads d JOIN images i ON i.sha256 = d.sha256");
    copy.bind(1, thisComputer());
    if (const sql::Status s = copy.run(); !s.ok()) {
        return failed(QStringLiteral("cannot upgrade the history"), s);
    }
    if (Result r = step(after); !r) {
        return r;
    }
    // One calendar for every floor: a record whose clock fields are out of range (a month past
    // 12) is counted as the archive counts it.
    {
        sql::Statement all(m_db, "SELECT id, bytes, clock FROM records");
        sql::Statement fix(m_db, "UPDATE records SET clock = ?2 WHERE id = ?1");
        while (all.step()) {
            const QByteArray bytes = all.blob(1);
            if (bytes.size() != static_cast<qsizetype>(archive::recordSize)) {
                continue;
            }
            const auto record = archive::decodeRecord(
                std::span<const std::uint8_t, archive::recordSize>(
                    reinterpret_cast<const std::uint8_t*>(bytes.constData()), archive::recordSize),
                0);
            const std::int64_t clock = text::chartSeconds(record.clock);
            if (clock != all.integer(2)) {
                fix.reset();
                fix.bind(1, all.integer(0)).bind(2, clock);
                if (const sql::Status s = fix.run(); !s.ok()) {
                    return failed(QStringLiteral("cannot upgrade the history"), s);
                }
            }
        }
        if (!all.done()) {
            return failed(QStringLiteral("cannot upgrade the history"), all.status());
        }
    }
    // Each download's walk again: its samples' walk-sessions, and the sessions by the rule of
    // version 2, the downloads in the order they came.
    sql::Statement downloads(m_db, "SELECT d.id, d.instrument_id, i.image FROM downloads d JOIN "
                                   "images i ON i.id = d.image_id ORDER BY d.id");
    sql::Statement seen(m_db, "SELECT number, record_id FROM sightings WHERE download_id = ?1");
    sql::Statement walk(m_db,
                        "UPDATE sightings SET walk = ?3 WHERE download_id = ?1 AND number = ?2");
    while (downloads.step()) {
        const QByteArray bytes = downloads.blob(2);
        archive::ArchiveImage image;
        std::copy_n(bytes.begin(), std::min<qsizetype>(bytes.size(), imageSize),
                    image.bytes.begin());
        std::map<int, int> walkOf; // record number -> walk-session
        archive::walkSessions(image, [&](const archive::ArchiveRecord& r, int session) {
            walkOf[r.index] = session;
        });
        seen.reset();
        seen.bind(1, downloads.integer(0));
        std::vector<std::pair<int, std::int64_t>> walkRecords;
        while (seen.step()) {
            const int number = static_cast<int>(seen.integer(0));
            walkRecords.emplace_back(walkOf[number], seen.integer(1));
            walk.reset();
            walk.bind(1, downloads.integer(0))
                .bind(2, std::int64_t{number})
                .bind(3, std::int64_t{walkOf[number]});
            if (const sql::Status s = walk.run(); !s.ok()) {
                return failed(QStringLiteral("cannot upgrade the history"), s);
            }
        }
        int made = 0;
        if (const sql::Status s = joinSessions(downloads.integer(1), walkRecords, made); !s.ok()) {
            return failed(QStringLiteral("cannot upgrade the history"), s);
        }
    }
    if (!downloads.done()) {
        return failed(QStringLiteral("cannot upgrade the history"), downloads.status());
    }
    return {};
}

sql::Status HistoryStore::joinSessions(std::int64_t instrumentId,
                                       const std::vector<std::pair<int, std::int64_t>>& walkRecords,
                                       int& newSessions) {
    // The records of each walk-session of the download.
    std::map<int, std::vector<std::int64_t>> walks;
    for (const auto& [walk, record] : walkRecords) {
        walks[walk].push_back(record);
    }
    sql::Statement sessionOf(m_db, "SELECT session_id FROM records WHERE id = ?1");
    sql::Statement add(m_db, "INSERT INTO sessions(instrument_id) VALUES(?1)");
    sql::Statement move(m_db, "UPDATE records SET session_id = ?1 WHERE session_id = ?2");
    sql::Statement drop(m_db, "DELETE FROM sessions WHERE id = ?1");
    sql::Statement join(m_db, "UPDATE records SET session_id = ?1 WHERE id = ?2 AND "
                              "(session_id IS NULL OR session_id <> ?1)");
    for (const auto& [walk, records] : walks) {
        // The sessions this walk-session meets: one kept (the oldest), the others joined to it.
        std::vector<std::int64_t> met;
        for (const std::int64_t record : records) {
            sessionOf.reset();
            sessionOf.bind(1, record);
            if (sessionOf.step()) {
                if (!sessionOf.isNull(0)) {
                    met.push_back(sessionOf.integer(0));
                }
            } else if (!sessionOf.done()) {
                return sessionOf.status();
            }
        }
        std::sort(met.begin(), met.end());
        met.erase(std::unique(met.begin(), met.end()), met.end());
        std::int64_t kept = 0;
        if (met.empty()) {
            add.reset();
            add.bind(1, instrumentId);
            if (const sql::Status s = add.run(); !s.ok()) {
                return s;
            }
            kept = m_db.lastInsertId();
            ++newSessions;
        } else {
            kept = met.front();
            for (std::size_t i = 1; i < met.size(); ++i) {
                move.reset();
                move.bind(1, kept).bind(2, met[i]);
                drop.reset();
                drop.bind(1, met[i]);
                if (sql::Status s = move.run(); !s.ok()) {
                    return s;
                }
                if (sql::Status s = drop.run(); !s.ok()) {
                    return s;
                }
            }
        }
        for (const std::int64_t record : records) {
            join.reset();
            join.bind(1, kept).bind(2, record);
            if (const sql::Status s = join.run(); !s.ok()) {
                return s;
            }
        }
    }
    return {};
}

Result HistoryStore::inTransaction(const QString& what, const std::function<sql::Status()>& body) {
    Result result;
    for (int attempt = 0; attempt < writeTries; ++attempt) {
        sql::Transaction t(m_db);
        sql::Status s = t.begun();
        QString failedTo = QStringLiteral("cannot write");
        if (s.ok()) {
            failedTo = what;
            s = body();
            if (s.ok()) {
                s = t.commit();
            }
        }
        if (s.ok()) {
            return {};
        }
        result = failed(failedTo, s);
        if (!s.busy()) {
            return result; // what is not a lock is not cured by trying again
        }
    }
    return result;
}

std::optional<Instrument> HistoryStore::instrumentFor(int deviceType, const QByteArray& identity,
                                                      const QString& name, Result& result) {
    std::optional<Instrument> instrument;
    result = inTransaction(
        QStringLiteral("cannot add the instrument %1").arg(name), [&]() -> sql::Status {
            instrument.reset();
            sql::Statement find(m_db, "SELECT id, name FROM instruments WHERE device_type = ?1 "
                                      "AND identity = ?2");
            find.bind(1, std::int64_t{deviceType})
                .bind(2, std::span(reinterpret_cast<const std::uint8_t*>(identity.constData()),
                                   static_cast<std::size_t>(identity.size())));
            if (find.step()) {
                instrument = Instrument{find.integer(0), find.text(1), deviceType, identity};
                return {};
            }
            // Another instrument may have the name already (two of one model whose identities
            // begin alike): the new one gets the first free "NAME (2)", "NAME (3)"...
            QString free = name;
            sql::Statement taken(m_db, "SELECT 1 FROM instruments WHERE name = ?1");
            for (int n = 2; taken.bind(1, free).step(); ++n) {
                free = QStringLiteral("%1 (%2)").arg(name).arg(n);
                taken.reset();
            }
            sql::Statement add(
                m_db, "INSERT INTO instruments(device_type, identity, name) VALUES(?1, ?2, ?3)");
            add.bind(1, std::int64_t{deviceType})
                .bind(2, std::span(reinterpret_cast<const std::uint8_t*>(identity.constData()),
                                   static_cast<std::size_t>(identity.size())))
                .bind(3, free);
            const sql::Status s = add.run();
            if (s.ok()) {
                instrument = Instrument{m_db.lastInsertId(), free, deviceType, identity};
            }
            return s;
        });
    if (!result) {
        return std::nullopt;
    }
    return instrument;
}

std::vector<Instrument> HistoryStore::instrumentsOfIdentity(const QByteArray& identity,
                                                            Result& result) {
    std::vector<Instrument> out;
    sql::Statement q(m_db, "SELECT id, name, device_type FROM instruments WHERE identity = ?1");
    q.bind(1, std::span(reinterpret_cast<const std::uint8_t*>(identity.constData()),
                        static_cast<std::size_t>(identity.size())));
    while (q.step()) {
        out.push_back({q.integer(0), q.text(1), static_cast<int>(q.integer(2)), identity});
    }
    result = readOut(q);
    return out;
}

std::optional<Instrument> HistoryStore::instrumentNamed(const QString& name, bool create,
                                                        Result& result) {
    sql::Statement find(m_db, "SELECT id, device_type, identity FROM instruments WHERE name = ?1");
    find.bind(1, name);
    if (find.step()) {
        result = {};
        return Instrument{find.integer(0), name, static_cast<int>(find.integer(1)), find.blob(2)};
    }
    if (!find.done()) {
        result = failed(QStringLiteral("cannot read"), find.status());
        return std::nullopt;
    }
    if (!create) {
        result = {QStringLiteral("%1: no instrument named %2").arg(m_path, name)};
        return std::nullopt;
    }
    sql::Statement add(m_db, "INSERT INTO instruments(device_type, identity, name) VALUES(0, "
                             "NULL, ?1)");
    add.bind(1, name);
    if (const sql::Status s = add.run(); !s.ok()) {
        result = failed(QStringLiteral("cannot add the instrument %1").arg(name), s);
        return std::nullopt;
    }
    result = {};
    return Instrument{m_db.lastInsertId(), name, 0, {}};
}

std::optional<StoreReport> HistoryStore::store(const Instrument& instrument,
                                               const Download& download, Result& result,
                                               const std::function<void(int)>& progress) {
    if (download.image.size() != imageSize) {
        result = {QStringLiteral("%1: an archive image is %2 bytes, not %3")
                      .arg(m_path)
                      .arg(imageSize)
                      .arg(download.image.size())};
        return std::nullopt;
    }
    archive::ArchiveImage image;
    std::copy(download.image.begin(), download.image.end(), image.bytes.begin());
    const QByteArray digest = sha256(download.image);
    const auto digestBytes = std::span(reinterpret_cast<const std::uint8_t*>(digest.constData()),
                                       static_cast<std::size_t>(digest.size()));
    constexpr int capacity = static_cast<int>(archive::recordCapacity);
    const int proven = std::clamp(download.recordsProven, 0, capacity);
    const QString pcName = download.pcName.isEmpty() ? thisComputer() : download.pcName;
    const QString pcTime = download.pcTimeUtc.toUTC().toString(Qt::ISODate);
    // Each sample of the proven records 0..798 with its session number by the session walk.
    struct Sample {
        int number;
        int walk;
        archive::ArchiveRecord record;
    };
    std::vector<Sample> samples;
    archive::walkSessions(image, [&](const archive::ArchiveRecord& r, int session) {
        if (r.isSample && r.index < proven) {
            samples.push_back({r.index, session, r});
        }
    });

    StoreReport report;
    result = inTransaction(QStringLiteral("the download was not stored"), [&]() -> sql::Status {
        report = {};
        report.samples = static_cast<int>(samples.size());
        // The image, once however many downloads read it.
        sql::Statement addImage(m_db, "INSERT INTO images(sha256, image) VALUES(?1, ?2) ON "
                                      "CONFLICT(sha256) DO NOTHING");
        addImage.bind(1, digestBytes).bind(2, download.image);
        if (sql::Status s = addImage.run(); !s.ok()) {
            return s;
        }
        sql::Statement imageId(m_db, "SELECT id FROM images WHERE sha256 = ?1");
        imageId.bind(1, digestBytes);
        if (!imageId.step()) {
            return imageId.done() ? sql::Status{1, QStringLiteral("the image went missing")}
                                  : imageId.status();
        }
        const std::int64_t image_id = imageId.integer(0);
        // The download, an event of its own: the same one (this image, PC and time) only once.
        sql::Statement seen(m_db, "SELECT id FROM downloads WHERE instrument_id = ?1 AND "
                                  "image_id = ?2 AND pc_name = ?3 AND pc_time_utc = ?4");
        seen.bind(1, instrument.id).bind(2, image_id).bind(3, pcName).bind(4, pcTime);
        if (seen.step()) {
            report.alreadyStored = true;
            report.downloadId = seen.integer(0);
            return {};
        }
        sql::Statement add(m_db,
                           "INSERT INTO downloads(instrument_id, image_id, pc_name, pc_time_utc, "
                           "utc_offset_s, program_version, records_proven, failures, partial, "
                           "logging_interval_s) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        add.bind(1, instrument.id)
            .bind(2, image_id)
            .bind(3, pcName)
            .bind(4, pcTime)
            .bind(5, std::int64_t{download.utcOffset_s})
            .bind(6, download.programVersion)
            .bind(7, std::int64_t{proven})
            .bind(8, std::int64_t{download.failures})
            .bind(9, std::int64_t{proven < capacity ? 1 : 0});
        if (download.loggingInterval_s) {
            add.bind(10, std::int64_t{*download.loggingInterval_s});
        } else {
            add.bindNull(10);
        }
        if (sql::Status s = add.run(); !s.ok()) {
            return s;
        }
        report.downloadId = m_db.lastInsertId();

        // One index serves both: a record's own bytes, and the records of a range of time.
        sql::Statement findRecord(m_db, "SELECT id FROM records WHERE instrument_id = ?1 AND "
                                        "clock = ?3 AND bytes = ?2");
        sql::Statement addRecord(
            m_db, "INSERT INTO records(instrument_id, bytes, clock, mode, value, "
                  "utc_offset_s, logging_interval_s) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        sql::Statement addSighting(m_db, "INSERT INTO sightings(download_id, number, record_id, "
                                         "walk) VALUES(?1, ?2, ?3, ?4)");
        std::vector<std::pair<int, std::int64_t>> walkRecords;
        walkRecords.reserve(samples.size());
        for (std::size_t n = 0; n < samples.size(); ++n) {
            const Sample& sample = samples[n];
            const auto bytes = image.recordBytes(static_cast<std::size_t>(sample.number));
            findRecord.reset();
            findRecord.bind(1, instrument.id).bind(2, bytes).bind(3, sample.record.time);
            std::int64_t recordId = 0;
            if (findRecord.step()) {
                recordId = findRecord.integer(0);
            } else if (!findRecord.done()) {
                return findRecord.status();
            } else {
                addRecord.reset();
                addRecord.bind(1, instrument.id)
                    .bind(2, bytes)
                    .bind(3, sample.record.time)
                    .bind(4, static_cast<std::int64_t>(modeOf(sample.record.recordMode)))
                    .bind(5, sample.record.value)
                    .bind(6, std::int64_t{download.utcOffset_s});
                if (download.loggingInterval_s) {
                    addRecord.bind(7, std::int64_t{*download.loggingInterval_s});
                } else {
                    addRecord.bindNull(7);
                }
                if (sql::Status s = addRecord.run(); !s.ok()) {
                    return s;
                }
                recordId = m_db.lastInsertId();
                ++report.newRecords;
            }
            addSighting.reset();
            addSighting.bind(1, report.downloadId)
                .bind(2, std::int64_t{sample.number})
                .bind(3, recordId)
                .bind(4, std::int64_t{sample.walk});
            if (sql::Status s = addSighting.run(); !s.ok()) {
                return s;
            }
            walkRecords.emplace_back(sample.walk, recordId);
            if (progress) {
                progress(static_cast<int>(n + 1));
            }
        }
        return joinSessions(instrument.id, walkRecords, report.newSessions);
    });
    if (!result) {
        return std::nullopt;
    }
    return report;
}

std::optional<bool> HistoryStore::storeReading(std::int64_t instrumentId, const Reading& reading,
                                               Result& result) {
    bool added = false;
    result = inTransaction(QStringLiteral("the reading was not stored"), [&]() -> sql::Status {
        // "IS" matches an unknown instrument too: a reading is kept once either way.
        sql::Statement add(
            m_db, "INSERT INTO readings(instrument_id, computer_time, instrument_time, "
                  "measurement_count, mode, value, unit, dose_uSv) SELECT ?1, ?2, ?3, ?4, ?5, ?6, "
                  "?7, ?8 WHERE NOT EXISTS (SELECT 1 FROM readings WHERE instrument_id IS ?1 AND "
                  "instrument_time = ?3 AND measurement_count = ?4)");
        if (instrumentId != 0) {
            add.bind(1, instrumentId);
        } else {
            add.bindNull(1);
        }
        add.bind(2, reading.computerTime)
            .bind(3, reading.instrumentTime)
            .bind(4, std::int64_t{reading.measurementCount})
            .bind(5, std::int64_t{reading.mode})
            .bind(6, reading.value)
            .bind(7, reading.unit);
        if (reading.dose_uSv) {
            add.bind(8, *reading.dose_uSv);
        } else {
            add.bindNull(8);
        }
        const sql::Status s = add.run();
        added = s.ok() && m_db.changes() > 0;
        return s;
    });
    if (!result) {
        return std::nullopt;
    }
    return added;
}

std::vector<Instrument> HistoryStore::instruments(Result& result) {
    std::vector<Instrument> out;
    sql::Statement q(m_db, "SELECT i.id, i.name, i.device_type, i.identity, "
                           "(SELECT count(*) FROM downloads d WHERE d.instrument_id = i.id), "
                           "(SELECT count(*) FROM records r WHERE r.instrument_id = i.id) "
                           "FROM instruments i ORDER BY i.name");
    while (q.step()) {
        out.push_back({q.integer(0), q.text(1), static_cast<int>(q.integer(2)), q.blob(3),
                       static_cast<int>(q.integer(4)), static_cast<int>(q.integer(5))});
    }
    result = readOut(q);
    return out;
}

std::vector<StoredDownload> HistoryStore::downloads(const Filter& filter, Result& result) {
    std::vector<StoredDownload> out;
    sql::Statement q(m_db, "SELECT d.id, i.name, d.pc_name, d.pc_time_utc, d.utc_offset_s, "
                           "d.program_version, d.records_proven, d.failures, d.partial, m.sha256 "
                           "FROM downloads d JOIN instruments i ON i.id = d.instrument_id "
                           "JOIN images m ON m.id = d.image_id WHERE (?1 IS NULL OR i.name = ?1) "
                           "AND (?2 IS NULL OR EXISTS (SELECT 1 FROM sightings s JOIN records r "
                           "ON r.id = s.record_id WHERE s.download_id = d.id AND r.clock >= ?2 "
                           "AND r.clock < ?3)) ORDER BY d.pc_time_utc, d.id");
    if (filter.instrument.isEmpty()) {
        q.bindNull(1);
    } else {
        q.bind(1, filter.instrument);
    }
    if (filter.from || filter.to) {
        q.bind(2,
               filter.from ? clockSeconds(*filter.from) : std::numeric_limits<std::int64_t>::min());
        q.bind(3, filter.to ? clockSeconds(filter.to->addDays(1))
                            : std::numeric_limits<std::int64_t>::max());
    } else {
        q.bindNull(2);
    }
    while (q.step()) {
        out.push_back({q.integer(0), q.text(1), q.text(2), q.text(3),
                       static_cast<int>(q.integer(4)), q.text(5), static_cast<int>(q.integer(6)),
                       static_cast<int>(q.integer(7)), q.integer(8) != 0, q.blob(9)});
    }
    result = readOut(q);
    return out;
}

ReadingsSummary HistoryStore::readings(const Filter& filter, Result& result) {
    ReadingsSummary out;
    // The instrument's clock as text orders as the clock does.
    const QString from = filter.from ? filter.from->toString(Qt::ISODate) : QString();
    const QString to = filter.to ? filter.to->addDays(1).toString(Qt::ISODate) : QString();
    sql::Statement q(m_db, "SELECT r.instrument_time, r.dose_uSv FROM readings r JOIN instruments "
                           "i ON i.id = r.instrument_id WHERE i.name = ?1 AND (?2 = '' OR "
                           "r.instrument_time >= ?2) AND (?3 = '' OR r.instrument_time < ?3) "
                           "ORDER BY r.instrument_time, r.measurement_count");
    q.bind(1, filter.instrument).bind(2, from).bind(3, to);
    while (q.step()) {
        if (out.count++ == 0) {
            out.first = q.text(0);
            out.firstDose_uSv = q.isNull(1) ? std::nullopt : std::optional(q.real(1));
        }
        out.last = q.text(0);
        out.lastDose_uSv = q.isNull(1) ? std::nullopt : std::optional(q.real(1));
    }
    result = readOut(q);
    return out;
}

InstrumentNames HistoryStore::instrumentNames(Result& result) {
    InstrumentNames names;
    sql::Statement q(m_db, "SELECT id, name FROM instruments");
    while (q.step()) {
        names.emplace(q.integer(0), q.text(1));
    }
    result = readOut(q);
    return names;
}

std::optional<std::int64_t> HistoryStore::filteredInstrument(const Filter& filter,
                                                             const InstrumentNames& names) {
    if (filter.instrument.isEmpty()) {
        return 0;
    }
    for (const auto& [id, name] : names) {
        if (name == filter.instrument) {
            return id;
        }
    }
    return std::nullopt; // no such instrument: no records
}

std::vector<StoredRecord> HistoryStore::records(const Filter& filter, Result& result, bool) {
    std::vector<StoredRecord> out;
    // The instruments' names first, so the records' query needs no join.
    const InstrumentNames names = instrumentNames(result);
    const auto chosen = filteredInstrument(filter, names);
    if (!result || !chosen) {
        return out;
    }
    const QByteArray text =
        (QStringLiteral("SELECT instrument_id, clock, mode, value, "
                        "utc_offset_s, coalesce(session_id, 0), "
                        "logging_interval_s FROM records") +
         whereOf(filter) + QStringLiteral(" ORDER BY instrument_id, clock, bytes"))
            .toUtf8();
    sql::Statement q(m_db, text.constData());
    bindFilter(q, filter, *chosen);
    std::int64_t lastId = -1;
    QString name;
    out.reserve(4096);
    while (q.step()) {
        StoredRecord& r = out.emplace_back();
        r.instrumentId = q.integer(0);
        if (r.instrumentId != lastId) {
            lastId = r.instrumentId;
            const auto known = names.find(lastId);
            name = known != names.end() ? known->second : QString();
        }
        r.instrument = name;
        r.clock = q.integer(1);
        r.mode = modeFromColumn(q.integer(2));
        r.value = q.real(3);
        r.utcOffset_s = static_cast<int>(q.integer(4));
        r.session = q.integer(5);
        if (!q.isNull(6)) {
            r.loggingInterval_s = static_cast<int>(q.integer(6));
        }
    }
    result = readOut(q);
    // By instrument name, each instrument's records in the clock's order.
    if (names.size() > 1) {
        std::stable_sort(out.begin(), out.end(), [](const StoredRecord& a, const StoredRecord& b) {
            return a.instrument < b.instrument;
        });
    }
    return out;
}

Result HistoryStore::visitRecords(const Filter& filter,
                                  const std::function<void(const RecordRow&)>& visit) {
    Result result;
    const auto chosen = filteredInstrument(filter, instrumentNames(result));
    if (!result || !chosen) {
        return result;
    }
    const QByteArray text =
        (QStringLiteral("SELECT instrument_id, clock, mode, value, session_id FROM records") +
         whereOf(filter) + QStringLiteral(" ORDER BY instrument_id, clock, bytes"))
            .toUtf8();
    sql::Statement q(m_db, text.constData());
    bindFilter(q, filter, *chosen);
    while (q.step()) {
        // A NULL session reads as 0, none.
        visit({q.integer(0), q.integer(1), modeFromColumn(q.integer(2)), q.real(3), q.integer(4)});
    }
    return readOut(q);
}

QStringList HistoryStore::verify(Result& result) {
    QStringList problems;
    sql::Statement check(m_db, "PRAGMA integrity_check");
    while (check.step()) {
        if (const QString line = check.text(0); line != QLatin1String("ok")) {
            problems << QStringLiteral("%1: %2").arg(m_path, line);
        }
    }
    if (!check.done()) {
        result = failed(QStringLiteral("cannot check"), check.status());
        return problems;
    }
    // Every stored image against its SHA-256, named by the downloads that read it.
    sql::Statement images(m_db, "SELECT m.image, m.sha256, (SELECT group_concat(d.id || ' of ' "
                                "|| i.name || ' (' || d.pc_time_utc || ')', ', ') FROM downloads "
                                "d JOIN instruments i ON i.id = d.instrument_id WHERE d.image_id "
                                "= m.id) FROM images m ORDER BY m.id");
    while (images.step()) {
        const QByteArray image = images.blob(0);
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(image.constData()),
                                     static_cast<std::size_t>(image.size()));
        if (image.size() != static_cast<qsizetype>(imageSize) || sha256(bytes) != images.blob(1)) {
            problems << QStringLiteral("%1: download %2: the image is not the one stored (its "
                                       "SHA-256 differs)")
                            .arg(m_path, images.text(2));
        }
    }
    result = images.done() ? Result{} : failed(QStringLiteral("cannot check"), images.status());
    return problems;
}

Result HistoryStore::rename(const QString& from, const QString& to) {
    sql::Statement q(m_db, "UPDATE instruments SET name = ?2 WHERE name = ?1");
    q.bind(1, from).bind(2, to);
    if (const sql::Status s = q.run(); !s.ok()) {
        return failed(QStringLiteral("cannot rename %1 to %2").arg(from, to), s);
    }
    if (m_db.changes() == 0) {
        return {QStringLiteral("%1: no instrument named %2").arg(m_path, from)};
    }
    return {};
}

} // namespace veltra::history
