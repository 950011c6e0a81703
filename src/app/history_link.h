#pragma once
// What the window and the tool keep in the dose history (history/): each archive read as a
// download, and the measurement log's readings. The instrument is known by its type (from the
// parameters) and the 20 bytes of its identity, as heard on the line: by the archive read's own
// proofs, or by two identity probes that agree.

#include "app/archive_tab.h"
#include "history/history_store.h"
#include "instrument/transactions.h"
#include "live/current_data.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace veltra::app {

class AppContext;

[[nodiscard]] QByteArray identityBytes(const instrument::IdentityBlock& identity);

struct DownloadStored {
    bool stored = false;
    bool nothingToKeep = false; // the read proved no record: nothing was asked of the history
    QString instrument;         // the name it is stored under
    history::StoreReport report;
    QString error; // why it was not stored: the file and the reason
    bool full = false;
    // Not stored because the instrument's type could not be read and the history knows no
    // instrument of its identity: the image can still be imported under a name.
    bool typeUnknown = false;
};

// How often the instrument's type is asked after an archive read before the history is asked
// for an instrument it already knows by the identity the read heard.
inline constexpr int typeReadTries = 3;

// What an archive read keeps in the dose history, whichever program made it: a complete read as
// a download; a read that ended early for any reason (the failure budget, a cancel, a signal)
// the records it proved, as a partial download; nothing when it proved none. The instrument is
// the one the read identified: its type is the parameters' of the last read, or read now (tried
// typeReadTries times); failing that, the instrument the history already knows by the same
// identity. name: for an instrument new to the history (empty: the model's caption and the
// identity's first four hex digits).
DownloadStored keepArchiveRead(AppContext& context, const ArchiveReadResult& read,
                               const QString& historyPath, const QString& name,
                               const QString& programVersion);

// The measurement log's readings, into the history beside it.
class ReadingsHistory {
public:
    explicit ReadingsHistory(QString path) : m_path(std::move(path)) {}

    // Stores a new measurement. The instrument is asked who it is once a connection (two
    // identity probes) when the line's identity is not known yet; a reading whose instrument
    // cannot be told is kept without one, never under another's name.
    history::Result add(AppContext& context, const live::CurrentData& reading,
                        const QString& computerTime);
    // The line may have another instrument now (a new port, a cable that stopped answering):
    // the next reading asks again.
    void lineChanged();

    [[nodiscard]] const QString& path() const { return m_path; }

private:
    std::int64_t instrumentId(AppContext& context, history::Result& result);

    QString m_path;
    history::HistoryStore m_store;
    bool m_open = false;
    bool m_asked = false; // the identity was asked on this connection
    std::uint8_t m_port = 0;
    std::optional<instrument::IdentityBlock> m_identity;
    int m_type = 0;
    std::int64_t m_instrumentId = 0;
};

} // namespace veltra::app
