#pragma once
// A small RAII layer over libpq's C API, as sqlite.h is over SQLite's: a connection, a result,
// parameters. Every value travels as a parameter (bytea in binary), never in the SQL text.
// Every wait (the connection, a query, a COPY) is cut into slices of a tenth of a second that
// ask whether the caller gave up, and the connection has a time-out of its own, so nothing here
// waits longer than the caller allows. Errors are values: libpq's message and the server's
// SQLSTATE.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

struct pg_conn;
struct pg_result;

namespace veltra::history::pg {

// What a call reported.
struct Status {
    bool ok = true;
    QString message;        // libpq's or the server's, one line
    QString sqlState;       // "40001", "23505"...; empty when the server said nothing
    bool lost = false;      // the connection broke (or never came): it is closed
    bool cancelled = false; // the caller gave up
    bool timedOut = false;  // the connection's time-out passed

    explicit operator bool() const { return ok; }
    // Worth trying again on a new transaction: a serialization failure, a deadlock, a lost
    // connection.
    [[nodiscard]] bool retryable() const {
        return !ok && !cancelled &&
               (lost || sqlState == QLatin1String("40001") || sqlState == QLatin1String("40P01"));
    }
    static Status failed(const QString& why) { return {false, why, {}, false, false, false}; }
};

// A parameter: text (numbers are written in full precision), binary bytes (bytea), or NULL.
struct Param {
    QByteArray bytes;
    bool binary = false;
    bool null = false;
    unsigned type = 0; // the type's OID for a binary value (bytea: 17)

    static Param text(const QString& value);
    static Param integer(std::int64_t value);
    static Param real(double value);
    static Param boolean(bool value);
    static Param bytea(const QByteArray& value);
    static Param none() { return {{}, false, true, 0}; }
};

class Result {
public:
    Result() = default;
    explicit Result(pg_result* result) : m_result(result) {}
    Result(Result&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    Result& operator=(Result&& other) noexcept;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result();

    [[nodiscard]] int rows() const;
    [[nodiscard]] bool isNull(int row, int column) const;
    [[nodiscard]] QString text(int row, int column) const;
    [[nodiscard]] std::int64_t integer(int row, int column) const;
    [[nodiscard]] double real(int row, int column) const;
    [[nodiscard]] bool boolean(int row, int column) const;
    // A bytea column, in text ("\x...") or binary form.
    [[nodiscard]] QByteArray bytes(int row, int column) const;
    [[nodiscard]] std::int64_t affected() const; // rows an INSERT or UPDATE touched

private:
    pg_result* m_result = nullptr;
};

class Connection {
public:
    using GaveUp = std::function<bool()>;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Connects with a libpq connection string or URI, giving up after timeout_s or when gaveUp
    // says so (asked every tenth of a second, also during every later call).
    Status open(const QString& conninfo, int timeout_s, GaveUp gaveUp = {});
    void close();
    [[nodiscard]] bool isOpen() const { return m_conn != nullptr; }

    // Runs one statement with its parameters (none: the simple protocol, which may hold several
    // statements); the result of a query in out.
    Status exec(const char* sql, const std::vector<Param>& params = {}, Result* out = nullptr);
    // COPY ... FROM STDIN with the data in the COPY text format.
    Status copyIn(const char* sql, const QByteArray& data);

    [[nodiscard]] QString user() const;
    [[nodiscard]] QString host() const;
    [[nodiscard]] QString database() const;
    [[nodiscard]] bool usesTls() const;

private:
    Status failure(const QString& fallback = {});
    // The caller gave up in the middle of an exchange: the connection is closed.
    Status givenUp();
    // Waits for the socket (to read, or to write) for at most a tenth of a second.
    bool waitSocket(bool forWriting) const;
    Status collect(Result* out);

    pg_conn* m_conn = nullptr;
    GaveUp m_gaveUp;
};

// The connection string's value of one keyword ("host"), empty when not given; false when the
// string is not one libpq takes (why says why).
bool conninfoValue(const QString& conninfo, const char* keyword, QString& value, QString& why);

// Text of a value for the COPY text format: backslashes, tabs and line ends escaped; bytea as
// "\\x" and hex digits.
[[nodiscard]] QByteArray copyText(const QString& value);
[[nodiscard]] QByteArray copyBytes(const QByteArray& value);

} // namespace veltra::history::pg
