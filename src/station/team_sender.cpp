#include "station/team_sender.h"

#include <QFileInfo>

namespace veltra::station {

TeamSender::TeamSender(QString historyPath, QString conninfo)
    : m_path(std::move(historyPath)), m_conninfo(std::move(conninfo)), m_thread([this] { run(); }) {
}

TeamSender::~TeamSender() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_woken.notify_all();
    m_thread.join();
}

void TeamSender::wake() {
    {
        const std::lock_guard lock(m_mutex);
        m_pending = true;
    }
    m_woken.notify_all();
}

TeamSender::State TeamSender::state() const {
    const std::lock_guard lock(m_mutex);
    return m_state;
}

void TeamSender::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Something waits: tried again after a minute; nothing waits: only when woken.
        const bool waiting = m_state.tried && !m_state.last.left.none();
        const auto woken = [this] { return m_pending || m_stop; };
        if (waiting) {
            m_woken.wait_for(lock, retryEvery, woken);
        } else {
            m_woken.wait(lock, woken);
        }
        if (m_stop) {
            return;
        }
        m_pending = false;
        m_state.sending = true;
        lock.unlock();
        history::SyncReport report;
        history::HistoryStore store;
        if (!QFileInfo(m_path).exists() || QFileInfo(m_path).size() == 0) {
            // No history here yet: nothing to send.
        } else if (history::Result r = store.open(m_path, history::Access::write); !r) {
            report.result = r;
        } else {
            report = history::sendToTeam(store, m_conninfo, {}, [this] { return m_stop.load(); });
        }
        lock.lock();
        m_state.sending = false;
        m_state.tried = true;
        m_state.last = std::move(report);
    }
}

} // namespace veltra::station
