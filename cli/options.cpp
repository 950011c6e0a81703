#include "options.h"

#include "command.h"

#include <limits>

namespace veltra::cli {

namespace {

// The commands that open a port (scan finds its own).
const QStringList portCommands = {"poll",           "clock-sync",   "dump-current",
                                  "params",         "params save",  "dose-reset",
                                  "factory-reset",  "archive read", "archive show",
                                  "archive export", "archive csv",  "erase-archive"};
const QStringList historyReaders = {"history instruments", "history downloads", "history records",
                                    "history sessions",    "history stats",     "history export"};
const QStringList filtered = {"history downloads", "history records", "history sessions",
                              "history stats",     "history export",  "history report"};
const QString historyHelp =
    QStringLiteral("the dose history (default: history.sqlite in the current directory)");
const QString jsonLines = QStringLiteral("one JSON object per line");
const QString tablesLanguage = QStringLiteral("the tables' language (default ru)");

// The value as it is, into its field; a flag's field set.
template <QString Invocation::*field> QString text(Invocation& call, const QString& value) {
    call.*field = value;
    return {};
}
template <bool Invocation::*field> QString flag(Invocation& call, const QString&) {
    call.*field = true;
    return {};
}

bool wholeNumber(const QString& text, qlonglong low, qlonglong high, qlonglong& number) {
    bool ok = false;
    number = text.toLongLong(&ok, 10);
    return ok && number >= low && number <= high;
}

// Each row stores its value in the field of the invocation that bears its name.
const std::vector<OptionRow>& rows() {
    static const std::vector<OptionRow> table = {
        {"--port",
         "N|PATH",
         {{portCommands, "port number 1..255 (see 'ports'), or a device path"}},
         &text<&Invocation::port>},
        {"--trace",
         "FILE",
         {{QStringList{"scan"} + portCommands,
           "write every byte on the serial line to FILE, for a report"}},
         &text<&Invocation::trace>},
        {"--image",
         "FILE",
         {{{"archive show", "archive export", "archive csv"},
           "an image saved by 'archive read' instead of the instrument"}},
         &text<&Invocation::image>},
        {"--count",
         "N",
         {{{"poll"}, "readings to print (default 1); 0: until interrupted (Ctrl-C,\nSIGTERM)"}},
         [](Invocation& c, const QString& v) {
             qlonglong n = 0;
             if (!wholeNumber(v, 0, std::numeric_limits<int>::max(), n)) {
                 return QStringLiteral("--count: '%1' is not a whole number from 0 (until "
                                       "interrupted) to %2")
                     .arg(v)
                     .arg(std::numeric_limits<int>::max());
             }
             c.count = static_cast<int>(n);
             return QString();
         }},
        {"--session",
         "N",
         {{{"archive show"}, "the session, 1..the session count (default 1)"}},
         [](Invocation& c, const QString& v) {
             bool ok = false;
             c.session = v.toInt(&ok, 10);
             return ok ? QString()
                       : QStringLiteral("--session: '%1' is not a session number").arg(v);
         }},
        {"--sessions",
         {},
         {{{"archive export"}, "also \"сеанс<N>.txt\" for every session that has a sample"}},
         &flag<&Invocation::sessions>},
        {"--json",
         {},
         {{{"scan"}, "{\"portNumber\": N, \"device\": \"PATH\"}"},
          {{"poll"}, "one JSON object per reading and line"},
          {{"parse-current", "params"}, "one JSON object"},
          {{"archive show"},
           "one object: sessionCount, session, box, header, rowCount, rows,\nstats, points ([x, "
           "y], x in day serials); null where the tab\nkeeps what it showed before"},
          {{"history import", "history instruments", "history downloads", "history records",
            "history sessions", "history stats", "history sync"},
           jsonLines}},
         &flag<&Invocation::json>},
        {"--language",
         "ru|en",
         {{{"poll"},
           "add the texts the window shows (JSON: a \"display\" object keyed\nby the "
           "window's control names)"},
          {{"parse-current"}, "add the texts the window would show (thresholds unknown: \" - \")"},
          {{"params save"}, "the lists' tables, as the tab fills them (default ru)"},
          {{"archive show", "archive export"}, tablesLanguage},
          {{"history report"}, "the report's language (default ru)"}},
         [](Invocation& c, const QString& v) {
             if (v == QLatin1String("ru")) {
                 c.language = text::Language::russian;
             } else if (v == QLatin1String("en")) {
                 c.language = text::Language::english;
             } else {
                 return QStringLiteral("--language: '%1' is neither ru nor en").arg(v);
             }
             return QString();
         }},
        {"--controls",
         {},
         {{{"poll"}, "name those texts by the window's controls (Label12, Edit4, ...)"},
          {{"parse-current"}, "name those texts by the window's controls"}},
         &flag<&Invocation::controls>},
        {"--set",
         "NAME=VALUE",
         {{{"params save"},
           "an edit, with the names and values 'params' prints:\n"
           "    doseRateThresholdNo, doseThresholdNo  the threshold in effect, 1..3 (0: none)\n"
           "    doseRateThresholds, doseThresholds    three numbers (\"0.3 1.2 12\"), uSv/h\n"
           "                                          and uSv; doseRateThreshold1..3 and\n"
           "                                          doseThreshold1..3 one each; \"-\": none\n"
           "    sound, deviceLanguage, displayView, backlightColour\n"
           "                                          item index (-1: none)\n"
           "    backlightTime                         seconds: 10, 60, 180 (0: off on the\n"
           "                                          instruments that offer it)\n"
           "    bluetoothPeriod                       seconds, 0 (off) or 60..3600, sent in\n"
           "                                          whole minutes\n"
           "    archiveOptions                        the byte, or the checked controls\n"
           "                                          (CheckBox8,RadioButton1,CheckBox6)"}},
         [](Invocation& c, const QString& v) {
             c.edits << v;
             return QString();
         }},
        {"--yes",
         {},
         {{{"factory-reset"}, "confirms: every setting of the instrument is replaced"},
          {{"erase-archive"}, "confirms: every record of the archive is lost"}},
         &flag<&Invocation::yes>},
        {"--csv",
         "FILE",
         {{{"poll"},
           "append a line per new measurement to FILE (UTF-8; a header row\nwhen the "
           "file is new), each line whole and on the disk at once"},
          {{"history export"},
           "the records as CSV (UTF-8, CRLF): instrument,time,mode,value,"
           "\nunit"}},
         &text<&Invocation::csv>},
        {"--csv-folder",
         "DIR",
         {{{"poll"}, "the same into DIR, a file a day (readings-YYYY-MM-DD.csv)"}},
         &text<&Invocation::csvFolder>},
        {"--mqtt",
         "URL",
         {{{"poll"},
           "publish each new measurement to the broker at mqtt://HOST[:PORT]\n"
           "or mqtts://HOST[:PORT] (TLS): veltra/NAME/state (retained JSON),\n"
           "veltra/NAME/availability (online, offline as the last will),\n"
           "Home Assistant discovery for dose rate, dose and battery; QoS 1;\n"
           "readings wait in memory while the broker is away (the latest\n"
           "10000) and go out in order when it is back"}},
         &text<&Invocation::mqtt>},
        {"--mqtt-credentials",
         "FILE",
         {{{"poll"},
           "the broker's user name and password, a line each (else\n"
           "VELTRA_MQTT_USER and VELTRA_MQTT_PASSWORD); never on the line"}},
         &text<&Invocation::mqttCredentials>},
        {"--mqtt-ca",
         "FILE",
         {{{"poll"},
           "with mqtts://, the certificate authority (PEM) that signed the\nbroker's "
           "certificate (default: the system's authorities)"}},
         &text<&Invocation::mqttCa>},
        {"--name",
         "NAME",
         {{{"poll"}, "the instrument's name in the topics (default: model and port)"}},
         &text<&Invocation::name>},
        {"--history",
         "FILE",
         {{{"poll"},
           "with --csv or --csv-folder, each logged reading is kept in this\ndose "
           "history too (default: history.sqlite here), under the\ninstrument two "
           "identity probes name"},
          {QStringList{"archive read", "history import", "history verify", "history rename",
                       "history sync", "history report"} +
               historyReaders,
           historyHelp}},
         &text<&Invocation::history>},
        {"--no-history",
         {},
         {{{"poll"}, "the log's readings go to the CSV files only"},
          {{"archive read"}, "the download is kept in no dose history"}},
         &flag<&Invocation::noHistory>},
        {"--instrument",
         "NAME",
         {{{"archive read"},
           "the name of an instrument new to the history (default: its\nmodel "
           "and the first four hex digits of its identity)"},
          {{"history import"},
           "the instrument the images are of (made when new); without\nit, "
           "the history's only instrument"},
          {filtered, "one instrument only"}},
         &text<&Invocation::instrument>},
        {"--from",
         "DATE",
         {{filtered, "the first day (YYYY-MM-DD on the instrument's clock)"}},
         [](Invocation& c, const QString& v) {
             const QDate date = QDate::fromString(v, Qt::ISODate);
             if (!date.isValid() || v.size() != 10) {
                 return QStringLiteral("--from: '%1' is not a date YYYY-MM-DD").arg(v);
             }
             c.from = date;
             return QString();
         }},
        {"--to",
         "DATE",
         {{filtered, "the last day, inclusive"}},
         [](Invocation& c, const QString& v) {
             const QDate date = QDate::fromString(v, Qt::ISODate);
             if (!date.isValid() || v.size() != 10) {
                 return QStringLiteral("--to: '%1' is not a date YYYY-MM-DD").arg(v);
             }
             c.to = date;
             return QString();
         }},
        {"--by",
         "day|month",
         {{{"history stats"}, "a line a day (default) or a month"},
          {{"history report"},
           "the statistics by day or month (default: by day for two months\n"
           "or less, else by month)"}},
         [](Invocation& c, const QString& v) {
             if (v != QLatin1String("day") && v != QLatin1String("month")) {
                 return QStringLiteral("--by: '%1' is neither day nor month").arg(v);
             }
             c.by = v;
             return QString();
         }},
        {"--n42",
         "FILE",
         {{{"history export"}, "the records as an ANSI N42.42 document"}},
         &text<&Invocation::n42>},
        {"--team",
         "CONNINFO",
         {{historyReaders + QStringList{"history verify", "history report"},
           "read the team database instead of the file: a libpq connection\nstring or URI "
           "(postgresql://HOST/DB, 'host=... dbname=...',\nservice=NAME); passwords come from "
           "libpq's password file"},
          {{"history sync"},
           "the team database (default: the one veltra.ini beside prog.ini\n"
           "names)"},
          {{"archive read", "history import"},
           "send the download to this team database once it is stored here\n(default: the one "
           "veltra.ini names); without the server it is\nsent by a later sync"},
          {{"poll"},
           "with --csv or --csv-folder, send each kept reading to this team\ndatabase "
           "in the background (default: the one veltra.ini names)"}},
         &text<&Invocation::team>},
        {"--pdf",
         "FILE",
         {{{"history report"}, "the report, an A4 PDF/A (replaced only once wholly written)"}},
         &text<&Invocation::pdf>},
        {"--give-up",
         "S",
         {{{"poll"},
           "end with status 1 after S seconds without a valid answer\n(default 60; "
           "0: at the first failure)"}},
         [](Invocation& c, const QString& v) {
             qlonglong seconds = 0;
             if (!wholeNumber(v, 0, 24 * 3600, seconds)) {
                 return QStringLiteral("--give-up: '%1' is not seconds from 0 to 86400").arg(v);
             }
             c.giveUp_s = static_cast<int>(seconds);
             c.giveUpGiven = true;
             return QString();
         }},
        {"--config",
         "FILE",
         {{{"poll"},
           "a station's settings, KEY = VALUE lines: port, csv, csv-folder,\nmqtt, "
           "mqtt-credentials, mqtt-ca, name, trace, team, give-up\n(the command line wins); "
           "what veltra-station@NAME.service runs"}},
         &text<&Invocation::config>},
    };
    return table;
}

} // namespace

bool OptionRow::takenBy(const QStringList& words) const {
    const QString command = words.join(u' ');
    for (const OptionUse& use : uses) {
        if (use.commands.contains(command)) {
            return true;
        }
    }
    return false;
}

std::span<const OptionRow> optionRows() {
    return rows();
}

const OptionRow* optionNamed(const QString& name) {
    for (const OptionRow& row : rows()) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

bool commandTakes(const QStringList& words, const QString& name) {
    const OptionRow* row = optionNamed(name);
    return row != nullptr && row->takenBy(words);
}

QString optionHelp(const QStringList& words) {
    const QString command = words.join(u' ');
    QString text;
    for (const OptionRow& row : rows()) {
        for (const OptionUse& use : row.uses) {
            if (!use.commands.contains(command)) {
                continue;
            }
            const QString label = row.takesValue() ? row.name + u' ' + row.value : row.name;
            // The texts start in one column; a longer name pushes its first line on.
            text += QStringLiteral("  ") + (label.size() <= 16 ? label.leftJustified(16) + u' '
                                                               : label + QStringLiteral("  "));
            const QStringList lines = use.help.split(u'\n');
            for (qsizetype i = 0; i < lines.size(); ++i) {
                text += (i == 0 ? QString() : QString(19, u' ')) + lines[i] + u'\n';
            }
        }
    }
    return text;
}

} // namespace veltra::cli
