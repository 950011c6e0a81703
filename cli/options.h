#pragma once
// veltra-cli's options, one row each: its name, whether it takes a value, the commands that take
// it with its help text there, and how its value is stored in the invocation. The parser, every
// command's --help and the messages about options all come from this one table (options.cpp).

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace veltra::cli {

struct Invocation;

struct OptionUse {
    QStringList commands; // the commands that take it, by their words ("history records")
    QString help;         // its text in their --help; "\n" starts a further line
};

struct OptionRow {
    QString name;  // "--count"
    QString value; // the value's name in the help ("N"); empty: a flag, which takes none
    std::vector<OptionUse> uses;
    // Stores the value (empty for a flag); the usage error's text when it is not one.
    QString (*store)(Invocation& call, const QString& value);

    [[nodiscard]] bool takesValue() const { return !value.isEmpty(); }
    [[nodiscard]] bool takenBy(const QStringList& words) const;
};

[[nodiscard]] std::span<const OptionRow> optionRows();
// The row of a name as given ("--count"); nullptr for none.
[[nodiscard]] const OptionRow* optionNamed(const QString& name);
// Whether the command of these words takes the option of that name.
[[nodiscard]] bool commandTakes(const QStringList& words, const QString& name);
// The help lines of every option the command takes, in the table's order.
[[nodiscard]] QString optionHelp(const QStringList& words);

} // namespace veltra::cli
