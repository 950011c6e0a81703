#pragma once
// Sends a dose history to a team database on a thread of its own, so neither a station's
// once-a-second poll nor a window ever waits on the network: at start, whenever it is woken
// (something new was kept), and every minute while something is left to send. It opens the
// history for each send with a connection of its own; a send under way when it is destroyed is
// cancelled within a tenth of a second of the wait under way (what it had not sent goes next
// time: the history is the truth).

#include "history/team_database.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace veltra::station {

class TeamSender {
public:
    static constexpr std::chrono::seconds retryEvery{60};

    TeamSender(QString historyPath, QString conninfo);
    TeamSender(const TeamSender&) = delete;
    TeamSender& operator=(const TeamSender&) = delete;
    ~TeamSender();

    // Something new was kept: send it soon.
    void wake();

    struct State {
        bool sending = false;
        bool tried = false; // a send has ended at least once
        history::SyncReport last;
    };
    [[nodiscard]] State state() const;
    [[nodiscard]] const QString& conninfo() const { return m_conninfo; }

private:
    void run();

    const QString m_path;
    const QString m_conninfo;
    mutable std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_pending = true; // at start
    std::atomic<bool> m_stop{false};
    State m_state;
    std::thread m_thread;
};

} // namespace veltra::station
