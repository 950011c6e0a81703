#include "history/team_database.h"

#include "text/clock_fields.h"

#include <QCryptographicHash>
#include <QDate>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numeric>

namespace veltra::history {

namespace {

using pg::Param;

constexpr const char* teamSchema = R"sql(
CREATE SCHEMA veltra;
CREATE TABLE veltra.version(version integer NOT NULL);
INSERT INTO veltra.version VALUES (1);
CREATE TABLE veltra.instruments(
    id bigserial PRIMARY KEY,
    device_type integer NOT NULL,
    identity bytea,
    name text NOT NULL UNIQUE);
CREATE UNIQUE INDEX instruments_by_identity ON veltra.instruments(device_type, identity)
    WHERE identity IS NOT NULL;
CREATE TABLE veltra.images(
    sha256 bytea PRIMARY KEY CHECK (length(sha256) = 32),
    image bytea NOT NULL CHECK (length(image) = 8000));
CREATE TABLE veltra.downloads(
    id bigserial PRIMARY KEY,
    instrument_id bigint NOT NULL REFERENCES veltra.instruments(id),
    sha256 bytea NOT NULL REFERENCES veltra.images(sha256),
    pc_name text NOT NULL,
    pc_time_utc text NOT NULL,
    utc_offset_s integer NOT NULL,
    program_version text NOT NULL,
    records_proven integer NOT NULL,
    failures integer NOT NULL,
    partial boolean NOT NULL,
    logging_interval_s integer,
    received timestamptz NOT NULL DEFAULT now(),
    UNIQUE (instrument_id, sha256, pc_name, pc_time_utc));
CREATE TABLE veltra.records(
    id bigserial PRIMARY KEY,
    instrument_id bigint NOT NULL REFERENCES veltra.instruments(id),
    bytes bytea NOT NULL,
    clock bigint NOT NULL,
    mode smallint NOT NULL,
    value double precision NOT NULL,
    utc_offset_s integer NOT NULL,
    logging_interval_s integer,
    UNIQUE (instrument_id, clock, bytes));
CREATE TABLE veltra.sightings(
    download_id bigint NOT NULL REFERENCES veltra.downloads(id),
    number smallint NOT NULL,
    record_id bigint NOT NULL REFERENCES veltra.records(id),
    walk smallint NOT NULL,
    PRIMARY KEY (download_id, number));
CREATE INDEX sightings_by_record ON veltra.sightings(record_id);
CREATE TABLE veltra.readings(
    id bigserial PRIMARY KEY,
    instrument_id bigint REFERENCES veltra.instruments(id),
    computer_time text NOT NULL,
    instrument_time text NOT NULL,
    measurement_count bigint NOT NULL,
    mode smallint NOT NULL,
    value double precision NOT NULL,
    unit text NOT NULL,
    dose_usv double precision,
    UNIQUE NULLS NOT DISTINCT (instrument_id, instrument_time, measurement_count));
DO $$ BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'veltra_writer') THEN
        CREATE ROLE veltra_writer NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'veltra_reader') THEN
        CREATE ROLE veltra_reader NOLOGIN;
    END IF;
END $$;
REVOKE ALL ON ALL TABLES IN SCHEMA veltra FROM PUBLIC;
GRANT USAGE ON SCHEMA veltra TO veltra_writer, veltra_reader;
GRANT SELECT ON ALL TABLES IN SCHEMA veltra TO veltra_writer, veltra_reader;
GRANT INSERT ON veltra.instruments, veltra.images, veltra.downloads, veltra.records,
    veltra.sightings, veltra.readings TO veltra_writer;
GRANT UPDATE (name) ON veltra.instruments TO veltra_writer;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA veltra TO veltra_writer;
)sql";

const char* const teamTables[] = {"veltra.instruments", "veltra.images",    "veltra.downloads",
                                  "veltra.records",     "veltra.sightings", "veltra.readings"};

// What a session's send works through, per connection: the records of one download.
constexpr const char* incomingTables = R"sql(
CREATE TEMP TABLE IF NOT EXISTS incoming(
    number smallint, walk smallint, bytes bytea, clock bigint, mode smallint,
    value double precision, utc_offset_s integer, logging_interval_s integer)
    ON COMMIT DELETE ROWS;
CREATE TEMP TABLE IF NOT EXISTS incoming_readings(
    instrument_id bigint, computer_time text, instrument_time text, measurement_count bigint,
    mode smallint, value double precision, unit text, dose_usv double precision)
    ON COMMIT DELETE ROWS;
)sql";

std::int64_t dayStart(const QDate& d) {
    return text::daysFromCivil(d.year(), d.month(), d.day()) * 86400;
}

bool isLocalHost(const QString& host) {
    static const QStringList local = {"localhost", "127.0.0.1", "::1"};
    return host.isEmpty() || host.startsWith(u'/') || host.startsWith(u'@') ||
           local.contains(host.toLower());
}

// libpq's message without its "FATAL:  " or "ERROR:  ".
QString bare(QString message) {
    for (const char* prefix : {"FATAL:", "ERROR:", "error:"}) {
        if (message.startsWith(QLatin1String(prefix))) {
            message = message.mid(static_cast<qsizetype>(std::strlen(prefix))).trimmed();
        }
    }
    return message;
}

QByteArray copyNumber(std::int64_t v) {
    return QByteArray::number(static_cast<qlonglong>(v));
}

QByteArray copyReal(double v) {
    return QByteArray::number(v, 'g', 17);
}

QByteArray copyOptional(const std::optional<int>& v) {
    return v ? copyNumber(*v) : QByteArray("\\N");
}

// Union-find over record ids: the sessions as the walk-sessions that share a record.
class Joins {
public:
    std::int64_t root(std::int64_t x) {
        auto [it, added] = m_parent.try_emplace(x, x);
        while (it->second != x) {
            const auto next = m_parent.find(it->second);
            it->second = next->second; // halve the path
            x = it->second;
            it = m_parent.find(x);
        }
        return x;
    }
    void join(std::int64_t a, std::int64_t b) {
        a = root(a);
        b = root(b);
        if (a != b) {
            // The smaller id stays the root: the session is known by its smallest record id.
            m_parent[std::max(a, b)] = std::min(a, b);
        }
    }

private:
    std::map<std::int64_t, std::int64_t> m_parent;
};

} // namespace

std::optional<Conninfo> teamConninfo(const QString& given, QString& why) {
    QString password;
    if (!pg::conninfoValue(given, "password", password, why)) {
        why = QStringLiteral("not a connection string libpq takes: %1").arg(why);
        return std::nullopt;
    }
    if (!password.isEmpty()) {
        why = QStringLiteral("a password is never given in the connection string: libpq's "
                             "password file holds it (~/.pgpass, %APPDATA%\\postgresql\\"
                             "pgpass.conf, or PGPASSFILE)");
        return std::nullopt;
    }
    Conninfo out;
    out.text = given.trimmed();
    QString sslmode, service, timeout, hostaddr;
    pg::conninfoValue(given, "host", out.host, why);
    pg::conninfoValue(given, "hostaddr", hostaddr, why);
    pg::conninfoValue(given, "sslmode", sslmode, why);
    pg::conninfoValue(given, "service", service, why);
    pg::conninfoValue(given, "connect_timeout", timeout, why);
    pg::conninfoValue(given, "dbname", out.database, why);
    if (out.host.isEmpty()) {
        out.host = hostaddr;
    }
    if (const int t = timeout.toInt(); t > 0) {
        out.timeout_s = t;
    }
    // A host that is not this computer is reached only over TLS whose certificate is checked
    // against the authority and names that host; a service's file says for its own hosts.
    bool remote = false;
    for (const QString& host : out.host.split(u',', Qt::SkipEmptyParts)) {
        remote = remote || !isLocalHost(host.trimmed());
    }
    if (remote && sslmode.isEmpty() && service.isEmpty()) {
        const bool uri = out.text.startsWith(QLatin1String("postgresql://")) ||
                         out.text.startsWith(QLatin1String("postgres://"));
        out.text += uri ? (out.text.contains(u'?') ? QStringLiteral("&sslmode=verify-full")
                                                   : QStringLiteral("?sslmode=verify-full"))
                        : QStringLiteral(" sslmode=verify-full");
    }
    return out;
}

QString TeamDatabase::where() const {
    const QString db = !m_key.database.isEmpty()        ? m_key.database
                       : !m_conninfo.database.isEmpty() ? m_conninfo.database
                                                        : m_db.database();
    const QString host = m_conninfo.host.isEmpty() ? m_db.host() : m_conninfo.host;
    return host.isEmpty() ? QStringLiteral("team database %1").arg(db)
                          : QStringLiteral("team database %1 on %2").arg(db, host);
}

Result TeamDatabase::failed(const pg::Status& s) const {
    const QString message = bare(s.message);
    QString reason = message;
    if (message.contains(QLatin1String("certificate verify failed"))) {
        reason = QStringLiteral("the server's certificate is not signed by the authority given");
    } else if (message.contains(QLatin1String("does not match host name"))) {
        reason = QStringLiteral("the certificate is not for %1").arg(m_conninfo.host);
    } else if (s.sqlState == QLatin1String("42501")) {
        reason = QStringLiteral("role %1 may not write to the team database (%2)")
                     .arg(m_db.user().isEmpty() ? QStringLiteral("?") : m_db.user(), message);
    } else if (message.contains(QLatin1String("root certificate file"))) {
        reason = QStringLiteral("no certificate authority to check the server against (%1)")
                     .arg(message);
    } else if (s.timedOut || (s.lost && !message.contains(QLatin1String("authentication")) &&
                              !message.contains(QLatin1String("password")))) {
        reason = QStringLiteral("the server cannot be reached: %1").arg(message);
    }
    return {QStringLiteral("%1: %2").arg(where(), reason)};
}

Result TeamDatabase::open(const QString& conninfo, Use use, pg::Connection::GaveUp gaveUp) {
    m_db.close();
    m_key = {};
    QString why;
    const auto parsed = teamConninfo(conninfo, why);
    if (!parsed) {
        return {why};
    }
    m_conninfo = *parsed;
    if (const pg::Status s = m_db.open(m_conninfo.text, m_conninfo.timeout_s, std::move(gaveUp));
        !s) {
        return failed(s);
    }
    pg::Result r;
    if (const pg::Status s = m_db.exec(
            "SELECT to_regnamespace('veltra') IS NOT NULL, to_regclass('veltra.version') IS NOT "
            "NULL, (SELECT system_identifier::text FROM pg_control_system()), current_database()",
            {}, &r);
        !s) {
        return failed(s);
    }
    m_key = {r.text(0, 2), r.text(0, 3)};
    if (!r.boolean(0, 0)) {
        return {QStringLiteral("%1: not a Veltra team database (it has no schema veltra; "
                               "'veltra-cli team init' makes one); it is left as it is")
                    .arg(where())};
    }
    if (!r.boolean(0, 1)) {
        return {QStringLiteral("%1: not a Veltra team database (its schema veltra is another "
                               "program's); it is left as it is")
                    .arg(where())};
    }
    pg::Result version;
    if (const pg::Status s = m_db.exec("SELECT max(version) FROM veltra.version", {}, &version);
        !s) {
        return failed(s);
    }
    if (version.integer(0, 0) > teamSchemaVersion) {
        return {QStringLiteral("%1: made by a newer Veltra (team database version %2, this "
                               "program knows %3); it is left as it is")
                    .arg(where())
                    .arg(version.integer(0, 0))
                    .arg(teamSchemaVersion)};
    }
    for (const char* table : teamTables) {
        pg::Result t;
        m_db.exec("SELECT to_regclass($1) IS NOT NULL", {Param::text(QString::fromLatin1(table))},
                  &t);
        if (!t.boolean(0, 0)) {
            return {QStringLiteral("%1: not a Veltra team database (%2 is missing); it is left "
                                   "as it is")
                        .arg(where(), QString::fromLatin1(table))};
        }
    }
    if (use == Use::write) {
        pg::Result may;
        if (const pg::Status s = m_db.exec(
                "SELECT bool_and(has_table_privilege(t, 'INSERT')) FROM unnest($1::text[]) "
                "t",
                {Param::text(QStringLiteral("{veltra.instruments,veltra.images,veltra."
                                            "downloads,veltra.records,veltra.sightings,"
                                            "veltra.readings}"))},
                &may);
            !s) {
            return failed(s);
        }
        if (!may.boolean(0, 0)) {
            return {QStringLiteral("%1: role %2 may not write to the team database (it is not "
                                   "a member of veltra_writer)")
                        .arg(where(), m_db.user())};
        }
        if (const pg::Status s = m_db.exec(incomingTables); !s) {
            return failed(s);
        }
    }
    return {};
}

std::vector<Instrument> TeamDatabase::instruments(Result& result) {
    std::vector<Instrument> out;
    pg::Result r;
    if (const pg::Status s = m_db.exec(
            "SELECT i.id, i.name, i.device_type, i.identity, (SELECT count(*) FROM "
            "veltra.downloads d WHERE d.instrument_id = i.id), (SELECT count(*) FROM "
            "veltra.records r WHERE r.instrument_id = i.id) FROM veltra.instruments i ORDER BY "
            "i.name COLLATE \"C\"",
            {}, &r);
        !s) {
        result = failed(s);
        return out;
    }
    for (int i = 0; i < r.rows(); ++i) {
        out.push_back({r.integer(i, 0), r.text(i, 1), static_cast<int>(r.integer(i, 2)),
                       r.bytes(i, 3), static_cast<int>(r.integer(i, 4)),
                       static_cast<int>(r.integer(i, 5))});
    }
    result = {};
    return out;
}

std::optional<Instrument> TeamDatabase::instrumentNamed(const QString& name, Result& result) {
    for (const Instrument& i : instruments(result)) {
        if (i.name == name) {
            return i;
        }
    }
    if (result) {
        result = {QStringLiteral("%1: no instrument named %2").arg(where(), name)};
    }
    return std::nullopt;
}

InstrumentNames TeamDatabase::instrumentNames(Result& result) {
    InstrumentNames names;
    pg::Result r;
    if (const pg::Status s = m_db.exec("SELECT id, name FROM veltra.instruments", {}, &r); !s) {
        result = failed(s);
        return names;
    }
    for (int i = 0; i < r.rows(); ++i) {
        names.emplace(r.integer(i, 0), r.text(i, 1));
    }
    result = {};
    return names;
}

std::vector<StoredDownload> TeamDatabase::downloads(const Filter& filter, Result& result) {
    std::vector<StoredDownload> out;
    pg::Result r;
    if (const pg::Status s = m_db.exec(
            "SELECT d.id, i.name, d.pc_name, d.pc_time_utc, d.utc_offset_s, d.program_version, "
            "d.records_proven, d.failures, d.partial, d.sha256 FROM veltra.downloads d JOIN "
            "veltra.instruments i ON i.id = d.instrument_id WHERE ($1::text IS NULL OR i.name = "
            "$1) AND ($2::bigint IS NULL OR EXISTS (SELECT 1 FROM veltra.sightings s JOIN "
            "veltra.records r ON r.id = s.record_id WHERE s.download_id = d.id AND r.clock >= $2 "
            "AND r.clock < $3)) ORDER BY d.pc_time_utc, d.id",
            {filter.instrument.isEmpty() ? Param::none() : Param::text(filter.instrument),
             filter.from || filter.to
                 ? Param::integer(filter.from ? dayStart(*filter.from)
                                              : std::numeric_limits<std::int64_t>::min())
                 : Param::none(),
             Param::integer(filter.to ? dayStart(filter.to->addDays(1))
                                      : std::numeric_limits<std::int64_t>::max())},
            &r);
        !s) {
        result = failed(s);
        return out;
    }
    for (int i = 0; i < r.rows(); ++i) {
        out.push_back({r.integer(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3),
                       static_cast<int>(r.integer(i, 4)), r.text(i, 5),
                       static_cast<int>(r.integer(i, 6)), static_cast<int>(r.integer(i, 7)),
                       r.boolean(i, 8), r.bytes(i, 9)});
    }
    result = {};
    return out;
}

ReadingsSummary TeamDatabase::readings(const Filter& filter, Result& result) {
    ReadingsSummary out;
    pg::Result r;
    if (const pg::Status s = m_db.exec(
            "SELECT r.instrument_time, r.dose_usv FROM veltra.readings r JOIN veltra.instruments "
            "i ON i.id = r.instrument_id WHERE i.name = $1 AND ($2 = '' OR r.instrument_time >= "
            "$2) AND ($3 = '' OR r.instrument_time < $3) ORDER BY r.instrument_time COLLATE "
            "\"C\", r.measurement_count",
            {Param::text(filter.instrument),
             Param::text(filter.from ? filter.from->toString(Qt::ISODate) : QString()),
             Param::text(filter.to ? filter.to->addDays(1).toString(Qt::ISODate) : QString())},
            &r);
        !s) {
        result = failed(s);
        return out;
    }
    out.count = r.rows();
    if (out.count > 0) {
        const int last = out.count - 1;
        out.first = r.text(0, 0);
        out.last = r.text(last, 0);
        out.firstDose_uSv = r.isNull(0, 1) ? std::nullopt : std::optional(r.real(0, 1));
        out.lastDose_uSv = r.isNull(last, 1) ? std::nullopt : std::optional(r.real(last, 1));
    }
    result = {};
    return out;
}

std::optional<std::int64_t> TeamDatabase::filteredInstrument(const Filter& filter, Result& result) {
    if (filter.instrument.isEmpty()) {
        return 0;
    }
    for (const auto& [id, name] : instrumentNames(result)) {
        if (name == filter.instrument) {
            return id;
        }
    }
    return std::nullopt;
}

std::optional<std::map<std::int64_t, std::int64_t>>
TeamDatabase::sessionsOf(std::int64_t instrument, Result& result) {
    pg::Result r;
    if (const pg::Status s = m_db.exec(
            "SELECT s.record_id, s.download_id, s.walk FROM veltra.sightings s JOIN "
            "veltra.downloads d ON d.id = s.download_id WHERE $1::bigint = 0 OR d.instrument_id "
            "= $1 ORDER BY s.download_id, s.walk",
            {Param::integer(instrument)}, &r);
        !s) {
        result = failed(s);
        return std::nullopt;
    }
    Joins joins;
    for (int i = 0; i < r.rows(); ++i) {
        const std::int64_t record = r.integer(i, 0);
        joins.root(record);
        if (i > 0 && r.integer(i - 1, 1) == r.integer(i, 1) &&
            r.integer(i - 1, 2) == r.integer(i, 2)) {
            joins.join(r.integer(i - 1, 0), record); // one walk-session of one download
        }
    }
    std::map<std::int64_t, std::int64_t> sessionOf;
    for (int i = 0; i < r.rows(); ++i) {
        sessionOf.emplace(r.integer(i, 0), joins.root(r.integer(i, 0)));
    }
    result = {};
    return sessionOf;
}

std::vector<StoredRecord> TeamDatabase::records(const Filter& filter, Result& result,
                                                bool withSessions) {
    std::vector<StoredRecord> out;
    const auto chosen = filteredInstrument(filter, result);
    if (!result || !chosen) {
        return out;
    }
    const InstrumentNames names = instrumentNames(result);
    pg::Result r;
    const auto bound = [](const std::optional<QDate>& d, int days) {
        return d ? Param::integer(text::daysFromCivil(d->year(), d->month(), d->day()) * 86400 +
                                  days * 86400)
                 : Param::none();
    };
    if (const pg::Status s = m_db.exec(
            "SELECT instrument_id, clock, mode, value, utc_offset_s, logging_interval_s, id FROM "
            "veltra.records WHERE ($1::bigint = 0 OR instrument_id = $1) AND ($2::bigint IS NULL "
            "OR clock >= $2) AND ($3::bigint IS NULL OR clock < $3) ORDER BY instrument_id, "
            "clock, bytes",
            {Param::integer(*chosen), bound(filter.from, 0), bound(filter.to, 1)}, &r);
        !s) {
        result = failed(s);
        return out;
    }
    std::optional<std::map<std::int64_t, std::int64_t>> sessions;
    if (withSessions) {
        sessions = sessionsOf(*chosen, result);
        if (!result) {
            return out;
        }
    }
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        StoredRecord& rec = out.emplace_back();
        rec.instrumentId = r.integer(i, 0);
        const auto name = names.find(rec.instrumentId);
        rec.instrument = name != names.end() ? name->second : QString();
        rec.clock = r.integer(i, 1);
        rec.mode = static_cast<Mode>(std::clamp<std::int64_t>(r.integer(i, 2), 0, 3));
        rec.value = r.real(i, 3);
        rec.utcOffset_s = static_cast<int>(r.integer(i, 4));
        if (!r.isNull(i, 5)) {
            rec.loggingInterval_s = static_cast<int>(r.integer(i, 5));
        }
        if (sessions) {
            const auto session = sessions->find(r.integer(i, 6));
            rec.session = session != sessions->end() ? session->second : 0;
        }
    }
    if (names.size() > 1) {
        std::stable_sort(out.begin(), out.end(), [](const StoredRecord& a, const StoredRecord& b) {
            return a.instrument < b.instrument;
        });
    }
    return out;
}

Result TeamDatabase::visitRecords(const Filter& filter,
                                  const std::function<void(const RecordRow&)>& visit) {
    Result result;
    for (const StoredRecord& r : records(filter, result, true)) {
        visit({r.instrumentId, r.clock, r.mode, r.value, r.session});
    }
    return result;
}

QStringList TeamDatabase::verify(Result& result) {
    QStringList problems;
    pg::Result r;
    if (const pg::Status s = m_db.exec(
            "SELECT m.sha256, m.image, (SELECT string_agg(d.id || ' of ' || i.name || ' (' || "
            "d.pc_time_utc || ')', ', ' ORDER BY d.id) FROM veltra.downloads d JOIN "
            "veltra.instruments i ON i.id = d.instrument_id WHERE d.sha256 = m.sha256) FROM "
            "veltra.images m ORDER BY m.sha256",
            {}, &r);
        !s) {
        result = failed(s);
        return problems;
    }
    for (int i = 0; i < r.rows(); ++i) {
        const QByteArray image = r.bytes(i, 1);
        if (image.size() != static_cast<qsizetype>(imageSize) ||
            QCryptographicHash::hash(image, QCryptographicHash::Sha256) != r.bytes(i, 0)) {
            problems << QStringLiteral("%1: download %2: the image is not the one stored (its "
                                       "SHA-256 differs)")
                            .arg(where(), r.text(i, 2));
        }
    }
    result = {};
    return problems;
}

Result initTeamDatabase(const QString& conninfo, InitReport& report,
                        pg::Connection::GaveUp gaveUp) {
    report = {};
    TeamDatabase team;
    Result r = team.open(conninfo, TeamDatabase::Use::read, std::move(gaveUp));
    if (r) {
        return {}; // a current schema: nothing to change
    }
    if (!team.connection().isOpen() || !r.error.contains(QLatin1String("no schema veltra"))) {
        return r; // not reached, another program's schema, or a newer one
    }
    pg::Connection& db = team.connection();
    pg::Status s = db.exec("BEGIN");
    if (s) {
        s = db.exec(teamSchema);
    }
    if (s) {
        s = db.exec("COMMIT");
    } else {
        db.exec("ROLLBACK");
    }
    if (!s) {
        return team.failed(s);
    }
    report.made = true;
    return {};
}

namespace {

// One sync's work against an open team database.
class Sender {
public:
    Sender(HistoryStore& local, TeamDatabase& team, std::int64_t teamId)
        : m_local(local), m_db(team.connection()), m_teamId(teamId) {}

    // The instrument's id on the server: found by its type and identity (or, with none known,
    // by its name), else added under its name (or the first free "NAME (2)"...).
    std::optional<std::int64_t> instrument(const Instrument& local, pg::Status& s) {
        if (const auto known = m_instruments.find(local.id); known != m_instruments.end()) {
            return known->second;
        }
        const bool identified = !local.identity.isEmpty();
        const auto find = [&]() -> std::optional<std::int64_t> {
            pg::Result r;
            s = identified
                    ? m_db.exec("SELECT id FROM veltra.instruments WHERE device_type = "
                                "$1 AND identity = $2",
                                {Param::integer(local.deviceType), Param::bytea(local.identity)},
                                &r)
                    : m_db.exec("SELECT id FROM veltra.instruments WHERE name = $1",
                                {Param::text(local.name)}, &r);
            return s && r.rows() > 0 ? std::optional(r.integer(0, 0)) : std::nullopt;
        };
        std::optional<std::int64_t> id = find();
        for (int n = 1; !id && s && n < 100; ++n) {
            const QString name =
                n == 1 ? local.name : QStringLiteral("%1 (%2)").arg(local.name).arg(n);
            pg::Result r;
            s = m_db.exec("INSERT INTO veltra.instruments(device_type, identity, name) VALUES($1, "
                          "$2, $3) ON CONFLICT DO NOTHING RETURNING id",
                          {Param::integer(local.deviceType),
                           identified ? Param::bytea(local.identity) : Param::none(),
                           Param::text(name)},
                          &r);
            if (s && r.rows() > 0) {
                id = r.integer(0, 0);
            } else if (s) {
                id = find(); // another PC added it meanwhile, or the name is taken
                if (!identified) {
                    break;
                }
            }
        }
        if (id) {
            m_instruments[local.id] = *id;
            Result noted;
            if (!m_local.sentName(m_teamId, local.id, noted) && noted) {
                m_local.markNameSent(m_teamId, local.id, local.name);
            }
        }
        return id;
    }

    // One download with its records and sightings, in one transaction.
    pg::Status download(const OutgoingDownload& d) {
        pg::Status s;
        const auto instrumentId = instrument(d.instrument, s);
        if (!instrumentId) {
            return s;
        }
        const auto rollback = [&](pg::Status failed) {
            if (m_db.isOpen()) {
                m_db.exec("ROLLBACK");
            }
            return failed;
        };
        if (s = m_db.exec("BEGIN ISOLATION LEVEL READ COMMITTED"); !s) {
            return s;
        }
        if (s = m_db.exec("INSERT INTO veltra.images(sha256, image) VALUES($1, $2) ON CONFLICT "
                          "DO NOTHING",
                          {Param::bytea(d.sha256), Param::bytea(d.image)});
            !s) {
            return rollback(s);
        }
        pg::Result added;
        s = m_db.exec("INSERT INTO veltra.downloads(instrument_id, sha256, pc_name, pc_time_utc, "
                      "utc_offset_s, program_version, records_proven, failures, partial, "
                      "logging_interval_s) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) ON "
                      "CONFLICT DO NOTHING RETURNING id",
                      {Param::integer(*instrumentId), Param::bytea(d.sha256), Param::text(d.pcName),
                       Param::text(d.pcTimeUtc), Param::integer(d.utcOffset_s),
                       Param::text(d.programVersion), Param::integer(d.recordsProven),
                       Param::integer(d.failures), Param::boolean(d.partial),
                       d.loggingInterval_s ? Param::integer(*d.loggingInterval_s) : Param::none()},
                      &added);
        if (!s) {
            return rollback(s);
        }
        if (added.rows() == 0) {
            // There already, with its records: sent before, its acknowledgement lost.
            return m_db.exec("COMMIT");
        }
        const std::int64_t downloadId = added.integer(0, 0);
        QByteArray rows;
        rows.reserve(static_cast<qsizetype>(d.records.size()) * 80);
        for (const OutgoingRecord& r : d.records) {
            rows += copyNumber(r.number) + '\t' + copyNumber(r.walk) + '\t' +
                    pg::copyBytes(r.bytes) + '\t' + copyNumber(r.clock) + '\t' +
                    copyNumber(static_cast<int>(r.mode)) + '\t' + copyReal(r.value) + '\t' +
                    copyNumber(r.utcOffset_s) + '\t' + copyOptional(r.loggingInterval_s) + '\n';
        }
        if (s = m_db.copyIn("COPY incoming FROM STDIN", rows); !s) {
            return rollback(s);
        }
        // In the same order on every PC, so two sending at once wait for each other instead of
        // each holding what the other needs.
        if (s = m_db.exec("INSERT INTO veltra.records(instrument_id, bytes, clock, mode, value, "
                          "utc_offset_s, logging_interval_s) SELECT $1, bytes, clock, mode, "
                          "value, utc_offset_s, logging_interval_s FROM incoming ORDER BY clock, "
                          "bytes ON CONFLICT DO NOTHING",
                          {Param::integer(*instrumentId)});
            !s) {
            return rollback(s);
        }
        // Each record found by its key, one index look-up a row: a join the planner might make
        // a scan of every record would cost the more the more the team database holds.
        if (s = m_db.exec("INSERT INTO veltra.sightings(download_id, number, record_id, walk) "
                          "SELECT $1, i.number, (SELECT r.id FROM veltra.records r WHERE "
                          "r.instrument_id = $2 AND r.clock = i.clock AND r.bytes = i.bytes), "
                          "i.walk FROM incoming i",
                          {Param::integer(downloadId), Param::integer(*instrumentId)});
            !s) {
            return rollback(s);
        }
        return m_db.exec("COMMIT");
    }

    pg::Status readings(const std::vector<OutgoingReading>& batch) {
        pg::Status s;
        QByteArray rows;
        for (const OutgoingReading& r : batch) {
            QByteArray instrumentId = "\\N";
            if (r.instrument) {
                const auto id = instrument(*r.instrument, s);
                if (!id) {
                    return s;
                }
                instrumentId = copyNumber(*id);
            }
            rows += instrumentId + '\t' + pg::copyText(r.reading.computerTime) + '\t' +
                    pg::copyText(r.reading.instrumentTime) + '\t' +
                    copyNumber(r.reading.measurementCount) + '\t' + copyNumber(r.reading.mode) +
                    '\t' + copyReal(r.reading.value) + '\t' + pg::copyText(r.reading.unit) + '\t' +
                    (r.reading.dose_uSv ? copyReal(*r.reading.dose_uSv) : "\\N") + '\n';
        }
        if (s = m_db.exec("BEGIN ISOLATION LEVEL READ COMMITTED"); !s) {
            return s;
        }
        s = m_db.copyIn("COPY incoming_readings FROM STDIN", rows);
        if (s) {
            s = m_db.exec("INSERT INTO veltra.readings(instrument_id, computer_time, "
                          "instrument_time, measurement_count, mode, value, unit, dose_usv) "
                          "SELECT * FROM incoming_readings ORDER BY instrument_id, "
                          "instrument_time, measurement_count ON CONFLICT DO NOTHING");
        }
        if (!s) {
            if (m_db.isOpen()) {
                m_db.exec("ROLLBACK");
            }
            return s;
        }
        return m_db.exec("COMMIT");
    }

    // An instrument renamed here since it was first sent takes its new name there too.
    pg::Status renames(const std::vector<Instrument>& local) {
        for (const Instrument& i : local) {
            Result r;
            const auto sent = m_local.sentName(m_teamId, i.id, r);
            if (!sent || *sent == i.name) {
                continue;
            }
            pg::Status s;
            const auto id = instrument(i, s);
            if (!id) {
                return s;
            }
            s = m_db.exec("UPDATE veltra.instruments SET name = $1 WHERE id = $2",
                          {Param::text(i.name), Param::integer(*id)});
            if (s) {
                m_local.markNameSent(m_teamId, i.id, i.name);
            } else if (s.sqlState != QLatin1String("23505")) {
                return s; // a name taken there stays as it is there
            }
        }
        return {};
    }

private:
    HistoryStore& m_local;
    pg::Connection& m_db;
    std::int64_t m_teamId;
    std::map<std::int64_t, std::int64_t> m_instruments; // local id -> the server's
};

constexpr int sendTries = 4;
constexpr int readingsBatch = 2000;

} // namespace

SyncReport sendToTeam(HistoryStore& local, const QString& conninfo,
                      const std::function<void(const SyncProgress&)>& progress,
                      pg::Connection::GaveUp gaveUp) {
    SyncReport report;
    // What the server acknowledged, noted here a few at a time (one flush of the disk for
    // several downloads): a note lost to a kill only sends those again, which changes nothing.
    std::vector<std::int64_t> acknowledged;
    std::int64_t teamIdForMarks = 0;
    const auto noteSent = [&]() -> Result {
        if (acknowledged.empty()) {
            return {};
        }
        Result marked = local.markSent(teamIdForMarks, acknowledged);
        if (marked) {
            acknowledged.clear();
        }
        return marked;
    };
    const auto finish = [&](Result why) {
        if (Result marked = noteSent(); why && !marked) {
            why = marked;
        }
        report.result = std::move(why);
        Result counted;
        report.left = local.unsent(conninfo, counted);
        if (report.result && !counted) {
            report.result = counted;
        }
        return report;
    };
    TeamDatabase team;
    if (Result r = team.open(conninfo, TeamDatabase::Use::write, gaveUp); !r) {
        return finish(r);
    }
    report.reached = true;
    Result r;
    const auto teamId = local.team(team.key(), conninfo, r);
    if (!teamId) {
        return finish(r);
    }
    teamIdForMarks = *teamId;
    const auto downloads = local.unsentDownloads(*teamId, r);
    if (!r) {
        return finish(r);
    }
    SyncProgress p{0, static_cast<int>(downloads.size()), 0};
    if (progress) {
        progress(p);
    }
    auto sender = std::make_unique<Sender>(local, team, *teamId);
    // A lost connection, a serialization failure or a deadlock: the same work again, on a new
    // connection when the old one broke. Every write is idempotent, so nothing comes twice.
    const auto attempt = [&](const std::function<pg::Status()>& work) -> Result {
        pg::Status s;
        for (int tries = 0; tries < sendTries; ++tries) {
            if (!team.connection().isOpen()) {
                if (Result again = team.open(conninfo, TeamDatabase::Use::write, gaveUp); !again) {
                    return again;
                }
                sender = std::make_unique<Sender>(local, team, *teamId);
            }
            s = work();
            if (s || !s.retryable()) {
                break;
            }
        }
        return s ? Result{} : team.failed(s);
    };
    for (const std::int64_t id : downloads) {
        if (gaveUp && gaveUp()) {
            return finish({QStringLiteral("%1: cancelled").arg(team.where())});
        }
        const auto outgoing = local.outgoing(id, r);
        if (!outgoing) {
            return finish(r);
        }
        if (Result sent = attempt([&] { return sender->download(*outgoing); }); !sent) {
            return finish(sent);
        }
        acknowledged.push_back(id);
        if (acknowledged.size() >= 32) {
            if (Result marked = noteSent(); !marked) {
                return finish(marked); // sent again next time
            }
        }
        ++report.downloadsSent;
        ++p.downloadsSent;
        if (progress) {
            progress(p);
        }
    }
    for (;;) {
        if (gaveUp && gaveUp()) {
            return finish({QStringLiteral("%1: cancelled").arg(team.where())});
        }
        const auto batch = local.unsentReadings(*teamId, readingsBatch, r);
        if (!r) {
            return finish(r);
        }
        if (batch.empty()) {
            break;
        }
        if (Result sent = attempt([&] { return sender->readings(batch); }); !sent) {
            return finish(sent);
        }
        if (Result marked = local.markReadingsSent(*teamId, batch.back().id); !marked) {
            return finish(marked);
        }
        report.readingsSent += static_cast<int>(batch.size());
        p.readingsSent = report.readingsSent;
        if (progress) {
            progress(p);
        }
    }
    const auto instruments = local.instruments(r);
    if (!r) {
        return finish(r);
    }
    return finish(attempt([&] { return sender->renames(instruments); }));
}

} // namespace veltra::history
