#include "cli.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

std::atomic<int> stopSignal{0};

extern "C" void requestStop(int signal) {
    stopSignal.store(signal);
}

} // namespace

int main(int argc, char** argv) {
    // The serial port needs an application object, though no event loop runs; a report needs
    // fonts, and so the graphics' own, on no display at all.
    bool report = false;
    for (int i = 1; i < argc; ++i) {
        report = report || std::strcmp(argv[i], "report") == 0;
    }
#ifndef _WIN32
    if (report && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    std::unique_ptr<QCoreApplication> app = report ? std::make_unique<QGuiApplication>(argc, argv)
                                                   : std::make_unique<QCoreApplication>(argc, argv);
    // The application object takes the C locale from the environment; numbers for scripts are
    // written with a point whatever the user's locale says.
    std::setlocale(LC_NUMERIC, "C");
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    // Ctrl-C and SIGTERM end every command cleanly between two transactions, within a second;
    // a file being written is finished or left as it was.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    veltra::cli::Environment environment;
    environment.stopRequested = [] { return stopSignal.load() != 0; };
    environment.stopSignal = [] { return stopSignal.load(); };
#ifdef _WIN32
    environment.stderrIsTerminal = _isatty(_fileno(stderr)) != 0;
#else
    environment.stderrIsTerminal = isatty(fileno(stderr)) != 0;
#endif
    const int status = veltra::cli::run(args, out, err, environment);
    out.flush();
    err.flush();
    return status;
}
