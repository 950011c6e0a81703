#include "history/postgres.h"

#include <libpq-fe.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/select.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace veltra::history::pg {

namespace {

using Clock = std::chrono::steady_clock;

constexpr Oid byteaOid = 17;
constexpr int slice_ms = 100;
// After a cancel request the server has this long to end the statement before the connection is
// closed instead.
constexpr auto cancelGrace = std::chrono::milliseconds(800);

QString firstLine(const char* text) {
    QString line = QString::fromUtf8(text != nullptr ? text : "").trimmed();
    // libpq's messages carry "ERROR:  " or "FATAL:  " and sometimes a second line of detail.
    if (const qsizetype end = line.indexOf(u'\n'); end >= 0) {
        line.truncate(end);
    }
    return line.trimmed();
}

} // namespace

Param Param::text(const QString& value) {
    return {value.toUtf8(), false, false, 0};
}

Param Param::integer(std::int64_t value) {
    return {QByteArray::number(static_cast<qlonglong>(value)), false, false, 0};
}

Param Param::real(double value) {
    // Seventeen significant digits: every double comes back as it went.
    return {QByteArray::number(value, 'g', 17), false, false, 0};
}

Param Param::boolean(bool value) {
    return {value ? QByteArray("true") : QByteArray("false"), false, false, 0};
}

Param Param::bytea(const QByteArray& value) {
    return {value, true, false, byteaOid};
}

Result& Result::operator=(Result&& other) noexcept {
    if (this != &other) {
        PQclear(m_result);
        m_result = other.m_result;
        other.m_result = nullptr;
    }
    return *this;
}

Result::~Result() {
    PQclear(m_result);
}

int Result::rows() const {
    return m_result != nullptr ? PQntuples(m_result) : 0;
}

bool Result::isNull(int row, int column) const {
    return m_result == nullptr || PQgetisnull(m_result, row, column) != 0;
}

QString Result::text(int row, int column) const {
    return m_result != nullptr ? QString::fromUtf8(PQgetvalue(m_result, row, column),
                                                   PQgetlength(m_result, row, column))
                               : QString();
}

std::int64_t Result::integer(int row, int column) const {
    return m_result != nullptr ? std::strtoll(PQgetvalue(m_result, row, column), nullptr, 10) : 0;
}

double Result::real(int row, int column) const {
    return m_result != nullptr ? std::strtod(PQgetvalue(m_result, row, column), nullptr) : 0.0;
}

bool Result::boolean(int row, int column) const {
    return m_result != nullptr && PQgetvalue(m_result, row, column)[0] == 't';
}

QByteArray Result::bytes(int row, int column) const {
    if (m_result == nullptr) {
        return {};
    }
    const char* value = PQgetvalue(m_result, row, column);
    const int length = PQgetlength(m_result, row, column);
    if (PQfformat(m_result, column) == 1) {
        return {value, length};
    }
    // The text form of bytea: "\x" and two hex digits a byte.
    if (length >= 2 && value[0] == '\\' && value[1] == 'x') {
        return QByteArray::fromHex(QByteArray(value + 2, length - 2));
    }
    return {value, length};
}

std::int64_t Result::affected() const {
    return m_result != nullptr ? std::strtoll(PQcmdTuples(m_result), nullptr, 10) : 0;
}

Connection::~Connection() {
    close();
}

void Connection::close() {
    if (m_conn != nullptr) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

Status Connection::failure(const QString& fallback) {
    Status s;
    s.ok = false;
    s.message = m_conn != nullptr ? firstLine(PQerrorMessage(m_conn)) : QString();
    if (s.message.isEmpty()) {
        s.message = fallback.isEmpty() ? QStringLiteral("the connection failed") : fallback;
    }
    if (m_conn == nullptr || PQstatus(m_conn) == CONNECTION_BAD) {
        s.lost = true;
        close();
    }
    return s;
}

Status Connection::givenUp() {
    // What is half sent or half answered cannot be taken up again: the connection goes.
    close();
    Status s = Status::failed(QStringLiteral("cancelled"));
    s.cancelled = true;
    s.lost = true;
    return s;
}

bool Connection::waitSocket(bool forWriting) const {
    const int fd = PQsocket(m_conn);
    if (fd < 0) {
        return true; // nothing to wait on: let libpq say what is wrong
    }
    fd_set set;
    FD_ZERO(&set);
#ifdef _WIN32
    FD_SET(static_cast<SOCKET>(fd), &set);
#else
    FD_SET(fd, &set);
#endif
    timeval timeout{0, slice_ms * 1000};
    const int ready =
        select(fd + 1, forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr, &timeout);
    return ready != 0;
}

Status Connection::open(const QString& conninfo, int timeout_s, GaveUp gaveUp) {
    close();
    m_gaveUp = std::move(gaveUp);
    m_conn = PQconnectStart(conninfo.toUtf8().constData());
    if (m_conn == nullptr) {
        return Status::failed(QStringLiteral("out of memory"));
    }
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        return failure();
    }
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
    PostgresPollingStatusType poll = PGRES_POLLING_WRITING;
    while (poll != PGRES_POLLING_OK) {
        if (poll == PGRES_POLLING_FAILED) {
            return failure();
        }
        while (!waitSocket(poll == PGRES_POLLING_WRITING)) {
            if (m_gaveUp && m_gaveUp()) {
                close();
                Status s = Status::failed(QStringLiteral("cancelled"));
                s.cancelled = true;
                return s;
            }
            if (Clock::now() >= deadline) {
                close();
                Status s = Status::failed(
                    QStringLiteral("no answer within %1 s (connect_timeout)").arg(timeout_s));
                s.lost = true;
                s.timedOut = true;
                return s;
            }
        }
        poll = PQconnectPoll(m_conn);
    }
    // Sends never block either: a server that stops reading cannot hold a write for ever.
    PQsetnonblocking(m_conn, 1);
    // The server's notices ("role is already a member") are not the user's business.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    return {};
}

Status Connection::collect(Result* out) {
    Status status;
    std::optional<Clock::time_point> cancelledAt;
    const auto gaveUp = [&] {
        if (cancelledAt || !m_gaveUp || !m_gaveUp()) {
            return;
        }
        cancelledAt = Clock::now();
        if (PGcancel* cancel = PQgetCancel(m_conn)) {
            char why[256];
            PQcancel(cancel, why, sizeof why);
            PQfreeCancel(cancel);
        }
    };
    for (;;) {
        while (PQisBusy(m_conn) != 0) {
            gaveUp();
            if (cancelledAt && Clock::now() - *cancelledAt > cancelGrace) {
                return givenUp();
            }
            waitSocket(false);
            if (PQconsumeInput(m_conn) == 0) {
                return failure();
            }
        }
        PGresult* r = PQgetResult(m_conn);
        if (r == nullptr) {
            break;
        }
        Result result(r);
        switch (PQresultStatus(r)) {
        case PGRES_COMMAND_OK:
        case PGRES_TUPLES_OK:
        case PGRES_EMPTY_QUERY:
            if (out != nullptr) {
                *out = std::move(result);
            }
            break;
        case PGRES_COPY_IN:
            return status; // the caller sends the data
        default:
            if (status.ok) {
                status.ok = false;
                status.message = firstLine(PQresultErrorMessage(r));
                status.sqlState = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
            }
            break;
        }
    }
    if (cancelledAt) {
        status.ok = false;
        status.cancelled = true;
        status.message = QStringLiteral("cancelled");
    }
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        if (status.ok) {
            return failure();
        }
        status.lost = true;
        close();
    }
    return status;
}

Status Connection::exec(const char* sql, const std::vector<Param>& params, Result* out) {
    if (m_conn == nullptr) {
        Status s = Status::failed(QStringLiteral("not connected"));
        s.lost = true;
        return s;
    }
    int sent = 0;
    if (params.empty()) {
        sent = PQsendQuery(m_conn, sql);
    } else {
        std::vector<Oid> types;
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const Param& p : params) {
            types.push_back(p.type);
            values.push_back(p.null ? nullptr : p.bytes.constData());
            lengths.push_back(static_cast<int>(p.bytes.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
        sent = PQsendQueryParams(m_conn, sql, static_cast<int>(params.size()), types.data(),
                                 values.data(), lengths.data(), formats.data(), 0);
    }
    if (sent == 0) {
        return failure();
    }
    // Everything queued goes out, the server's answers taken meanwhile.
    for (int flushed = PQflush(m_conn); flushed != 0; flushed = PQflush(m_conn)) {
        if (flushed < 0) {
            return failure();
        }
        if (m_gaveUp && m_gaveUp()) {
            return givenUp();
        }
        waitSocket(true);
        if (PQconsumeInput(m_conn) == 0) {
            return failure();
        }
    }
    return collect(out);
}

Status Connection::copyIn(const char* sql, const QByteArray& data) {
    if (Status s = exec(sql); !s) {
        return s;
    }
    constexpr qsizetype chunk = 64 * 1024;
    for (qsizetype at = 0; at < data.size();) {
        const auto n = static_cast<int>(std::min(chunk, data.size() - at));
        const int put = PQputCopyData(m_conn, data.constData() + at, n);
        if (put < 0) {
            return failure();
        }
        if (put == 0 || PQflush(m_conn) == 1) {
            if (m_gaveUp && m_gaveUp()) {
                return givenUp();
            }
            waitSocket(true);
            PQconsumeInput(m_conn);
        }
        if (put == 1) {
            at += n;
        }
    }
    while (PQputCopyEnd(m_conn, nullptr) == 0) {
        waitSocket(true);
    }
    for (int flushed = PQflush(m_conn); flushed == 1; flushed = PQflush(m_conn)) {
        if (m_gaveUp && m_gaveUp()) {
            return givenUp();
        }
        waitSocket(true);
        PQconsumeInput(m_conn);
    }
    return collect(nullptr);
}

QString Connection::user() const {
    return m_conn != nullptr ? QString::fromUtf8(PQuser(m_conn)) : QString();
}

QString Connection::host() const {
    return m_conn != nullptr ? QString::fromUtf8(PQhost(m_conn)) : QString();
}

QString Connection::database() const {
    return m_conn != nullptr ? QString::fromUtf8(PQdb(m_conn)) : QString();
}

bool Connection::usesTls() const {
    return m_conn != nullptr && PQsslInUse(m_conn) != 0;
}

bool conninfoValue(const QString& conninfo, const char* keyword, QString& value, QString& why) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (options == nullptr) {
        why = firstLine(error != nullptr ? error : "not a connection string");
        PQfreemem(error);
        return false;
    }
    value.clear();
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (std::strcmp(o->keyword, keyword) == 0 && o->val != nullptr) {
            value = QString::fromUtf8(o->val);
        }
    }
    PQconninfoFree(options);
    return true;
}

QByteArray copyText(const QString& value) {
    QByteArray out;
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray copyBytes(const QByteArray& value) {
    // The COPY text format takes a backslash as an escape: "\\x" reaches bytea's input as "\x".
    return "\\\\x" + value.toHex();
}

} // namespace veltra::history::pg
