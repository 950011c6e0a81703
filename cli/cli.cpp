#include "cli.h"

#include "options.h"
#include "station/file_writes.h"

#include <QFile>

#include <algorithm>

namespace veltra::cli {

namespace {

const std::vector<Command>& table() {
    static const std::vector<Command> rows = {
        {{"ports"},
         "ports",
         "list the port numbers and the device each stands for",
         "  A number pinned in prog.ini's [Ports] section (COM3=/dev/rfcomm0) stands for its\n"
         "  device and is marked (prog.ini); the other numbers, from 1 up, go in order to the\n"
         "  serial devices the system lists.\n",
         0,
         &commandPorts},
        {{"scan"},
         "scan [--json]",
         "find the instrument on the ports and print its port number and device",
         "  Tries the port numbers of 'ports' from 1 up, as the program's start-up does (a pin\n"
         "  in prog.ini decides which device a number stands for, not when it is tried): each\n"
         "  port that opens gets 2 s and a parameter read (about 3 s for a port without the\n"
         "  instrument). One line per port tried goes to stderr.\n",
         0,
         &commandScan},
        {{"poll"},
         "--port N|PATH poll [--count N] [--json] [--language ru|en [--controls]]\n"
         "            [--csv FILE | --csv-folder DIR] [--mqtt URL [--mqtt-credentials FILE]\n"
         "            [--mqtt-ca FILE] [--name NAME]] [--history FILE | --no-history]\n"
         "            [--give-up S] [--config FILE]",
         "read the instrument's current data once a second: print it, log it, publish it",
         "  A failed reading is one timed line on stderr; polling goes on at the next second,\n"
         "  reopening the port as the program does.\n",
         0,
         &commandPoll},
        {{"clock-sync"},
         "--port N|PATH clock-sync",
         "set the instrument's clock to this computer's local time",
         {},
         0,
         &commandClockSync},
        {{"dump-current"},
         "--port N|PATH dump-current FILE",
         "save one raw current-data block (49 bytes) to FILE",
         "  FILE is replaced only once the whole block is written.\n",
         1,
         &commandDumpCurrent},
        {{"parse-current"},
         "parse-current FILE [--json] [--language ru|en [--controls]]",
         "decode a saved current-data block as poll prints it",
         {},
         1,
         &commandParseCurrent},
        {{"params"},
         "--port N|PATH params [--json]",
         "read the instrument's parameters and print every field",
         "  Each line: the name, the value, what it is. The settable names and values are\n"
         "  what 'params save --set NAME=VALUE' takes back, in the same units.\n",
         0,
         &commandParams},
        {{"params", "save"},
         "--port N|PATH params save [--language ru|en] [--set NAME=VALUE]...",
         "write the parameters as the parameters tab's \"Save\" would",
         "  Reads the parameters, fills the tab's state as the window does, applies the edits\n"
         "  in order and writes the block the tab stands for; without --set, what \"Save\"\n"
         "  sends right after a read. Numbers take a point, or your decimal separator. A\n"
         "  threshold is stored 0.001 higher than typed, as the instrument's program has always\n"
         "  done: a saved 0.30 reads back as 0.301.\n",
         0,
         &commandParamsSave},
        {{"dose-reset"},
         "--port N|PATH dose-reset",
         "reset the accumulated dose (after a parameter read)",
         {},
         0,
         &commandDoseReset},
        {{"factory-reset"},
         "--port N|PATH factory-reset --yes",
         "restore the instrument's factory settings (after a parameter read)",
         {},
         0,
         &commandFactoryReset},
        {{"archive", "read"},
         "--port N|PATH archive read [--history FILE | --no-history] [--instrument NAME] FILE",
         "read the instrument's 800 archive records and save their image (8000 bytes) to FILE",
         "  Reads as \"Чтение архива\" does (ten faults of the line are retried, the eleventh\n"
         "  ends the read). FILE is replaced only once wholly written; when the read ends\n"
         "  early, the records read so far go to FILE.partial. Record i is at offset 10*i.\n"
         "  The download is stored in the dose history too (then the parameters are read\n"
         "  once for the instrument's type); a read that ended early stores the records it\n"
         "  proved, marked partial.\n",
         1,
         &commandArchiveRead},
        {{"archive", "show"},
         "archive show (--port N|PATH | --image FILE) [--session N] [--language ru|en] [--json]",
         "what the archive tab shows for a session, as if the arrows had stepped there",
         {},
         0,
         &commandArchiveShow},
        {{"archive", "export"},
         "archive export (--port N|PATH | --image FILE) [--language ru|en] [--sessions]",
         "append the archive's 799 lines to archive.txt (and write every session's file)",
         "  The files go to the current directory, byte for byte as the window writes them.\n",
         0,
         &commandArchiveExport},
        {{"archive", "csv"},
         "archive csv (--port N|PATH | --image FILE) OUT.csv",
         "every sample as a spreadsheet row, with its date",
         "  UTF-8, comma-separated, a header row: record,session,time,value,quantity,unit\n"
         "  (time: the instrument's clock, ISO 8601).\n",
         1,
         &commandArchiveCsv},
        {{"erase-archive"},
         "--port N|PATH erase-archive --yes",
         "erase the instrument's archive",
         {},
         0,
         &commandEraseArchive},
        {{"history", "import"},
         "[--history FILE] history import [--instrument NAME] [--json] IMAGE...",
         "store archive images (of \"archive read\", .partial ones too) in the dose history",
         "  Each image is one download, stored in one transaction; an image already stored\n"
         "  for the instrument is not stored again, and a record that an earlier download\n"
         "  brought is kept once.\n",
         oneOrMore,
         &commandHistoryImport},
        {{"history", "instruments"},
         "[--history FILE] history instruments [--json]",
         "the instruments in the dose history",
         {},
         0,
         &commandHistoryInstruments},
        {{"history", "downloads"},
         "[--history FILE] history downloads [--instrument NAME] [--from DATE] [--to DATE] "
         "[--json]",
         "the downloads in the dose history, oldest first (of a range: those that brought its "
         "records)",
         {},
         0,
         &commandHistoryDownloads},
        {{"history", "records"},
         "[--history FILE] history records [--instrument NAME] [--from DATE] [--to DATE] [--json]",
         "the stored records: instrument, time on its clock, mode, value, unit",
         {},
         0,
         &commandHistoryRecords},
        {{"history", "sessions"},
         "[--history FILE] history sessions [--instrument NAME] [--from DATE] [--to DATE] "
         "[--json]",
         "the measuring sessions of the stored records",
         {},
         0,
         &commandHistorySessions},
        {{"history", "stats"},
         "[--history FILE] history stats [--by day|month] [--instrument NAME] [--from DATE] "
         "[--to DATE] [--json]",
         "count, minimum, maximum and mean of each mode by day or month",
         {},
         0,
         &commandHistoryStats},
        {{"history", "export"},
         "[--history FILE] history export (--csv FILE | --n42 FILE) [--instrument NAME] "
         "[--from DATE] [--to DATE]",
         "the stored records as CSV (UTF-8) or as an ANSI N42.42 document",
         "  An N42 file holds one instrument and its dose-rate records (the standard has\n"
         "  no place for flux densities or volumetric activity: they are counted and left\n"
         "  out). FILE is replaced only once wholly written.\n",
         0,
         &commandHistoryExport},
        {{"history", "report"},
         "[--history FILE | --team CONNINFO] history report --pdf FILE [--instrument NAME]\n"
         "            [--from DATE] [--to DATE] [--by day|month] [--language ru|en]",
         "a measurement report of one instrument and period, an A4 PDF to sign and keep",
         "  The instrument, the period, a summary per mode, the sessions, a chart per mode, the\n"
         "  statistics, the downloads that brought the records with their SHA-256, the logged\n"
         "  readings, and on the last page the SHA-256 of the CSV that 'history export --csv'\n"
         "  writes for the same instrument and period, and lines to sign. A history of several\n"
         "  instruments needs --instrument. Numbers take your decimal separator.\n",
         0,
         &commandHistoryReport},
        {{"history", "verify"},
         "[--history FILE] history verify",
         "check the history file and the SHA-256 of every stored image",
         "  Exits 0 when all is well, 1 with a line for each problem.\n",
         0,
         &commandHistoryVerify},
        {{"history", "sync"},
         "[--history FILE] history sync [--team CONNINFO] [--json]",
         "send what the dose history holds that the team database lacks",
         "  Each download with its records in one transaction, then the logged readings; what\n"
         "  the server acknowledged is noted in the file, so a sync cut off (Ctrl-C, a lost\n"
         "  connection) sends the rest next time and nothing twice. Progress on stderr.\n"
         "  Exits 0 only when nothing is left unsent, 1 with the reason otherwise.\n",
         0,
         &commandHistorySync},
        {{"team", "init"},
         "team init CONNINFO",
         "make a PostgreSQL database a team database: schema veltra, its roles",
         "  Makes the schema veltra (its tables and version) and the roles veltra_writer\n"
         "  (insert and read; rename an instrument) and veltra_reader (read), without login.\n"
         "  Run it once with a login that may create roles (a superuser, or the database's\n"
         "  owner with CREATEROLE); a database that has the schema already is left as it is,\n"
         "  one that has another program's schema veltra or a newer one is refused. Then\n"
         "  grant each PC's login a role: see HACKING.md, 'The team database'.\n",
         1,
         &commandTeamInit,
         "a connection string"},
        {{"history", "rename"},
         "[--history FILE] history rename OLD NEW",
         "give an instrument of the history another name",
         {},
         2,
         &commandHistoryRename},
    };
    return rows;
}

// The command whose words open the plain words given, the longest first.
const Command* findCommand(const QStringList& words) {
    const Command* best = nullptr;
    for (const Command& command : table()) {
        const auto n = command.words.size();
        if (words.size() >= n && words.mid(0, n) == command.words &&
            (best == nullptr || n > best->words.size())) {
            best = &command;
        }
    }
    return best;
}

// A usage error: one line, and where to look.
int usageError(QTextStream& err, const QString& message, const Command* command = nullptr) {
    err << "veltra-cli: " << message << "; try 'veltra-cli "
        << (command != nullptr ? command->words.join(u' ') + QStringLiteral(" --help")
                               : QStringLiteral("--help"))
        << "'\n";
    return exitUsage;
}

// The commands of a group ("history"), a line each.
QString groupText(const QString& group) {
    QString text = QStringLiteral("veltra-cli %1 COMMAND (veltra-cli %1 COMMAND --help for one):\n")
                       .arg(group);
    for (const Command& command : table()) {
        if (command.words.size() == 2 && command.words[0] == group) {
            text += QStringLiteral("  %1 %2\n")
                        .arg(command.words[1].leftJustified(12), command.summary);
        }
    }
    return text;
}

bool isGroup(const QString& word) {
    return std::any_of(table().begin(), table().end(), [&](const Command& command) {
        return command.words.size() == 2 && command.words[0] == word;
    });
}

} // namespace

std::span<const Command> commands() {
    return table();
}

QString helpText(const Command& command) {
    QString text =
        QStringLiteral("usage: veltra-cli %1\n\n  %2\n\n%3%4")
            .arg(command.usage, command.summary, optionHelp(command.words), command.notes);
    // The head of a group ("params") names the group's other commands too.
    if (command.words.size() == 1 && isGroup(command.words[0])) {
        text += u'\n' + groupText(command.words[0]);
    }
    return text;
}

QString usageText() {
    QString text = QStringLiteral("usage: veltra-cli COMMAND [OPTIONS]   (veltra-cli COMMAND "
                                  "--help for a command's options)\n\n");
    for (const Command& command : table()) {
        text += QStringLiteral("  veltra-cli %1\n      %2\n").arg(command.usage, command.summary);
    }
    text +=
        QStringLiteral("\nOptions take their value as '--opt value' or '--opt=value'.\n"
                       "Exit status: 0 success; 1 a port, instrument or file failure; 2 a usage "
                       "error;\n130 (Ctrl-C) or 143 (SIGTERM) when a signal ended the command "
                       "before it was done.\n");
    return text;
}

int run(const QStringList& args, QTextStream& out, QTextStream& err,
        const Environment& environment) {
    Invocation call;
    QStringList plain;
    std::vector<const OptionRow*> given;
    bool help = false;
    // Options before the command are read the same as after it; "--opt=value" is "--opt value".
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        std::optional<QString> attached;
        if (const qsizetype eq = arg.indexOf(u'='); arg.startsWith(QLatin1String("--")) && eq > 2) {
            attached = arg.mid(eq + 1);
            arg.truncate(eq);
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            out << "veltra-cli " << VELTRA_VERSION << '\n';
            return exitOk;
        }
        const OptionRow* option = optionNamed(arg);
        if (option == nullptr) {
            if (arg.startsWith(u'-') && arg.size() > 1) {
                return usageError(err, QStringLiteral("unknown option '%1'").arg(arg));
            }
            plain << arg;
            continue;
        }
        if (!option->takesValue() && attached) {
            return usageError(err, QStringLiteral("%1 takes no value").arg(arg));
        }
        if (option->takesValue() && !attached && i + 1 >= args.size()) {
            return usageError(err, QStringLiteral("%1 needs a value").arg(arg));
        }
        const QString value = !option->takesValue() ? QString() : attached ? *attached : args[++i];
        if (const QString wrong = option->store(call, value); !wrong.isEmpty()) {
            return usageError(err, wrong);
        }
        given.push_back(option);
    }

    const Command* command = findCommand(plain);
    if (command == nullptr) {
        if (help && plain.isEmpty()) {
            out << usageText();
            return exitOk;
        }
        if (plain.size() == 1 && isGroup(plain[0])) {
            // A group's name alone: its commands, a line each.
            (help ? out : err) << groupText(plain[0]);
            return help ? exitOk : exitUsage;
        }
        return usageError(err, plain.isEmpty()
                                   ? QStringLiteral("no command given")
                                   : QStringLiteral("unknown command '%1'").arg(plain[0]));
    }
    call.help = help;
    const QString name = command->words.join(u' ');
    for (const OptionRow* option : given) {
        if (!option->takenBy(command->words)) {
            return usageError(err, QStringLiteral("%1 does not take %2").arg(name, option->name),
                              command);
        }
    }
    call.words = command->words;
    call.arguments = plain.mid(command->words.size());
    if (!applyStationConfig(call, err)) {
        return exitFailure;
    }
    if (!call.trace.isEmpty()) {
        QFile trace(call.trace);
        if (const station::FileResult target = station::replaceable(call.trace);
            !target || !trace.open(QIODevice::WriteOnly | QIODevice::Append)) {
            err << "veltra-cli: cannot write the trace " << call.trace << ": "
                << (target ? trace.errorString() : target.reason) << '\n';
            return exitFailure;
        }
    }
    if (help) {
        // The help of a command can say more about the instrument on --port (params).
        if (command->handler == &commandParams || command->handler == &commandParamsSave) {
            return commandParamsHelp(call, {out, err, environment}, helpText(*command));
        }
        out << helpText(*command);
        return exitOk;
    }
    if (command->arguments == oneOrMore ? call.arguments.isEmpty()
                                        : call.arguments.size() != command->arguments) {
        return usageError(
            err,
            command->arguments == 0
                ? QStringLiteral("unexpected argument '%1'").arg(call.arguments[0])
            : call.arguments.isEmpty()
                ? QStringLiteral("%1 needs %2").arg(name, command->argument)
                : QStringLiteral("unexpected argument '%1'").arg(call.arguments.last()),
            command);
    }
    const bool needsPort = commandTakes(command->words, QStringLiteral("--port"));
    const bool takesImage = commandTakes(command->words, QStringLiteral("--image"));
    if (takesImage && !call.port.isEmpty() && !call.image.isEmpty()) {
        return usageError(err, QStringLiteral("%1 takes --port or --image, not both").arg(name),
                          command);
    }
    if (takesImage && call.port.isEmpty() && call.image.isEmpty()) {
        return usageError(err, QStringLiteral("%1 needs --port N|PATH or --image FILE").arg(name),
                          command);
    }
    if (needsPort && !takesImage && call.port.isEmpty()) {
        const int status =
            usageError(err, QStringLiteral("%1 needs --port N|PATH").arg(name), command);
        if (command->words.size() == 1 && isGroup(command->words[0])) {
            err << groupText(command->words[0]);
        }
        return status;
    }
    const int status = command->handler(call, {out, err, environment});
    if (status == exitInterrupted) {
        const int signal = environment.stopSignal ? environment.stopSignal() : 0;
        return 128 + (signal != 0 ? signal : 2);
    }
    return status;
}

} // namespace veltra::cli
